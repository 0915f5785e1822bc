// La seconda istanza sulla strada della finestra: la finestra della prima davanti, o
// l'avviso a chi non ha un terminale.
#include "gui_host/avvio.h"
#include "piattaforma/finestra/finestra.h"

namespace gui_host {

void porta_davanti_istanza(const std::string& testo, const std::string& titolo,
                           const std::string& titolo_finestra) {
    finestra::porta_davanti_istanza_aperta(testo, titolo, titolo_finestra);
}

}  // namespace gui_host
