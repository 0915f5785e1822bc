/*
 * Prepares the console before running the tool, whose return value becomes the exit code.
 */
#include "piattaforma/sistema/argomenti.h"
#include "piattaforma/sistema/uscita.h"
#include "tools/applica_catalogo/applica_catalogo.h"

int main(int argc, char** argv) {
    sistema::prepara_console();
    return applica_catalogo::esegui(sistema::argomenti(argc, argv));
}
