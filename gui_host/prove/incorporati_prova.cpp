// La tabella degli adattatori incorporati delle prove: un solo adattatore, "prova", che
// non trova nessun gioco e riesce sempre.
#include "gui_host/config.h"

namespace gui_host {

std::optional<installa_gui::Adattatore> adattatore_incorporato(std::string_view nome) {
    if (nome != "prova") return std::nullopt;
    installa_gui::Adattatore a;
    a.trova_gioco = [] { return installa_gui::Cartella(); };
    a.installa = [](const installa_gui::Cartella&, installa_gui::Avvisi&) { return installa_gui::Risposta(); };
    a.disinstalla = [](const installa_gui::Cartella&) { return installa_gui::Risposta(); };
    return a;
}

}  // namespace gui_host
