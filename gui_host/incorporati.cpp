// La tabella degli adattatori che il programma porta con sé.
#include "gui_host/config.h"
#include "installa_gui/installa_gui.h"

namespace gui_host {

std::optional<installa_gui::Adattatore> adattatore_incorporato(std::string_view nome) {
    if (nome == "installa_gui") return installa_gui::adattatore();
    return std::nullopt;
}

}  // namespace gui_host
