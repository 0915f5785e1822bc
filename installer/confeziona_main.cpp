#include "installer/confeziona.h"
#include "piattaforma/sistema/argomenti.h"
#include "piattaforma/sistema/uscita.h"

int main(int argc, char** argv) {
    sistema::prepara_console();
    return installer::confeziona_riga_di_comando(sistema::argomenti(argc, argv));
}
