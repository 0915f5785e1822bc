// Le parti del desktop uguali sulle due piattaforme: la pagina di inoltro.
#include "piattaforma/finestra/desktop.h"

namespace finestra {

std::string pagina_di_inoltro(const std::string& indirizzo) {
    return "<!DOCTYPE html>\n<html lang=\"it\"><head><meta charset=\"utf-8\">"
           "<meta name=\"referrer\" content=\"no-referrer\">"
           "<meta http-equiv=\"refresh\" content=\"0;url=" +
           indirizzo + "\"><title>MARVOLEN-ITA</title></head>\n<body><p><a href=\"" + indirizzo +
           "\">Apri l'installatore</a></p></body></html>\n";
}

}  // namespace finestra
