/*
 * Prepares the console before any output, then exits with whatever code applica_precotte::esegui
 * returns.
 */
#include "piattaforma/sistema/argomenti.h"
#include "piattaforma/sistema/uscita.h"
#include "tools/applica_precotte/applica_precotte.h"

int main(int argc, char** argv) {
    sistema::prepara_console();
    return applica_precotte::esegui(sistema::argomenti(argc, argv));
}
