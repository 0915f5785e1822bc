// Dove non c'è la pagina nel browser (Windows): la strada della finestra resta quella del
// suo motore.
#include "gui_host/pagina_browser.h"

namespace gui_host {

bool pagina_browser_disponibile() {
    return false;
}

int apri_pagina_browser(const std::string&, const std::string&, Strada) {
    return 1;
}

}  // namespace gui_host
