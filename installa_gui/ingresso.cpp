// L'ingresso in C della libreria dinamica dell'adattatore (libinstalla_gui.so,
// installa_gui.dll), che la finestra di sviluppo carica dal file che gui.json nomina.
#include "installa_gui/adattatore_c.h"
#include "installa_gui/installa_gui.h"
#include "installa_gui/ponte_c.h"

namespace {

using namespace installa_gui;

int trova(const marvolen_chiamata* c) {
    return ponte_c::servi(c, std::function<Cartella()>(trova_gioco));
}
int controlla(const marvolen_chiamata* c) {
    return ponte_c::servi(c, std::function<Risposta(const Cartella&, Avvisi&)>(controlla_gioco));
}
int installa_c(const marvolen_chiamata* c) {
    return ponte_c::servi(c, std::function<Risposta(const Cartella&, Avvisi&)>(installa));
}
int diritti_c(const marvolen_chiamata* c) {
    return ponte_c::servi(c, std::function<Risposta(const Cartella&, Avvisi&)>(controlla_diritti));
}
int disinstalla_c(const marvolen_chiamata* c) {
    return ponte_c::servi(c, std::function<Risposta(const Cartella&)>(disinstalla));
}

}  // namespace

extern "C" const marvolen_adattatore_c* marvolen_adattatore(void) {
    static const marvolen_adattatore_c tabella{MARVOLEN_ADATTATORE_VERSIONE,
                                               sizeof(marvolen_adattatore_c),
                                               trova,
                                               controlla,
                                               installa_c,
                                               disinstalla_c,
                                               diritti_c};
    return &tabella;
}
