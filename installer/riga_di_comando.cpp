#include "installer/riga_di_comando.h"

#include <exception>
#include <new>

#include "installer/disinstalla.h"
#include "installer/pacchetto.h"
#include "installer/ricerca.h"
#include "installer/rifiuto.h"
#include "installer/scrivibilita.h"
#include "piattaforma/sistema/percorso.h"
#include "piattaforma/sistema/uscita.h"
#include "piattaforma/testo/testo.h"

namespace installer {

namespace fs = std::filesystem;

namespace {

constexpr const char* USO =
    "uso: installer [--gioco CARTELLA] [--disinstalla | --verifica]\n"
    "\n"
    "Installa la traduzione italiana di MARVOLEN (o la toglie) senza finestra.\n"
    "\n"
    "  --gioco CARTELLA  la cartella del gioco (la radice o MARVOLEN_Data); senza, la cerco\n"
    "  --disinstalla     rimette i file originali invece di installare\n"
    "  --verifica        controlla soltanto che la traduzione si installi su questa copia,\n"
    "                    senza scrivere niente\n"
    "  -h, --help        mostra questo aiuto";

int uso_sbagliato(const std::string& perche) {
    sistema::stampa_errore(testo::formatta("installer: %s", perche));
    sistema::stampa_errore(USO);
    return 2;
}

}  // namespace

int riga_di_comando(const std::vector<std::string>& argomenti, const Opzioni& opzioni) {
    std::optional<std::string> gioco;
    bool disinstallare = false;
    bool verificare = false;
    for (std::size_t i = 0; i < argomenti.size(); ++i) {
        const std::string& a = argomenti[i];
        if (a == "-h" || a == "--help") {
            sistema::stampa(USO);
            return 0;
        }
        if (a == "--gioco") {
            if (i + 1 >= argomenti.size()) return uso_sbagliato("--gioco vuole una cartella");
            gioco = argomenti[++i];
        } else if (a.rfind("--gioco=", 0) == 0) {
            gioco = a.substr(8);
        } else if (a == "--disinstalla") {
            disinstallare = true;
        } else if (a == "--verifica") {
            verificare = true;
        } else if (!a.empty() && a[0] == '-') {
            return uso_sbagliato(testo::formatta("opzione sconosciuta %s", a));
        } else {
            return uso_sbagliato(testo::formatta("argomento di troppo %s", a));
        }
    }
    if (disinstallare && verificare)
        return uso_sbagliato("--disinstalla e --verifica non vanno insieme");

    std::optional<fs::path> cartella;
    if (gioco && !gioco->empty())
        cartella = sistema::percorso_da_utf8(*gioco);
    else
        cartella = trova_gioco();
    if (!cartella) {
        sistema::stampa(
            testo::formatta("VERDETTO: non ho trovato %s. Passa la cartella con --gioco.", NOME));
        return 2;
    }
    sistema::stampa(testo::formatta("gioco: %s", sistema::percorso_utf8(*cartella)));

    const Racconta racconta = [](const std::string& riga) { sistema::stampa(riga); };
    std::vector<std::string> avvisi;
    std::optional<std::string> errore;
    try {
        // Un rifiuto del sistema che sfugge all'operazione si dice in italiano.
        errore = con_rifiuti_spiegati(
            [&] {
                if (disinstallare) return disinstalla(cartella, racconta, opzioni);
                if (verificare) return verifica(cartella, &avvisi, racconta, opzioni);
                return installa(cartella, &avvisi, racconta, opzioni);
            },
            racconta);
    } catch (const Rifiuto& r) {
        // Un'altra esecuzione sullo stesso gioco, o il disco che non basta: un rifiuto come
        // gli altri, con il suo verdetto.
        errore = r.what();
    } catch (const std::bad_alloc&) {
        sistema::stampa_errore("errore imprevisto: memoria esaurita");
        return 1;
    } catch (const std::exception& e) {
        sistema::stampa_errore(testo::formatta("errore imprevisto: %s", e.what()));
        return 1;
    }
    for (const auto& a : avvisi) sistema::stampa(testo::formatta("attenzione: %s", a));
    const char* che = disinstallare ? "disinstallazione"
                      : verificare  ? "verifica"
                                    : "installazione";
    sistema::stampa("");
    if (errore) {
        sistema::stampa(testo::formatta("VERDETTO: %s NON riuscita - %s", che, *errore));
        return 1;
    }
    if (verificare) {
        sistema::stampa(
            "VERDETTO: verifica riuscita - la traduzione si installa su questa copia; non ho "
            "scritto niente.");
        return 0;
    }
    sistema::stampa(testo::formatta("VERDETTO: %s riuscita", che));
    return 0;
}

}  // namespace installer
