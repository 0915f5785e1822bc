#include "installer/provenienza.h"

#include <optional>
#include <system_error>

#include "installer/diagnosi.h"
#include "installer/interno.h"
#include "installer/pacchetto.h"
#include "piattaforma/testo/testo.h"

namespace installer {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

namespace {

using interno::accanto;
using interno::e_file;

// L'impronta sotto `nome` in una mappa, se è un testo.
std::optional<std::string> sotto(const ordered_json& mappa, const std::string& nome) {
    if (!mappa.is_object()) return std::nullopt;
    const auto it = mappa.find(nome);
    if (it == mappa.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// Le mappe `quale` ("patch" o "originale") di ogni edizione del pacchetto.
std::vector<ordered_json> mappe_edizioni(const ordered_json& c, const char* quale) {
    std::vector<ordered_json> r;
    if (!c.is_object() || !c.contains("edizioni") || !c["edizioni"].is_object()) return r;
    for (const auto& [id, e] : c["edizioni"].items()) {
        (void)id;
        if (e.is_object() && e.contains(quale) && e[quale].is_object()) r.push_back(e[quale]);
    }
    return r;
}

bool in_una(const std::vector<ordered_json>& mappe, const std::string& nome,
            const std::string& impronta) {
    for (const auto& m : mappe)
        if (sotto(m, nome) == impronta) return true;
    return false;
}

}  // namespace

std::vector<std::string> Quadro::nomi(Provenienza p) const {
    std::vector<std::string> r;
    for (std::size_t i = 0; i < CONTENITORI.size(); ++i)
        if (contenitori[i] == p) r.emplace_back(CONTENITORI[i]);
    return r;
}

std::vector<std::string> Quadro::non_tradotti() const {
    std::vector<std::string> r;
    for (std::size_t i = 0; i < CONTENITORI.size(); ++i)
        if (contenitori[i] != Provenienza::traduzione) r.emplace_back(CONTENITORI[i]);
    return r;
}

Quadro classifica(const fs::path& data, const ordered_json& d, const ordered_json& c,
                  const File& file) {
    const ordered_json marcatore = d.value("marcatore", ordered_json());
    std::vector<ordered_json> tradotte = mappe_edizioni(c, "patch");
    std::vector<ordered_json> originali = mappe_edizioni(c, "originale");
    Quadro q;
    if (marcatore.is_object()) {
        const ordered_json patch = marcatore.value("impronte_patch", ordered_json());
        if (patch.is_object()) {
            q.registro_certo = true;
            for (const auto& nome : CONTENITORI)
                if (!sotto(patch, std::string(nome))) q.registro_certo = false;
            tradotte.push_back(patch);
        }
        const ordered_json orig = marcatore.value("impronte_originale", ordered_json());
        if (orig.is_object()) originali.push_back(orig);
    }

    const ordered_json impronte = d.value("impronte", ordered_json());
    const ordered_json copie = d.value("impronte_backup", ordered_json());
    int tradotti = 0;
    int inglesi_provati = 0;
    q.come_le_copie = true;
    for (std::size_t i = 0; i < CONTENITORI.size(); ++i) {
        const std::string n(CONTENITORI[i]);
        std::optional<std::string> ora = sotto(impronte, n);
        if (!ora && e_file(accanto(data, n))) ora = file.impronta(accanto(data, n));
        std::optional<std::string> copia = sotto(copie, n);
        if (!copia && e_file(accanto(data, n, SUFFISSO)))
            copia = file.impronta(accanto(data, n, SUFFISSO));
        Provenienza p = Provenienza::altra;
        if (!ora)
            p = Provenienza::manca;
        else if (in_una(tradotte, n, *ora))
            p = Provenienza::traduzione;
        else if (copia == ora)
            p = Provenienza::copia;
        else if (in_una(originali, n, *ora))
            p = Provenienza::originale;
        q.contenitori[i] = p;
        if (!ora || copia != ora) q.come_le_copie = false;
        if (p == Provenienza::traduzione) ++tradotti;
        if (p == Provenienza::copia || p == Provenienza::originale) ++inglesi_provati;
    }
    if (tradotti == 3)
        q.situazione = Situazione::nostra;
    else if (tradotti > 0)
        q.situazione = Situazione::mista;
    else if (q.registro_certo || inglesi_provati == 3)
        q.situazione = Situazione::inglese;
    else
        q.situazione = Situazione::incerta;
    return q;
}

std::string testo_aggiornamento_a_meta(const Quadro& q) {
    const auto tradotti = q.nomi(Provenienza::traduzione);
    return testo::formatta(
        "il gioco e' stato aggiornato solo in parte: %s %s ancora la traduzione, %s no. Non "
        "tocco niente, per non mescolare due versioni del gioco. Fai verificare i file del "
        "gioco al negozio (Steam: Proprieta' > File installati > Verifica l'integrita' dei "
        "file; Epic: Gestisci > Verifica), poi riprova.",
        testo::unisci(tradotti, " e "), tradotti.size() == 1 ? "porta" : "portano",
        testo::unisci(q.non_tradotti(), " e "));
}

}  // namespace installer
