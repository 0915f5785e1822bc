/*
 * Creates folders whose names record the process that made them, and removes those left behind by
 * processes that have ended. nome_cartella and processo_del_nome are inverses, and togli_avanzi
 * relies on that to find the owner of a folder from its name alone. crea_cartella_del_processo
 * hands the folder to its caller, while CartellaScompattamento removes its own. Both sweep before
 * creating, and both read the process identity before the folder exists.
 */
#include "piattaforma/pacco/scompattamento.h"

#include <charconv>
#include <mutex>
#include <random>
#include <set>
#include <system_error>
#include <utility>

#include "piattaforma/sistema/cartelle.h"
#include "piattaforma/sistema/errore_sistema.h"
#include "piattaforma/sistema/percorso.h"

namespace pacco {

namespace fs = std::filesystem;

namespace {

// Quante volte cercare un nome libero prima di arrendersi.
constexpr int TENTATIVI = 16;

}  // namespace

std::string cifre_casuali() {
    // One generator per thread, so no lock is needed around it.
    static thread_local std::mt19937_64 generatore{std::random_device{}()};
    static constexpr char CIFRE[] = "0123456789abcdef";
    std::string r(8, '0');
    std::uint64_t v = generatore();
    // Takes the lowest four bits first: a value ending in 0x1f starts the text with "f1". Only 32
    // of the 64 bits are used.
    for (char& c : r) {
        c = CIFRE[v & 0xf];
        v >>= 4;
    }
    return r;
}

namespace {

// Un numero decimale senza segno che occupa tutto `testo`.
std::optional<std::uint64_t> numero(std::string_view testo) {
    // The largest 64-bit value, 18446744073709551615, has 20 digits. A 20-digit number can still
    // overflow, which from_chars reports; the check on fine refuses text such as "12x".
    if (testo.empty() || testo.size() > 20) return std::nullopt;
    std::uint64_t v = 0;
    const auto [fine, errore] = std::from_chars(testo.data(), testo.data() + testo.size(), v);
    if (errore != std::errc() || fine != testo.data() + testo.size()) return std::nullopt;
    return v;
}

}  // namespace

std::string nome_cartella(std::string_view prefisso, const IdentitaProcesso& p,
                          std::string_view casuale) {
    return std::string(prefisso) + std::to_string(p.pid) + "-" + std::to_string(p.inizio) + "-" +
           std::string(casuale);
}

// With prefix "p-", the name "p-42-100-0123abcd" leaves "42-100-0123abcd"; the hyphens at 2 and 6
// give pid 42, start 100 and the eight random digits. An extra hyphen would land in the last piece
// and fail its check.
std::optional<IdentitaProcesso> processo_del_nome(std::string_view prefisso,
                                                  std::string_view nome) {
    if (nome.size() <= prefisso.size() || nome.substr(0, prefisso.size()) != prefisso)
        return std::nullopt;
    const std::string_view resto = nome.substr(prefisso.size());
    const std::size_t a = resto.find('-');
    if (a == std::string_view::npos) return std::nullopt;
    const std::size_t b = resto.find('-', a + 1);
    if (b == std::string_view::npos) return std::nullopt;
    const std::string_view casuale = resto.substr(b + 1);
    if (casuale.size() != 8 ||
        casuale.find_first_not_of("0123456789abcdef") != std::string_view::npos)
        return std::nullopt;
    const auto pid = numero(resto.substr(0, a));
    const auto inizio = numero(resto.substr(a + 1, b - a - 1));
    if (!pid || !inizio) return std::nullopt;
    return IdentitaProcesso{*pid, *inizio};
}

std::vector<fs::path> togli_avanzi(const fs::path& base, std::string_view prefisso) {
    std::vector<fs::path> tolti;
    std::error_code ec;
    fs::directory_iterator it(base, ec);
    // A base that can't be listed is treated as having nothing to remove, so the failure shows up
    // later, when the folder is created.
    if (ec) return tolti;
    for (const fs::directory_entry& voce : it) {
        std::string nome;
        try {
            nome = sistema::percorso_utf8(voce.path().filename());
        } catch (...) {
            continue;  // un nome che non è testo non è nostro
        }
        const auto processo = processo_del_nome(prefisso, nome);
        if (!processo || !processo_finito(*processo)) continue;
        // Solo una cartella vera: un collegamento con il nostro nome resta com'è.
        std::error_code e2;
        // is_directory follows links, so a link to a folder passes it and needs the second test.
        if (!voce.is_directory(e2) || voce.is_symlink(e2)) continue;
        if (!sistema::rimuovi_albero(voce.path(), {})) tolti.push_back(voce.path());
    }
    return tolti;
}

fs::path crea_cartella_del_processo(std::string_view prefisso, const fs::path& base) {
    static std::mutex guardia;
    static std::set<std::pair<std::string, fs::path>> spazzate;
    {
        // The lock is held during the sweep too, so another thread arriving meanwhile waits for it
        // to end. The pair is recorded before sweeping, so a folder that resisted isn't tried
        // again here in this process.
        const std::lock_guard<std::mutex> g(guardia);
        if (spazzate.emplace(std::string(prefisso), base).second) togli_avanzi(base, prefisso);
    }
    const IdentitaProcesso io = questo_processo();
    for (int i = 0; i < TENTATIVI; ++i) {
        const fs::path p =
            base / sistema::percorso_da_utf8(nome_cartella(prefisso, io, cifre_casuali()));
        // False means only that the name is taken, and new random digits are tried; any other
        // failure throws out of the loop.
        if (dettaglio::crea_cartella_privata(p)) return p;
    }
    sistema::lancia(std::make_error_code(std::errc::file_exists), "non trovo un nome libero in",
                    base);
}

CartellaScompattamento::CartellaScompattamento(std::string_view prefisso)
    : CartellaScompattamento(prefisso, cartella_temporanea_utente()) {}

CartellaScompattamento::CartellaScompattamento(std::string_view prefisso, const fs::path& base) {
    const IdentitaProcesso io = questo_processo();
    // Unlike crea_cartella_del_processo, this sweeps on each construction and doesn't consult the
    // record of pairs already swept.
    togli_avanzi(base, prefisso);
    for (int i = 0; i < TENTATIVI; ++i) {
        const fs::path p =
            base / sistema::percorso_da_utf8(nome_cartella(prefisso, io, cifre_casuali()));
        if (dettaglio::crea_cartella_privata(p)) {
            percorso_ = p;
            return;
        }
    }
    sistema::lancia(std::make_error_code(std::errc::file_exists), "non trovo un nome libero in",
                    base);
}

CartellaScompattamento::~CartellaScompattamento() {
    if (!tolta_) sistema::rimuovi_albero(percorso_, {});
}

std::optional<std::string> CartellaScompattamento::togli() {
    // Set before the attempt, so the destructor won't try again even if the removal fails; the
    // returned text is then the caller's to report.
    tolta_ = true;
    return sistema::rimuovi_albero(percorso_, sistema::ATTESE_TEMPORANEA);
}

}  // namespace pacco
