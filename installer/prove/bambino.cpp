// Il processo figlio delle prove d'interruzione: installa o disinstalla e si ferma di
// colpo (senza pulire niente, come un processo ucciso) all'N-esima operazione sui file;
// con N = 0 non si ferma da sé (la prova lo uccide da fuori in un istante qualunque).
//
//   installer_bambino installa|disinstalla GIOCO PACCHETTO N
#include <cstdio>
#include <cstdlib>
#include <string>

#include "installer/disinstalla.h"
#include "installer/installa.h"
#include "piattaforma/sistema/argomenti.h"
#include "piattaforma/sistema/percorso.h"
#include "piattaforma/sistema/uscita.h"

int main(int argc, char** argv) {
    sistema::prepara_console();
    const auto a = sistema::argomenti(argc, argv);
    if (a.size() != 4) return 2;
    installer::Opzioni o;
    o.pacchetto = sistema::percorso_da_utf8(a[2]);
    const long fermo = std::stol(a[3]);
    long n = 0;
    if (fermo > 0)
        o.file.sonda = [&](installer::Operazione, const std::filesystem::path&) {
            if (++n == fermo) std::_Exit(77);
        };
    // Il segno che il processo è partito: chi lo uccide in un istante a caso comincia a
    // contare da qui, non dall'avvio del processo (sotto wine un processo ucciso mentre
    // nasce può restare appeso).
    std::fputs("via\n", stdout);
    std::fflush(stdout);
    const auto zitto = [](const std::string&) {};
    const auto gioco = sistema::percorso_da_utf8(a[1]);
    try {
        const auto r = a[0] == "disinstalla" ? installer::disinstalla(gioco, zitto, o)
                                             : installer::installa(gioco, nullptr, zitto, o);
        return r ? 1 : 0;
    } catch (...) {
        return 3;
    }
}
