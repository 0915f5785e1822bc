#include "piattaforma/sistema/argomenti.h"
#include "piattaforma/sistema/uscita.h"
#include "tools/applica_testo_cotto/applica_testo_cotto.h"

int main(int argc, char** argv) {
    sistema::prepara_console();
    return applica_testo_cotto::riga_di_comando(sistema::argomenti(argc, argv));
}
