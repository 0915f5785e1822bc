#include "installer/temporanei.h"

#include <system_error>

#include "installer/pacchetto.h"
#include "installer/scrittura.h"
#include "piattaforma/sistema/file.h"
#include "piattaforma/sistema/percorso.h"
#include "piattaforma/sistema/voci.h"

namespace installer {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view INIZIO_SEGNO = "it-";
constexpr std::string_view CODA = ".tmp";

// I nomi che il motore scrive nella cartella dei dati con una scrittura tutto o niente.
bool nome_nostro(std::string_view nome) {
    if (nome == MARCATORE || nome == GIORNALE) return true;
    for (const auto& c : CONTENITORI) {
        if (nome.substr(0, c.size()) != c) continue;
        const std::string_view resto = nome.substr(c.size());
        for (const auto s : {std::string_view(), SUFFISSO, SUFFISSO_TEMPORANEO, SUFFISSO_PRIMA,
                             SUFFISSO_RIPRISTINO})
            if (resto == s) return true;
    }
    return false;
}

// Un numero decimale senza segno, senza zeri davanti, che sta in 64 bit.
std::optional<std::uint64_t> numero(std::string_view t) {
    if (t.empty() || t.size() > 19 || (t.size() > 1 && t[0] == '0')) return std::nullopt;
    std::uint64_t n = 0;
    for (char ch : t) {
        if (ch < '0' || ch > '9') return std::nullopt;
        n = n * 10 + static_cast<std::uint64_t>(ch - '0');
    }
    return n;
}

bool esadecimale_8(std::string_view t) {
    if (t.size() != 8) return false;
    for (char ch : t)
        if (!((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f'))) return false;
    return true;
}

}  // namespace

std::string segno_temporanei(const pacco::IdentitaProcesso& p) {
    return std::string(INIZIO_SEGNO) + std::to_string(p.pid) + "-" + std::to_string(p.inizio) + "-";
}

void segna_temporanei() {
    try {
        sistema::imposta_segno_accanto(segno_temporanei(pacco::questo_processo()));
    } catch (const std::exception&) {
        // Senza l'istante d'avvio il nome non direbbe chi l'ha scritto: restano i nomi
        // di serie, e la scrittura va avanti lo stesso.
    }
}

std::optional<pacco::IdentitaProcesso> processo_del_temporaneo(std::string_view nome) {
    if (nome.size() <= CODA.size() || nome.substr(nome.size() - CODA.size()) != CODA)
        return std::nullopt;
    nome.remove_suffix(CODA.size());
    // <base>.it-<pid>-<inizio>-<8 cifre>
    const auto punto = nome.rfind('.');
    if (punto == std::string_view::npos) return std::nullopt;
    const std::string_view base = nome.substr(0, punto);
    std::string_view segno = nome.substr(punto + 1);
    if (!nome_nostro(base) || segno.substr(0, INIZIO_SEGNO.size()) != INIZIO_SEGNO)
        return std::nullopt;
    segno.remove_prefix(INIZIO_SEGNO.size());
    const auto t1 = segno.find('-');
    if (t1 == std::string_view::npos) return std::nullopt;
    const auto t2 = segno.find('-', t1 + 1);
    if (t2 == std::string_view::npos) return std::nullopt;
    const auto pid = numero(segno.substr(0, t1));
    const auto inizio = numero(segno.substr(t1 + 1, t2 - t1 - 1));
    if (!pid || !inizio || !esadecimale_8(segno.substr(t2 + 1))) return std::nullopt;
    return pacco::IdentitaProcesso{*pid, *inizio};
}

std::vector<std::string> togli_temporanei_morti(const fs::path& data, const File& file) {
    std::vector<std::string> tolti;
    std::vector<fs::path> candidati;
    std::error_code e;
    for (const fs::path& voce : sistema::elenca_cartella(data, e)) {
        const std::string nome = sistema::percorso_utf8(voce.filename());
        const auto processo = processo_del_temporaneo(nome);
        if (!processo) continue;
        if (!sistema::e_file_vero(voce)) continue;
        if (!pacco::processo_finito(*processo)) continue;
        candidati.push_back(voce);
    }
    for (const auto& p : candidati) {
        try {
            if (file.togli(p)) tolti.push_back(sistema::percorso_utf8(p.filename()));
        } catch (const std::exception&) {
            // Resta: ci riproverà la prossima esecuzione.
        }
    }
    return tolti;
}

}  // namespace installer
