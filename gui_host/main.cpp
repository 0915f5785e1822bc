#include "gui_host/avvio.h"
#include "piattaforma/sistema/argomenti.h"
#include "piattaforma/sistema/percorso.h"

int main(int argc, char** argv) {
    // Per prima cosa, su ogni strada: un carattere che la console non sa mostrare non deve
    // fermare il programma.
    gui_host::_stdout_a_prova_di_console();
    gui_host::Avvio avvio;
    avvio.impacchettato = false;
    avvio.qui = sistema::percorso_da_utf8(MARVOLEN_SORGENTI "/gui_host");
    return gui_host::avvia(sistema::argomenti(argc, argv), avvio);
}
