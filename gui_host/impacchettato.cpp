// Il programma impacchettato: un solo file che porta dentro di sé gui.json, la pagina,
// il pacchetto della traduzione e l'immagine di testata. All'avvio li scompatta in una
// cartella temporanea tutta sua (la cartella di scompattamento), li legge da lì, usa
// l'adattatore incorporato e ignora --config; quando finisce toglie la cartella, anche
// dopo un guasto. La cartella lasciata da un giro ucciso la toglie l'avvio successivo
// (la regola è in piattaforma/pacco/scompattamento.h).
#include <exception>
#include <optional>
#include <string>

#include "gui_host/avvio.h"
#include "installer/pacchetto.h"
#include "piattaforma/pacco/incorporato.h"
#include "piattaforma/pacco/pacco.h"
#include "piattaforma/pacco/scompattamento.h"
#include "piattaforma/sistema/argomenti.h"
#include "piattaforma/sistema/percorso.h"
#include "piattaforma/sistema/uscita.h"

namespace {

// L'inizio del nome di ogni cartella di scompattamento nella cartella temporanea.
constexpr std::string_view PREFISSO = "MARVOLEN-ITA-";

void avvio_fallito(const std::string& motivo) {
    sistema::stampa_errore("MARVOLEN-ITA: avvio non riuscito: " + motivo);
}

}  // namespace

int main(int argc, char** argv) {
    // Per prima cosa, su ogni strada: un carattere che la console non sa mostrare non deve
    // fermare il programma.
    gui_host::_stdout_a_prova_di_console();

    std::optional<pacco::CartellaScompattamento> cartella;
    try {
        cartella.emplace(PREFISSO);
    } catch (const std::exception& e) {
        std::string dove = "?";
        try {
            dove = sistema::percorso_utf8(pacco::cartella_temporanea_utente());
        } catch (...) {
        }
        avvio_fallito(
            "non posso preparare i file del programma nella cartella temporanea «" + dove + "» (" +
            e.what() +
            "). Controlla che le variabili d'ambiente TMP e TEMP (TMPDIR su Linux) indichino "
            "una cartella che esiste e in cui si può scrivere.");
        return 1;
    }
    try {
        pacco::scompatta(pacco::pacco_incorporato(), cartella->percorso());
    } catch (const std::exception& e) {
        avvio_fallito("non riesco a scompattare i file del programma in «" +
                      sistema::percorso_utf8(cartella->percorso()) + "»: " + e.what());
        return 1;
    }

    installer::imposta_cartella_risorse(cartella->percorso());
    gui_host::Avvio avvio;
    avvio.impacchettato = true;
    avvio.cartella_dati = cartella->percorso();
    int stato = 1;
    try {
        stato = gui_host::avvia(sistema::argomenti(argc, argv), avvio);
    } catch (const std::exception& e) {
        sistema::stampa_errore(std::string("MARVOLEN-ITA: errore imprevisto: ") + e.what());
    } catch (...) {
        sistema::stampa_errore(
            "MARVOLEN-ITA: il programma si è interrotto senza un guasto ordinario");
    }
    installer::imposta_cartella_risorse(std::nullopt);
    if (const auto guasto = cartella->togli())
        sistema::stampa_errore(
            "MARVOLEN-ITA: non riesco a togliere la cartella temporanea (la toglierà "
            "il prossimo avvio): " +
            *guasto);
    return stato;
}
