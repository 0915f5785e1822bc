#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "piattaforma/sistema/ambiente.h"
#include "piattaforma/sistema/blocco.h"
#include "piattaforma/sistema/errore_sistema.h"
#include "piattaforma/sistema/istanza.h"

namespace sistema {

namespace fs = std::filesystem;

struct IstanzaUnica::Stato {
    Blocco blocco;
};

namespace {

std::optional<fs::path> assoluta(const char* variabile) {
    const auto v = variabile_ambiente(variabile);
    if (v && !v->empty() && v->front() == '/') return fs::path(*v);
    return std::nullopt;
}

// Una cartella nostra, solo dell'utente: creata 0700; una che c'era deve essere una
// cartella vera (non un collegamento) dell'utente, e torna 0700.
void cartella_privata(const fs::path& p) {
    if (::mkdir(p.c_str(), 0700) != 0 && errno != EEXIST)
        lancia(ultimo_errore(), "non riesco a creare la cartella", p);
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) lancia(ultimo_errore(), "non riesco a leggere", p);
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        lancia(std::make_error_code(std::errc::permission_denied),
               "non è una cartella privata dell'utente", p);
    if ((st.st_mode & 077) != 0 && ::chmod(p.c_str(), 0700) != 0)
        lancia(ultimo_errore(), "non riesco a rendere privata la cartella", p);
}

fs::path file_del_segno(const std::string& nome) {
    if (const auto run = assoluta("XDG_RUNTIME_DIR")) return *run / (nome + ".blocco");
    fs::path cache;
    if (const auto c = assoluta("XDG_CACHE_HOME"))
        cache = *c;
    else
        cache = cartella_utente() / ".cache";
    std::error_code ec;
    fs::create_directories(cache, ec);
    if (ec) lancia(ec, "non riesco a creare la cartella", cache);
    const fs::path nostra = cache / nome;
    cartella_privata(nostra);
    return nostra / "istanza.blocco";
}

}  // namespace

std::optional<IstanzaUnica> IstanzaUnica::prendi(const std::string& nome,
                                                 std::chrono::milliseconds pazienza) {
    auto b = Blocco::prendi(file_del_segno(nome), pazienza);
    if (!b) return std::nullopt;
    return IstanzaUnica(std::make_unique<Stato>(Stato{std::move(*b)}));
}

IstanzaUnica::IstanzaUnica(std::unique_ptr<Stato> stato) : stato_(std::move(stato)) {}
IstanzaUnica::IstanzaUnica(IstanzaUnica&&) noexcept = default;
IstanzaUnica& IstanzaUnica::operator=(IstanzaUnica&&) noexcept = default;
IstanzaUnica::~IstanzaUnica() = default;

}  // namespace sistema
