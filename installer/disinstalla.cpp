#include "installer/disinstalla.h"

#include <system_error>
#include <vector>

#include "installer/diagnosi.h"
#include "installer/interno.h"
#include "installer/pacchetto.h"
#include "installer/ricerca.h"
#include "installer/scrittura.h"
#include "installer/scrivibilita.h"
#include "piattaforma/sistema/file.h"
#include "piattaforma/sistema/percorso.h"
#include "piattaforma/sistema/uscita.h"
#include "piattaforma/testo/testo.h"

namespace installer {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

namespace {

using interno::accanto;
using interno::e_file;

bool oggetto_non_vuoto(const ordered_json& v) { return v.is_object() && !v.empty(); }

// L'impronta sotto `nome` in una mappa, se è un testo.
std::optional<std::string> sotto(const ordered_json& mappa, const std::string& nome) {
    if (!mappa.is_object()) return std::nullopt;
    const auto it = mappa.find(nome);
    if (it == mappa.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

}  // namespace

std::optional<std::string> disinstalla(const std::optional<fs::path>& gioco,
                                       const Racconta& racconta_dato, const Opzioni& opzioni) {
    const Racconta racconta = racconta_dato
                                  ? racconta_dato
                                  : Racconta([](const std::string& r) { sistema::stampa(r); });
    const File& file = opzioni.file;

    // 1. La cartella dei dati.
    const auto data_trovata = dati_di(gioco);
    if (!data_trovata)
        return testo::formatta("non trovo i file del gioco (la cartella \"%s\") qui.",
                               CARTELLA_DATI);
    const fs::path data = *data_trovata;
    if (const auto ostacolo = prova_scrittura(data)) return messaggio_ostacolo(*ostacolo, true);
    if (auto rifiuto = ripara(data, racconta, file)) return rifiuto;

    // 2-3. Il pacchetto (solo le edizioni) e la diagnosi.
    const ordered_json c = opzioni.pacchetto
                               ? interpreta_pacchetto(sistema::leggi_file(*opzioni.pacchetto))
                               : carico();
    const ordered_json vuoto = ordered_json::object();
    const ordered_json& edizioni =
        c.is_object() && c.contains("edizioni") ? c["edizioni"] : vuoto;
    const ordered_json d = diagnosi(data, c);
    const ordered_json marcatore = d["marcatore"];
    const bool con_marcatore = marcatore_presente(marcatore);

    // 4-5. C'è qualcosa da rimettere?
    if (!con_marcatore && d["backup"].size() < 3)
        return std::string("la traduzione non risulta installata qui.");
    std::vector<std::string> mancano;
    for (const auto& nome : CONTENITORI)
        if (!e_file(accanto(data, nome, SUFFISSO)))
            mancano.push_back(std::string(nome) + std::string(SUFFISSO));
    if (!mancano.empty())
        return testo::formatta("manca la copia di sicurezza %s: non rimetto niente a meta'.",
                               testo::unisci(mancano, ", "));

    // 6. Il riferimento degli originali.
    ordered_json riferimento;
    std::string fonte;
    if (marcatore.is_object() && oggetto_non_vuoto(marcatore.value("impronte_originale", ordered_json()))) {
        riferimento = marcatore["impronte_originale"];
        fonte = "registro d'installazione";
    } else {
        const auto ric = riconosci(d["impronte_backup"].is_null()
                                       ? std::nullopt
                                       : std::optional<ordered_json>(d["impronte_backup"]),
                                   edizioni);
        if (ric.stato == ORIGINALE && ric.edizione) {
            riferimento = edizioni[*ric.edizione]["originale"];
            fonte = testo::formatta("impronte note di %s", nome_edizione(c, ric.edizione));
        }
    }

    // 7. Le impronte conosciute della traduzione.
    std::vector<ordered_json> tradotte;
    if (edizioni.is_object())
        for (const auto& [id, e] : edizioni.items())
            if (e.is_object() && e.contains("patch")) tradotte.push_back(e["patch"]);
    if (marcatore.is_object() && marcatore.contains("impronte_patch"))
        tradotte.push_back(marcatore["impronte_patch"]);

    // 8. Il ripristino: le copie delle copie di sicurezza pronte accanto, poi i tre
    // contenitori sostituiti insieme, protetti dal giornale.
    ordered_json giornale = ordered_json::object();
    giornale["giornale"] = 1;
    giornale["operazione"] = "disinstalla";
    giornale["prima"] = ordered_json::object();
    for (const auto& nome : CONTENITORI) {
        const std::string n(nome);
        const auto h = sotto(d["impronte"], n);
        giornale["prima"][n] = h ? ordered_json(*h) : ordered_json();
    }
    giornale["dopo"] = d["impronte_backup"];
    giornale["originali"] = d["impronte_backup"];
    scrivi_giornale(data, giornale, file);
    try {
        for (const auto& nome : CONTENITORI)
            file.copia(accanto(data, nome, SUFFISSO), accanto(data, nome, SUFFISSO_RIPRISTINO));
        sostituisci_insieme(data, SUFFISSO_RIPRISTINO, file);
    } catch (const SostituzioneAMeta&) {
        throw;
    } catch (...) {
        // Il gioco è com'era: via i temporanei e il giornale, poi il guasto passa.
        try {
            togli_temporanei(data, file);
            togli_giornale(data, file);
        } catch (const std::exception&) {
        }
        throw;
    }
    conferma_sostituzione(data, file);
    const int rimessi = 3;

    // 9. Le impronte dei contenitori rimessi.
    ordered_json ora = ordered_json::object();
    for (const auto& nome : CONTENITORI)
        ora[std::string(nome)] = file.impronta(accanto(data, nome));
    // Da qui il gioco è quello delle copie di sicurezza: il giornale non serve più.
    togli_giornale(data, file);

    // 10. Nessuna traduzione rimasta.
    std::vector<std::string> ancora;
    for (const auto& nome : CONTENITORI) {
        const std::string n(nome);
        for (const auto& t : tradotte)
            if (sotto(t, n) == ora[n].get<std::string>()) {
                ancora.push_back(n);
                break;
            }
    }
    if (!ancora.empty())
        return testo::formatta("questi file portano ancora la traduzione: %s",
                               testo::unisci(ancora, ", "));

    // 11. Gli originali.
    std::string verifica;
    std::vector<std::string> diversi;
    if (!riferimento.is_null()) {
        for (const auto& nome : CONTENITORI) {
            const std::string n(nome);
            if (sotto(riferimento, n) != ora[n].get<std::string>()) diversi.push_back(n);
        }
        if (!diversi.empty())
            return testo::formatta(
                "questi file non hanno l'impronta dell'originale dopo il ripristino: %s",
                testo::unisci(diversi, ", "));
        verifica = testo::formatta("impronte verificate contro il %s", fonte);
    } else {
        for (const auto& nome : CONTENITORI) {
            const std::string n(nome);
            if (file.impronta(accanto(data, nome, SUFFISSO)) != ora[n].get<std::string>())
                diversi.push_back(n);
        }
        if (!diversi.empty())
            return testo::formatta("i file rimessi non sono identici alle copie di sicurezza: %s",
                                   testo::unisci(diversi, ", "));
        verifica =
            "nessun riferimento esterno per questa copia: ho verificato che i file rimessi siano "
            "identici alle copie di sicurezza e che nessuno porti piu' l'impronta della "
            "traduzione";
    }

    // 12. Via le copie di sicurezza.
    int tolte = 0;
    for (const auto& nome : CONTENITORI) {
        const std::string b = std::string(nome) + std::string(SUFFISSO);
        try {
            file.togli(data / sistema::percorso_da_utf8(b));
            ++tolte;
        } catch (const std::exception& e) {
            racconta(testo::formatta("non sono riuscito a togliere %s (%s): puoi cancellarlo a mano.",
                                     b, e.what()));
        }
    }

    // 13. Via il marcatore.
    const fs::path m = data / sistema::percorso_da_utf8(MARCATORE);
    if (e_file(m)) file.togli(m);

    // 14. Via la cartella di lavoro rimasta.
    if (auto t = pulisci_lavoro(data, file, opzioni.aspetta)) racconta(*t);

    // 15.
    racconta(testo::formatta("Rimessi %d file originali su %d, %s, %d copie di sicurezza tolte.",
                             rimessi, 3, verifica, tolte));
    return std::nullopt;
}

}  // namespace installer
