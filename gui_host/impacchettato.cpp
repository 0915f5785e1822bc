// Il programma impacchettato: un solo file che porta dentro di sé gui.json, la pagina,
// il pacchetto della traduzione e l'immagine di testata. All'avvio li scompatta in una
// cartella temporanea tutta sua (la cartella di scompattamento), li legge da lì, usa
// l'adattatore incorporato e ignora --config; quando finisce toglie la cartella, anche
// dopo un guasto. La cartella lasciata da un giro ucciso la toglie l'avvio successivo
// (la regola è in piattaforma/pacco/scompattamento.h).
//
// Un avvio che non riesce (una cartella temporanea che non va, un pacco che non si
// scompatta o non si legge, un errore imprevisto) si dice sempre in installer.log, e poi
// dove la persona lo vede: sull'errore standard quando c'è (da una console, che il
// programma si aggancia, o da un tubo); e, perché chi fa doppio clic non vedrebbe nulla,
// in una casella (Windows, senza errore standard) o in un avviso del desktop (Linux, senza
// terminale) con il motivo e il percorso di installer.log.
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "gui_host/avvio.h"
#include "gui_host/registro.h"
#include "gui_host/stato.h"
#include "installer/pacchetto.h"
#include "piattaforma/finestra/finestra.h"
#include "piattaforma/pacco/incorporato.h"
#include "piattaforma/pacco/pacco.h"
#include "piattaforma/pacco/scompattamento.h"
#include "piattaforma/sistema/argomenti.h"
#include "piattaforma/sistema/percorso.h"
#include "piattaforma/sistema/uscita.h"

namespace {

// L'inizio del nome di ogni cartella di scompattamento nella cartella temporanea.
constexpr std::string_view PREFISSO = "MARVOLEN-ITA-";
constexpr const char* TITOLO_AVVIO_FALLITO = "MARVOLEN-ITA — avvio non riuscito";

// Senza una configurazione letta (l'avvio si è fermato prima), quella del pacco
// incorporato, letta in memoria: serve solo a sapere dove sta installer.log. Se nemmeno
// quella si legge, vale la regola del registro senza configurazione.
void configurazione_per_il_registro() {
    if (gui_host::configurazione()) return;
    try {
        for (const auto& voce : pacco::leggi(pacco::pacco_incorporato()))
            if (voce.nome == "gui.json") {
                auto cfg = gui_host::Json::parse(voce.dati.begin(), voce.dati.end());
                if (cfg.is_object())
                    gui_host::imposta_configurazione(
                        std::make_shared<const gui_host::Json>(std::move(cfg)));
                return;
            }
    } catch (...) {
    }
}

// Il motivo in installer.log e, quando non c'è un errore standard che lo mostri (il
// doppio clic), in una casella (la riga sull'errore standard, se c'è, è già scritta).
// Non lancia.
void mostra_avvio_fallito(const std::string& motivo) {
    try {
        configurazione_per_il_registro();
        gui_host::_apri_registro("avvio");
        gui_host::_al_registro({"avvio non riuscito: " + motivo});
        gui_host::_chiudi_registro(std::nullopt);
        const std::string registro = sistema::percorso_utf8(gui_host::percorso_registro());
        finestra::mostra_errore_avvio("MARVOLEN-ITA non riesce ad avviarsi.\n\n" + motivo +
                                          "\n\nQuesto messaggio è anche in «" + registro +
                                          "»: mandacelo se il problema resta.",
                                      TITOLO_AVVIO_FALLITO);
    } catch (...) {
    }
}

void avvio_fallito(const std::string& motivo) {
    sistema::stampa_errore("MARVOLEN-ITA: avvio non riuscito: " + motivo);
    mostra_avvio_fallito(motivo);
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
    avvio.avvio_fallito = mostra_avvio_fallito;
    int stato = 1;
    try {
        stato = gui_host::avvia(sistema::argomenti(argc, argv), avvio);
    } catch (const std::exception& e) {
        sistema::stampa_errore(std::string("MARVOLEN-ITA: errore imprevisto: ") + e.what());
        mostra_avvio_fallito(std::string("errore imprevisto: ") + e.what());
    } catch (...) {
        sistema::stampa_errore(
            "MARVOLEN-ITA: il programma si è interrotto senza un guasto ordinario");
        mostra_avvio_fallito("il programma si è interrotto senza un guasto ordinario");
    }
    installer::imposta_cartella_risorse(std::nullopt);
    if (const auto guasto = cartella->togli())
        sistema::stampa_errore(
            "MARVOLEN-ITA: non riesco a togliere la cartella temporanea (la toglierà "
            "il prossimo avvio): " +
            *guasto);
    return stato;
}
