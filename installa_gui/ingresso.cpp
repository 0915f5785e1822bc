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

int situazione_c(const marvolen_chiamata_tipizzata* c) {
    return ponte_c::servi(c, std::function<std::optional<Fatto>(const Cartella&)>(situazione));
}
int installa_t(const marvolen_chiamata_tipizzata* c) {
    return ponte_c::servi(
        c, std::function<Risposta(const Cartella&, Avvisi&, const Fatti&)>(installa_tipizzata));
}
int disinstalla_t(const marvolen_chiamata_tipizzata* c) {
    return ponte_c::servi(
        c, std::function<Risposta(const Cartella&, const Fatti&)>(disinstalla_tipizzata));
}

}  // namespace

extern "C" const marvolen_adattatore_c* marvolen_adattatore(void) {
    static const marvolen_tipizzate tipizzate{MARVOLEN_TIPIZZATE_VERSIONE,
                                              sizeof(marvolen_tipizzate), situazione_c, installa_t,
                                              disinstalla_t};
    static const marvolen_adattatore_c tabella{MARVOLEN_ADATTATORE_VERSIONE,
                                               sizeof(marvolen_adattatore_c),
                                               trova,
                                               controlla,
                                               installa_c,
                                               disinstalla_c,
                                               diritti_c,
                                               &tipizzate};
    return &tabella;
}
