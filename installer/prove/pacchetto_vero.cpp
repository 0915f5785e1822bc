#include "installer/prove/pacchetto_vero.h"

#include <algorithm>
#include <mutex>
#include <system_error>

#include "installer/confeziona.h"
#include "installer/diagnosi.h"
#include "installer/disinstalla.h"
#include "installer/pacchetto.h"
#include "installer/prova_pacchetto.h"
#include "installer/scrittura.h"
#include "piattaforma/impronta/impronta.h"
#include "piattaforma/sistema/percorso.h"

namespace installer::prova {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

const ordered_json& pacchetto_vero(const std::string& scala) {
    static std::mutex m;
    static std::map<std::string, ordered_json> fatti;
    std::lock_guard<std::mutex> chiave(m);
    auto it = fatti.find(scala);
    if (it != fatti.end()) return it->second;
    ordered_json c = pacchetto_prova(scala);
    for (const auto& [id, ed] :
         {std::pair{"steam", fucina::Edizione::steam}, std::pair{"epic", fucina::Edizione::epic}}) {
        const auto copia = fucina::prova::CopiaProva::nuova(ed, scala);
        c["edizioni"][id]["patch"] =
            impronte_ricostruite(copia.dati(), c, [](const std::string&) {});
    }
    return fatti.emplace(scala, std::move(c)).first->second;
}

std::map<std::string, std::optional<std::string>> impronte_file(const fs::path& dati,
                                                                const std::string& suffisso) {
    std::map<std::string, std::optional<std::string>> r;
    for (const auto& n : CONTENITORI) {
        const fs::path p = dati / sistema::percorso_da_utf8(std::string(n) + suffisso);
        std::error_code e;
        r[std::string(n)] = fs::is_regular_file(p, e)
                                ? std::optional<std::string>(impronta::sha256_file(p))
                                : std::nullopt;
    }
    return r;
}

std::vector<std::string> avanzi(const fs::path& dati) {
    std::vector<std::string> r;
    std::error_code e;
    for (const auto& nome : {std::string(LAVORO), std::string(GIORNALE), std::string(BLOCCO)})
        if (fs::exists(dati / nome, e)) r.push_back(nome);
    for (const auto& n : CONTENITORI)
        for (const auto s : {SUFFISSO_TEMPORANEO, SUFFISSO_PRIMA, SUFFISSO_RIPRISTINO}) {
            const std::string nome = std::string(n) + std::string(s);
            if (fs::exists(dati / nome, e)) r.push_back(nome);
        }
    // I file accanto di una scrittura tutto o niente (qualunque ".tmp": nella copia di
    // prova non ce ne sono altri).
    for (fs::directory_iterator it(dati, e), fine; !e && it != fine; it.increment(e)) {
        const std::string nome = sistema::percorso_utf8(it->path().filename());
        const bool sonda = nome.rfind(std::string(PREFISSO_SONDA), 0) == 0;
        if ((sonda || (nome.size() > 4 && nome.substr(nome.size() - 4) == ".tmp")) &&
            std::find(r.begin(), r.end(), nome) == r.end())
            r.push_back(nome);
    }
    return r;
}

Banco::Banco(fucina::Edizione edizione, const std::string& scala)
    : copia(fucina::prova::CopiaProva::nuova(edizione, scala)),
      pacchetto(pacchetto_vero(scala)),
      originali(impronte_file(copia.dati())) {}

Opzioni Banco::opzioni() const {
    Opzioni o;
    o.pacchetto = scrivi_pacchetto(copia.cartella(), pacchetto);
    o.aspetta = [](std::chrono::milliseconds) {};
    return o;
}

Racconta Banco::racconta() {
    return [this](const std::string& r) { righe.push_back(r); };
}

std::optional<std::string> Banco::installa() {
    righe.clear();
    avvisi.clear();
    return installer::installa(copia.gioco(), &avvisi, racconta(), opzioni());
}

std::optional<std::string> Banco::disinstalla() {
    righe.clear();
    return installer::disinstalla(copia.gioco(), racconta(), opzioni());
}

std::string Banco::stato(const std::string& edizione) const {
    const auto ora = impronte_file(dati());
    if (ora == originali) return "originali";
    const ordered_json& patch = pacchetto["edizioni"][edizione]["patch"];
    for (const auto& [n, h] : ora)
        if (!h || *h != patch[n]) return "misti: " + n + " non e' ne' originale ne' tradotto";
    if (!marcatore_presente(leggi_marcatore(dati()).value_or(ordered_json())))
        return "tradotti senza marcatore";
    if (impronte_file(dati(), std::string(SUFFISSO)) != originali)
        return "tradotti con copie di sicurezza sbagliate";
    return "tradotti";
}

}  // namespace installer::prova
