// Il controllo negativo e la riga di comando del passo dei testi cotti. Un fermo da
// solo prova poco: il controllo pianta tre guasti, uno per giro, e passa solo se
// ognuno è stato fermato dal cancello che lo riguarda senza scrivere niente.
#include <array>
#include <string_view>

#include "piattaforma/base/errore.h"
#include "piattaforma/sistema/file.h"
#include "piattaforma/sistema/percorso.h"
#include "piattaforma/sistema/uscita.h"
#include "piattaforma/sistema/voci.h"
#include "piattaforma/testo/testo.h"
#include "tools/applica_testo_cotto/applica_testo_cotto.h"
#include "tools/comune/comune.h"

namespace applica_testo_cotto {

namespace fs = std::filesystem;

namespace {

// Turns command-line arguments into either one real run of the step or a negative control made of
// three deliberately broken runs. Both modes go through `esegui`; the control gives it a fault
// name and a probe path, then reads back the return code, the gate recorded in the `Esito` and
// whether the probe file exists. In the control a stop is the wanted result, so three runs that
// each return 1 can add up to a final 0.
struct Caso {
    std::string_view guasto;
    std::string_view atteso;
    std::string_view spiegazione;
};

// `guasto` is handed to `esegui` as it stands and `atteso` is compared exactly with the gate it
// records, so renaming a fault or a gate there must be matched here.
constexpr std::array<Caso, 3> CASI = {{
    {"testo", "testo-dichiarato", "il testo dichiarato non e' piu' quello del gioco"},
    {"glifo", "font", "un carattere che nessun font della catena disegna"},
    {"chiave", "aggancio", "la chiave punta a un posto che non esiste"},
}};

// La parola della colonna del cancello quando un giro non ne ha registrato nessuno.
constexpr std::string_view NESSUN_CANCELLO = "-";

// The views point at the literals in `CASI` and stay valid, while `cancello` is an owned copy
// because the `Esito` it comes from dies at the end of its round.
struct Giro {
    std::string_view guasto;
    int codice = 0;
    bool scritto = false;
    std::string cancello;
    std::string_view atteso;
    // Code 1 alone is not enough: a "glifo" round stopped by "aggancio" returns 1 and writes
    // nothing, yet fails because "font" was expected.
    bool buono() const { return codice == 1 && !scritto && cancello == atteso; }
};

bool c_e(const fs::path& p) {
    return sistema::esiste(p);
}

constexpr std::string_view USO =
    "uso: applica_testo_cotto CONTENITORE CLASSIFICAZIONE.TSV USCITA GIOCO\n"
    "                         [--fratelli CARTELLA] [--controllo-negativo]\n"
    "\n"
    "Riscrive il testo cotto nelle scene del CONTENITORE (per esempio resources.assets):\n"
    "l'm_text dei componenti di testo che nessun localizzatore Lean sovrascrive e che\n"
    "il gioco mostra cosi' come e' salvato. Si scrivono solo le righe della scheda\n"
    "classificate \"display\" che hanno una resa italiana (colonna it), agganciate al\n"
    "componente per chiave strutturale (colonna chiave), mai per path_id, che cambia\n"
    "fra le edizioni. USCITA puo' essere il CONTENITORE stesso: allora si scrive\n"
    "USCITA.parziale e lo si rinomina sopra alla fine. GIOCO e' la radice del gioco.\n"
    "\n"
    "  --fratelli CARTELLA   dove prendere i contenitori fratelli che mancano accanto al\n"
    "                        CONTENITORE (predefinita: originali accanto a tools)\n"
    "  --controllo-negativo  pianta tre guasti, uno per giro, e verifica che ciascuno\n"
    "                        sia fermato dal cancello giusto senza scrivere niente\n"
    "\n"
    "Cancelli, in ordine: aggancio, fratelli, aggancio, giro-a-vuoto, aggancio,\n"
    "testo-dichiarato, localizzatore, testo-dichiarato, font, dimensione, dimensione,\n"
    "intatti, rilettura, rilettura.\n"
    "Uscita: 0 scritto (o controllo negativo passato), 1 fermo, 2 uso sbagliato.";

}  // namespace

int controllo_negativo(const fs::path& ingresso, const fs::path& scheda_p, const fs::path& uscita,
                       const fs::path& gioco, const std::optional<fs::path>& fratelli) {
    // The suffix is appended to the whole name, so `resources.assets` becomes
    // `resources.assets.controllo-negativo` in the same folder, and the rounds are never given the
    // real output as their destination.
    fs::path prova = uscita;
    prova += ".controllo-negativo";
    std::vector<Giro> giri;
    for (const auto& caso : CASI) {
        // A probe file left by an interrupted run would otherwise be found after `esegui` and
        // counted as written by this round.
        if (c_e(prova)) sistema::rimuovi_file(prova);
        sistema::stampa(
            testo::formatta("-- guasto iniettato: %s -> deve fermare il cancello `%s` (%s)",
                            caso.guasto, caso.atteso, caso.spiegazione));
        // A new `Esito` for each round keeps the gate of one fault from being credited to the
        // next.
        Esito esito;
        Giro g;
        g.guasto = caso.guasto;
        g.atteso = caso.atteso;
        g.codice =
            esegui(ingresso, scheda_p, prova, gioco, fratelli, std::string(caso.guasto), &esito);
        g.scritto = c_e(prova);
        // With no gate recorded the string stays empty, which matches no expected gate, so the
        // round fails and the table shows "-".
        if (auto it = esito.find("cancello"); it != esito.end()) g.cancello = it->second;
        // Removal comes after `g.scritto` is set, so the round still counts as failed although its
        // file is gone.
        if (g.scritto) sistema::rimuovi_file(prova);
        giri.push_back(std::move(g));
    }
    int buoni = 0;
    for (const auto& g : giri) {
        buoni += g.buono() ? 1 : 0;
        sistema::stampa(testo::formatta(
            "   guasto %-7s codice=%d file_scritto=%s cancello=%-16s atteso=%-16s %s", g.guasto,
            g.codice, g.scritto ? "True" : "False",
            g.cancello.empty() ? std::string(NESSUN_CANCELLO) : g.cancello, g.atteso,
            g.buono() ? "OK" : "<<< NON HA FERMATO"));
    }
    sistema::stampa(testo::formatta(
        "VERDETTO controllo negativo: %d guasti su %d hanno fermato la catena sul cancello "
        "giusto senza scrivere niente",
        buoni, static_cast<int>(giri.size())));
    // Three good rounds out of three give 0; two out of three give 1.
    return buoni == static_cast<int>(giri.size()) ? 0 : 1;
}

int riga_di_comando(const std::vector<std::string>& argomenti) {
    std::vector<std::string> posizionali;
    std::optional<fs::path> fratelli;
    bool negativo = false;
    for (std::size_t i = 0; i < argomenti.size(); ++i) {
        const std::string& a = argomenti[i];
        if (a == "--fratelli") {
            // The extra increment consumes the folder, which would otherwise be taken for a fifth
            // positional argument.
            if (i + 1 < argomenti.size()) fratelli = sistema::percorso_da_utf8(argomenti[++i]);
        } else if (a.rfind("--", 0) == 0) {
            if (a == "--controllo-negativo") negativo = true;
        } else {
            posizionali.push_back(a);
        }
    }
    // Options may stand anywhere among the positionals, so the count is checked only after the
    // whole scan; three or five paths print the usage and return 2 before any path is used.
    if (posizionali.size() != 4) {
        sistema::stampa(USO);
        return 2;
    }
    const fs::path ingresso = sistema::percorso_da_utf8(posizionali[0]);
    const fs::path scheda = sistema::percorso_da_utf8(posizionali[1]);
    const fs::path uscita = sistema::percorso_da_utf8(posizionali[2]);
    const fs::path gioco = sistema::percorso_da_utf8(posizionali[3]);
    // Un rifiuto delle fondamenta (scheda illeggibile, contenitore rovinato) è un fermo
    // senza nome di cancello; un guasto del sistema (un'uscita che non si scrive) un
    // errore con il suo messaggio: entrambi escono con 1.
    return comune::riga_di_comando_protetta([&] {
        if (negativo) return controllo_negativo(ingresso, scheda, uscita, gioco, fratelli);
        return esegui(ingresso, scheda, uscita, gioco, fratelli);
    });
}

}  // namespace applica_testo_cotto
