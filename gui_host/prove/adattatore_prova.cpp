// Un adattatore di prova, costruito come libreria dinamica. Il suo comportamento
// dipende dal nome della cartella che riceve:
//   nulla           trova_gioco non trova nulla; le altre rispondono "nessuna cartella"
//   "guasto"        lancia std::runtime_error("rotto dentro")
//   "interruzione"  lancia qualcosa che non è std::exception
//   "bene"          racconta una riga, aggiunge un avviso e riesce
//   altro           racconta una riga, aggiunge un avviso e rifiuta "rifiuto: <cartella>"
// trova_gioco dà il valore della variabile d'ambiente ADATTATORE_PROVA_GIOCO, se c'è.
#include <cstdlib>
#include <stdexcept>

#include "installa_gui/adattatore_c.h"
#include "installa_gui/ponte_c.h"
#include "piattaforma/sistema/ambiente.h"
#include "piattaforma/sistema/uscita.h"

namespace {

using namespace installa_gui;

Risposta lavora(const Cartella& gioco, Avvisi* avvisi, const char* operazione) {
    if (!gioco) return "nessuna cartella";
    if (*gioco == "guasto") throw std::runtime_error("rotto dentro");
    if (*gioco == "interruzione") throw 42;
    sistema::stampa(std::string("racconto di ") + operazione);
    if (avvisi) avvisi->push_back(std::string("avviso di ") + operazione);
    if (*gioco == "bene") return std::nullopt;
    return "rifiuto: " + *gioco;
}

int trova(const marvolen_chiamata* c) {
    return ponte_c::servi(c, std::function<Cartella()>([] { return sistema::variabile_ambiente("ADATTATORE_PROVA_GIOCO"); }));
}
int controlla(const marvolen_chiamata* c) {
    return ponte_c::servi(c, std::function<Risposta(const Cartella&, Avvisi&)>(
                                 [](const Cartella& g, Avvisi& a) { return lavora(g, &a, "controlla"); }));
}
int installa(const marvolen_chiamata* c) {
    return ponte_c::servi(c, std::function<Risposta(const Cartella&, Avvisi&)>(
                                 [](const Cartella& g, Avvisi& a) { return lavora(g, &a, "installa"); }));
}
int disinstalla(const marvolen_chiamata* c) {
    return ponte_c::servi(c, std::function<Risposta(const Cartella&)>(
                                 [](const Cartella& g) { return lavora(g, nullptr, "disinstalla"); }));
}

}  // namespace

extern "C" const marvolen_adattatore_c* marvolen_adattatore(void) {
    static const marvolen_adattatore_c tabella{MARVOLEN_ADATTATORE_VERSIONE,
                                               sizeof(marvolen_adattatore_c),
                                               trova,
                                               controlla,
                                               installa,
                                               disinstalla,
                                               nullptr,
                                               nullptr};
    return &tabella;
}
