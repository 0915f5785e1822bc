#include "installer/prova_pacchetto.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <utility>

#include "fucina/prova_fucina.h"
#include "installer/diagnosi.h"
#include "installer/pacchetto.h"
#include "piattaforma/asset/contenitore.h"
#include "piattaforma/impronta/impronta.h"
#include "piattaforma/sistema/file.h"
#include "piattaforma/sistema/percorso.h"
#include "piattaforma/testo/testo.h"
#include "tools/csvmap/csvmap.h"
#include "tools/textasset/textasset.h"

namespace installer::prova {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

namespace {

constexpr std::string_view CODA_SEGNAPOSTO = "\n#traduzione segnaposto#\n";

VistaByte vista(std::string_view t) {
    return VistaByte(reinterpret_cast<const std::uint8_t*>(t.data()), t.size());
}

// L'impronta dei byte tradotti segnaposto di un file, senza tenerlo tutto in memoria.
std::string impronta_segnaposto(const fs::path& p) {
    impronta::Sha256 h;
    sistema::leggi_a_pezzi(p, sistema::PEZZO_LETTURA, [&](VistaByte pezzo) { h.aggiungi(pezzo); });
    h.aggiungi(vista(CODA_SEGNAPOSTO));
    return h.fine();
}

ordered_json edizione(const fucina::prova::CopiaProva& copia, std::string nome) {
    ordered_json originale = ordered_json::object();
    ordered_json patch = ordered_json::object();
    for (std::string_view c : CONTENITORI) {
        const fs::path p = copia.contenitore(std::string(c));
        originale[std::string(c)] = sha(p);
        patch[std::string(c)] = impronta_segnaposto(p);
    }
    ordered_json e = ordered_json::object();
    e["nome"] = std::move(nome);
    e["originale"] = std::move(originale);
    e["patch"] = std::move(patch);
    return e;
}

ordered_json componi(const std::string& scala, std::uint64_t seme) {
    using fucina::Edizione;
    const auto steam = fucina::prova::CopiaProva::nuova(Edizione::steam, scala, seme);
    const auto epic = fucina::prova::CopiaProva::nuova(Edizione::epic, scala, seme);

    // Il catalogo italiano della fucina: un file per TextAsset, chiamato come lui.
    ordered_json catalogo = ordered_json::object();
    std::vector<std::pair<std::string, fs::path>> file;
    for (const auto& voce : fs::directory_iterator(steam.catalogo()))
        file.emplace_back(sistema::percorso_utf8(voce.path().filename()), voce.path());
    std::sort(file.begin(), file.end());
    for (const auto& [nome, p] : file) catalogo[nome] = binario::testo_di(sistema::leggi_file(p));

    // L'inglese, dallo sharedassets0.assets forgiato (gli stessi testi nelle due edizioni).
    ordered_json catalogo_en = ordered_json::object();
    std::int64_t voci = 0;
    {
        const auto c = asset::Contenitore::apri(steam.contenitore("sharedassets0.assets"));
        std::map<std::string, std::string> inglese;
        for (const auto& o : c->oggetti()) {
            if (o.class_id() != asset::CLASSE_TEXTASSET) continue;
            auto r = textasset::leggi(o.byte_grezzi(), o.contesto());
            if (catalogo.contains(r.nome)) inglese[r.nome] = binario::testo_di(r.contenuto);
        }
        for (const auto& [nome, testo_en] : inglese) {
            ordered_json corte = ordered_json::object();
            for (const auto& v : csvmap::analizza(testo_en))
                corte[v.chiave] = impronta::corta(impronta::sha256(vista(v.testo)));
            voci += static_cast<std::int64_t>(corte.size());
            ordered_json record = ordered_json::object();
            record["impronta"] = impronta::sha256(vista(testo_en));
            record["voci"] = std::move(corte);
            catalogo_en[nome] = std::move(record);
        }
    }

    // La scheda di classificazione: la prima riga dà le colonne.
    ordered_json testo_cotto = ordered_json::object();
    {
        const auto righe = testo::leggi_tsv(binario::testo_di(sistema::leggi_file(steam.scheda())));
        ordered_json campi = ordered_json::array();
        ordered_json oggetti = ordered_json::array();
        if (!righe.empty()) {
            for (const auto& c : righe[0]) campi.push_back(c);
            for (std::size_t i = 1; i < righe.size(); ++i) {
                ordered_json riga = ordered_json::object();
                for (std::size_t k = 0; k < righe[0].size(); ++k)
                    riga[righe[0][k]] = k < righe[i].size() ? righe[i][k] : std::string();
                oggetti.push_back(std::move(riga));
            }
        }
        testo_cotto["campi"] = std::move(campi);
        testo_cotto["righe"] = std::move(oggetti);
    }

    ordered_json edizioni = ordered_json::object();
    edizioni["steam"] = edizione(steam, "Steam");
    edizioni["epic"] = edizione(epic, "Epic Games Store");

    ordered_json p = ordered_json::object();
    p["schema"] = SCHEMA_ATTESO;
    p["versione"] = "0.1-prova";
    p["gioco"] = std::string(NOME);
    p["voci"] = voci;
    p["edizioni"] = std::move(edizioni);
    p["catalogo"] = std::move(catalogo);
    p["catalogo_en"] = std::move(catalogo_en);
    p["testo_cotto"] = std::move(testo_cotto);
    return p;
}

}  // namespace

ordered_json pacchetto_prova(const std::string& scala, std::uint64_t seme) {
    static std::mutex serratura;
    static std::map<std::pair<std::string, std::uint64_t>, ordered_json> fatti;
    std::lock_guard<std::mutex> l(serratura);
    const auto chiave = std::make_pair(scala, seme);
    auto it = fatti.find(chiave);
    if (it == fatti.end()) it = fatti.emplace(chiave, componi(scala, seme)).first;
    return it->second;
}

Byte tradotto_segnaposto(VistaByte originale) {
    Byte b(originale.begin(), originale.end());
    const auto coda = vista(CODA_SEGNAPOSTO);
    b.insert(b.end(), coda.begin(), coda.end());
    return b;
}

void traduci_segnaposto(const fs::path& dati) {
    for (std::string_view c : CONTENITORI) {
        const fs::path p = dati / sistema::percorso_da_utf8(c);
        sistema::scrivi_file_atomico(p, tradotto_segnaposto(sistema::leggi_file(p)));
    }
}

fs::path scrivi_pacchetto(const fs::path& cartella, const ordered_json& pacchetto) {
    const fs::path p = cartella / sistema::percorso_da_utf8(PACCHETTO);
    const std::string t = pacchetto.dump(1, ' ', false);
    sistema::scrivi_file_atomico(p, vista(t));
    return p;
}

}  // namespace installer::prova
