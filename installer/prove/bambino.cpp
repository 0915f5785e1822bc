// Il processo figlio delle prove d'interruzione e delle esecuzioni in coppia: installa o
// disinstalla e
//  - con N > 0 si ferma di colpo (senza pulire niente, come un processo ucciso)
//    all'N-esima operazione sui file;
//  - con N = 0 non si ferma da sé (la prova lo uccide da fuori in un istante qualunque);
//  - con N < 0 rallenta: aspetta -N millisecondi prima di ogni rinomina e di ogni copia
//    (un disco lento, un antivirus che guarda ogni file).
//
//   installer_bambino installa|disinstalla GIOCO PACCHETTO N
//   installer_bambino temporanea
//
// Con "temporanea" il figlio è un passo della catena al lavoro: crea la sua cartella
// temporanea (comune::cartella_temporanea) con un file dentro, ne scrive il percorso
// dopo "via " e aspetta di essere ucciso.
//
// L'ultima riga dell'uscita dice com'è finita: "RIUSCITA", "RIFIUTO <testo>",
// "OCCUPATO <testo>", "SPAZIO <testo>" o "GUASTO <testo>"; lo stato d'uscita 0, 1, 4, 5, 3.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "installer/disinstalla.h"
#include "installer/installa.h"
#include "installer/rifiuto.h"
#include "piattaforma/sistema/argomenti.h"
#include "piattaforma/sistema/file.h"
#include "piattaforma/sistema/percorso.h"
#include "piattaforma/sistema/uscita.h"
#include "tools/comune/comune.h"

namespace {

int fine(const char* come, const std::string& testo, int stato) {
    std::string riga = come;
    if (!testo.empty()) riga += " " + testo;
    riga += "\n";
    std::fputs(riga.c_str(), stdout);
    std::fflush(stdout);
    return stato;
}

}  // namespace

int main(int argc, char** argv) {
    sistema::prepara_console();
    const auto a = sistema::argomenti(argc, argv);
    if (a.size() == 1 && a[0] == "temporanea") {
        const auto t = comune::cartella_temporanea(comune::TEMPORANEA_TESTO_COTTO);
        sistema::scrivi_file_nuovo(t / "resources.assets", Byte(1024, 0));
        std::fputs(("via " + sistema::percorso_utf8(t) + "\n").c_str(), stdout);
        std::fflush(stdout);
        for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    if (a.size() != 4) return 2;
    installer::Opzioni o;
    o.pacchetto = sistema::percorso_da_utf8(a[2]);
    const long fermo = std::stol(a[3]);
    long n = 0;
    if (fermo > 0)
        o.file.sonda = [&](installer::Operazione, const std::filesystem::path&) {
            if (++n == fermo) std::_Exit(77);
        };
    else if (fermo < 0)
        o.file.sonda = [fermo](installer::Operazione op, const std::filesystem::path&) {
            if (op == installer::Operazione::rinomina || op == installer::Operazione::copia)
                std::this_thread::sleep_for(std::chrono::milliseconds(-fermo));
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
        return r ? fine("RIFIUTO", *r, 1) : fine("RIUSCITA", "", 0);
    } catch (const installer::Rifiuto& r) {
        if (r.tipo() == installer::TipoRifiuto::occupato) return fine("OCCUPATO", r.what(), 4);
        if (r.tipo() == installer::TipoRifiuto::spazio) return fine("SPAZIO", r.what(), 5);
        return fine("GUASTO", r.what(), 3);
    } catch (const std::exception& e) {
        return fine("GUASTO", e.what(), 3);
    } catch (...) {
        return fine("GUASTO", "", 3);
    }
}
