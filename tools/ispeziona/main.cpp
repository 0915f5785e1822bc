#include <string>
#include <vector>

#include "piattaforma/sistema/argomenti.h"
#include "piattaforma/sistema/uscita.h"
#include "tools/ispeziona/ispeziona.h"

int main(int argc, char** argv) {
    sistema::prepara_console();
    return ispeziona::esegui(sistema::argomenti(argc, argv));
}
