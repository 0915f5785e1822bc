// La strada della finestra di una build che non ha ancora lo strato della finestra.
#include "gui_host/avvio.h"
#include "piattaforma/sistema/uscita.h"

namespace gui_host {

int apri_finestra(const std::string&, const std::string&) {
    sistema::stampa_errore("gui_host: questa build non ha la finestra: usa --selftest o --esegui");
    return 1;
}

}  // namespace gui_host

namespace gui_host {

void porta_davanti_istanza(const std::string&, const std::string&, const std::string&) {}

}  // namespace gui_host
