// La pagina nel browser su Linux: WebKitGTK manca (una Steam Deck non l'ha).
#include "gui_host/pagina_browser_piattaforma.h"

namespace gui_host::browser {
namespace {

constexpr std::string_view MOTORE_LINUX =
    "Non riesco ad aprire la finestra: %s.\n\n"
    "Nessun problema: apro l'installatore nel tuo browser, che fa tutto quello che fa la "
    "finestra. Se la prossima volta vuoi la finestra, installa WebKitGTK 4.1:\n"
    "  Debian e Ubuntu: sudo apt install libwebkit2gtk-4.1-0\n"
    "  Fedora: sudo dnf install webkit2gtk4.1\n"
    "  Arch: sudo pacman -S webkit2gtk-4.1\n"
    "Sulla Steam Deck non serve: la pagina nel browser basta.";
constexpr std::string_view PAGINA_NON_ARRIVATA =
    "L'installatore di MARVOLEN-ITA aspetta nel browser, ma la pagina non si è ancora aperta.\n\n"
    "Apri il browser (Firefox, Chrome, quello che usi), copia questo indirizzo e incollalo "
    "nella barra degli indirizzi:\n\n%s\n\n"
    "L'indirizzo è privato e vale una volta sola: non mandarlo a nessuno. Se nessuna pagina "
    "arriva entro qualche minuto, l'installatore finisce da solo e il gioco resta com'è.";

}  // namespace

std::string testo_motore(const std::string& guasto, Strada) {
    return con_valore(_t("motore_linux", MOTORE_LINUX), guasto);
}

std::string testo_pagina_non_arrivata(const std::string& indirizzo) {
    return con_valore(_t("pagina_non_arrivata", PAGINA_NON_ARRIVATA), indirizzo);
}

Json modo_pagina() {
    return Json{{"piattaforma", "linux"}};
}

}  // namespace gui_host::browser
