// L'errore di un avvio non riuscito su Windows: la casella, quando nessun errore standard
// lo mostra (un programma a finestre avviato con un doppio clic non ne ha).
#include "piattaforma/finestra/finestra.h"
#include "piattaforma/sistema/uscita.h"

namespace finestra {

void mostra_errore_avvio(const std::string& testo, const std::string& titolo) {
    if (sistema::errore_standard_presente()) return;
    casella_messaggio(testo, titolo, STILE_ERRORE);
}

}  // namespace finestra
