#include "installer/lavoro.h"

#include <system_error>

#include "installer/interno.h"
#include "installer/pacchetto.h"
#include "installer/ricerca.h"
#include "piattaforma/base/errore.h"
#include "piattaforma/sistema/cartelle.h"
#include "piattaforma/sistema/errore_sistema.h"
#include "piattaforma/sistema/file.h"
#include "piattaforma/sistema/percorso.h"
#include "piattaforma/sistema/uscita.h"
#include "piattaforma/sistema/voci.h"
#include "piattaforma/testo/testo.h"
#include "tools/applica_catalogo/applica_catalogo.h"
#include "tools/applica_precotte/applica_precotte.h"
#include "tools/applica_testo_cotto/applica_testo_cotto.h"
#include "tools/csvmap/csvmap.h"

namespace installer {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

namespace {

using interno::e_file;
using interno::o_stampa;

std::string u(const fs::path& p) {
    return sistema::percorso_utf8(p);
}

const ordered_json& membro(const ordered_json& c, const char* nome) {
    if (!c.is_object() || !c.contains(nome))
        throw ErroreValore(
            testo::formatta("il testo della traduzione non ha il membro %s", std::string(nome)));
    return c[nome];
}

}  // namespace

void _collega(const fs::path& sorgente, const fs::path& destinazione, const File& file) {
    // collega_o_copia toglie ciò che c'era e ripiega sulla copia con i metadati.
    file.collega(sorgente, destinazione);
}

fs::path prepara_lavoro(const fs::path& data, bool da_backup, const File& file) {
    const fs::path lavoro = data / sistema::percorso_da_utf8(LAVORO);
    // Ciò che un giro interrotto ha lasciato: se non si toglie, la creazione qui sotto
    // fallisce e lo dice.
    file.annuncia(Operazione::togli, lavoro);
    sistema::rimuovi_albero(lavoro, {});
    file.crea_cartella(lavoro);
    for (const auto& nome : CONTENITORI) {
        const std::string sorgente =
            da_backup ? std::string(nome) + std::string(SUFFISSO) : std::string(nome);
        const fs::path p = data / sistema::percorso_da_utf8(sorgente);
        if (!e_file(p))
            throw ErroreValore(
                testo::formatta("manca %s: non posso ricostruire dall'originale.", sorgente));
        _collega(p, lavoro / sistema::percorso_da_utf8(nome), file);
    }
    for (const auto& nome : ACCANTO) {
        const fs::path p = data / sistema::percorso_da_utf8(nome);
        if (e_file(p)) _collega(p, lavoro / sistema::percorso_da_utf8(nome), file);
    }
    return lavoro;
}

std::string scheda_classificazione(const ordered_json& testo_cotto) {
    if (!testo_cotto.is_object())
        throw ErroreValore("il testo_cotto del pacchetto non e' un oggetto");
    const ordered_json& campi = testo_cotto.at("campi");
    const ordered_json& righe = testo_cotto.at("righe");
    if (!campi.is_array() || !righe.is_array())
        throw ErroreValore("campi e righe del testo_cotto del pacchetto devono essere elenchi");
    std::vector<testo::Riga> foglio;
    testo::Riga testa;
    for (const auto& c : campi) {
        if (!c.is_string())
            throw ErroreValore(
                testo::formatta("il campo %s del testo_cotto non e' un testo", c.dump()));
        testa.push_back(c.get<std::string>());
    }
    foglio.push_back(testa);
    std::size_t n = 0;
    for (const auto& r : righe) {
        ++n;
        if (!r.is_object())
            throw ErroreValore(testo::formatta("la riga %d del testo_cotto non e' un oggetto", n));
        testo::Riga riga;
        for (const auto& campo : testa) {
            const auto it = r.find(campo);
            if (it == r.end() || it->is_null()) {
                riga.emplace_back();
            } else if (it->is_string()) {
                riga.push_back(it->get<std::string>());
            } else {
                throw ErroreValore(testo::formatta(
                    "la riga %d del testo_cotto ha nel campo %s un valore che non e' un testo", n,
                    campo));
            }
        }
        foglio.push_back(std::move(riga));
    }
    return testo::scrivi_tsv(foglio);
}

Ricostruiti costruisci(const fs::path& data, const ordered_json& c, const fs::path& lavoro,
                       const Racconta& racconta_dato, const File& /*file: la catena non scrive*/,
                       const Avanza& avanza_dato) {
    const Racconta racconta = o_stampa(racconta_dato);
    const auto avanza = [&](int fatti) {
        if (avanza_dato) avanza_dato(Avanzamento{Fase::ricostruzione, fatti, 3});
    };
    const fs::path radice = radice_di(data);

    // I cataloghi italiani nelle due forme che i passi vogliono.
    std::map<std::string, Byte> rese;
    applica_precotte::CataloghiItaliani italiano;
    const ordered_json& catalogo = membro(c, "catalogo");
    if (!catalogo.is_object()) throw ErroreValore("il catalogo del pacchetto non e' un oggetto");
    for (const auto& [nome, testo_it] : catalogo.items()) {
        if (!testo_it.is_string())
            throw ErroreValore(
                testo::formatta("il catalogo %s del pacchetto non e' un testo", nome));
        const std::string& t = testo_it.get_ref<const std::string&>();
        rese[nome] = binario::byte_di(t);
        italiano[nome] = csvmap::analizza(t);
    }

    Ricostruiti fatti;
    avanza(0);
    racconta("Leggo il catalogo inglese dalla tua copia e ci metto l'italiano\u2026");
    {
        const Byte intatto = sistema::leggi_file(lavoro / "sharedassets0.assets");
        auto r = applica_catalogo::costruisci(intatto, rese);
        racconta(
            testo::formatta("  sharedassets0.assets: %d TextAsset, %d voci, %d oggetti intatti.",
                            r.rapporto.sostituiti, r.rapporto.voci, r.rapporto.intatti));
        fatti.emplace_back("sharedassets0.assets", std::move(r.dati));
    }
    avanza(1);

    // L'indice dei TextAsset e l'inglese si leggono una volta dalla cartella intatta.
    const auto indice = applica_precotte::indice_textasset(lavoro);
    const auto inglese = applica_precotte::catalogo_inglese(lavoro);
    Byte precotto_resources;
    for (const std::string nome : {"level0", "resources.assets"}) {
        racconta(testo::formatta(
            "Riscrivo le voci gia' pronte dentro %s (ci vuole un minuto)\u2026", nome));
        auto r = applica_precotte::costruisci(lavoro / nome, italiano, radice, indice, inglese);
        racconta(testo::formatta(
            "  %s: %d componenti, %d voci, %d oggetti intatti, %d a capo confermati.", nome,
            r.rapporto.componenti, r.rapporto.voci, r.rapporto.intatti,
            r.rapporto.conferme_a_capo));
        if (nome == "level0")
            fatti.emplace_back(nome, std::move(r.dati));
        else
            precotto_resources = std::move(r.dati);
    }
    avanza(2);

    // Il resources.assets precotto passa al passo dei testi cotti in memoria, e il
    // risultato torna qui senza file di lavoro: i riferimenti si risolvono nella cartella di
    // lavoro, dove stanno i fratelli intatti.
    auto scheda =
        applica_testo_cotto::righe_scheda(scheda_classificazione(membro(c, "testo_cotto")));
    racconta("Riscrivo le etichette cucite dentro le scene\u2026");
    auto cotto = applica_testo_cotto::costruisci(std::move(precotto_resources), "resources.assets",
                                                 std::move(scheda), radice, lavoro);
    fatti.emplace_back("resources.assets", std::move(cotto.dati));
    avanza(3);
    return fatti;
}

std::optional<std::string> pulisci_lavoro(
    const fs::path& data, const File& file,
    const std::function<void(std::chrono::milliseconds)>& aspetta) {
    const fs::path lavoro = data / sistema::percorso_da_utf8(LAVORO);
    if (!sistema::e_cartella_vera(lavoro)) return std::nullopt;
    // I contenitori della catena si leggono interi in memoria e il file si chiude
    // subito: quando i passi sono tornati nessun file della cartella è più aperto.
    sistema::PassiRimozione passi;
    passi.togli = [&](const fs::path& p) -> std::optional<std::string> {
        try {
            file.annuncia(Operazione::togli, p);
        } catch (const std::exception& guasto) {
            return std::string(guasto.what());
        }
        return sistema::rimuovi_albero(p, {});
    };
    passi.aspetta = aspetta;
    const auto guasto = sistema::rimuovi_albero_con(lavoro, sistema::ATTESE_LAVORO, passi);
    if (!guasto) return std::nullopt;
    return testo::formatta(
        "non sono riuscito a togliere la cartella temporanea %s (%s): puoi cancellarla a mano, "
        "non serve al gioco.",
        u(lavoro), *guasto);
}

}  // namespace installer
