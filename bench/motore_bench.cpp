// Banco di misura del motore (prima metà), solo Linux:
//   - diagnosi sulla copia piena del gioco forgiato contro `sha256sum` sugli stessi tre
//     contenitori (il meglio di --giri giri per ciascuno, con i file nella cache del
//     sistema per entrambi), e il rapporto fra i due (obiettivo: al massimo 1,3);
//   - trova_gioco senza nulla da trovare su una casa finta con 1000 cartelle in ogni
//     radice di ripiego (Desktop, Downloads, Games, ProgramFiles, ProgramFiles\Epic Games).
//
//   motore_bench [CARTELLA_FORGIATA] [--giri N]
// Senza cartella forgia la copia piena in una cartella temporanea (qualche decina di
// secondi). `make demo` lascia una copia piena in build/demo.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fucina/fucina.h"
#include "installer/diagnosi.h"
#include "installer/ricerca.h"
#include "piattaforma/sistema/ambiente.h"
#include "piattaforma/sistema/argomenti.h"
#include "piattaforma/sistema/cartelle.h"
#include "piattaforma/sistema/file.h"
#include "piattaforma/sistema/percorso.h"
#include "piattaforma/sistema/uscita.h"
#include "piattaforma/testo/testo.h"

namespace {

namespace fs = std::filesystem;
using Orologio = std::chrono::steady_clock;

double secondi_da(Orologio::time_point inizio) {
    return std::chrono::duration<double>(Orologio::now() - inizio).count();
}

template <typename F>
double migliore(int giri, F&& f) {
    double m = 1e30;
    for (int i = 0; i < giri; ++i) {
        const auto t = Orologio::now();
        f();
        m = std::min(m, secondi_da(t));
    }
    return m;
}

// Il testo fra apici singoli per la shell.
std::string apici(const fs::path& p) {
    std::string s = "'";
    for (char c : sistema::percorso_utf8(p)) {
        if (c == '\'')
            s += "'\\''";
        else
            s += c;
    }
    return s + "'";
}

}  // namespace

int main(int argc, char** argv) {
    sistema::prepara_console();
    const auto arg = sistema::argomenti(argc, argv);
    int giri = 5;
    fs::path forgiata;
    for (std::size_t i = 0; i < arg.size(); ++i) {
        if (arg[i] == "--giri" && i + 1 < arg.size())
            giri = std::clamp(std::atoi(arg[++i].c_str()), 1, 100);
        else
            forgiata = sistema::percorso_da_utf8(arg[i]);
    }
    std::vector<fs::path> da_togliere;
    if (forgiata.empty()) {
        forgiata = sistema::cartella_temporanea("motore-bench-");
        da_togliere.push_back(forgiata);
        fucina::Opzioni o;
        o.uscita = forgiata;
        o.scala = "piena";
        const auto t = Orologio::now();
        fucina::forgia(o);
        sistema::stampa(testo::formatta("fucina piena: %s s", std::to_string(secondi_da(t))));
    }
    const fs::path dati = forgiata / "gioco" / "MARVOLEN_Data";

    // 1. diagnosi contro sha256sum.
    std::uintmax_t byte = 0;
    std::string comando = "sha256sum";
    for (const char* n : {"sharedassets0.assets", "level0", "resources.assets"}) {
        byte += fs::file_size(dati / n);
        comando += " " + apici(dati / n);
    }
    comando += " > /dev/null";
    const nlohmann::ordered_json pacchetto = {{"edizioni", nlohmann::ordered_json::object()}};
    // Un giro per scaldare la cache dei file, per entrambi.
    installer::diagnosi(dati, pacchetto);
    const double t_diagnosi = migliore(giri, [&] { installer::diagnosi(dati, pacchetto); });
    const double t_sha = migliore(giri, [&] {
        if (std::system(comando.c_str()) != 0) throw std::runtime_error("sha256sum fallito");
    });
    const double rapporto = t_diagnosi / t_sha;
    sistema::stampa(testo::formatta("diagnosi: %s s, sha256sum: %s s su %d byte, rapporto %s",
                                    std::to_string(t_diagnosi), std::to_string(t_sha), byte,
                                    std::to_string(rapporto)));

    // 2. trova_gioco senza nulla da trovare, 1000 cartelle per radice.
    const fs::path casa_finta = sistema::cartella_temporanea("motore-bench-casa-");
    da_togliere.push_back(casa_finta);
    const fs::path casa = casa_finta / "casa";
    const fs::path programmi = casa_finta / "Programmi";
    for (const fs::path& radice :
         {casa / "Desktop", casa / "Downloads", casa / "Games", programmi, programmi / "Epic Games"})
        for (int i = 0; i < 1000; ++i) fs::create_directories(radice / ("cartella " + std::to_string(i)));
    sistema::imposta_variabile_ambiente("HOME", sistema::percorso_utf8(casa));
    sistema::imposta_variabile_ambiente("ProgramFiles", sistema::percorso_utf8(programmi));
    sistema::imposta_variabile_ambiente("ProgramFiles(x86)", std::nullopt);
    sistema::imposta_variabile_ambiente("ProgramData", std::nullopt);
    if (installer::trova_gioco()) throw std::runtime_error("trova_gioco ha trovato qualcosa");
    const double t_trova = migliore(giri, [] { installer::trova_gioco(); });
    sistema::stampa(testo::formatta("trova_gioco: %s ms con 5 radici da 1000 cartelle",
                                    std::to_string(t_trova * 1000)));

    for (const auto& d : da_togliere) sistema::rimuovi_albero(d, {});
    sistema::stampa(testo::formatta("VERDETTO motore_bench: diagnosi/sha256sum %s (obiettivo <= 1.3), "
                                    "trova_gioco %s ms",
                                    std::to_string(rapporto), std::to_string(t_trova * 1000)));
    return rapporto <= 1.3 ? 0 : 1;
}
