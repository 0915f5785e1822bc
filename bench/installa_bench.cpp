// Misura di un'installazione intera e di una disinstallazione intera sulla copia piena
// del gioco di prova, ciascuna contro il suo pavimento misurato passo per passo nello
// stesso giro: le letture, le impronte, le copie e le scritture (con l'attesa del disco)
// che il progetto stesso chiede, fatte da sole sugli stessi file.
// Obiettivi: installazione entro 1,5 volte il suo pavimento, disinstallazione entro 1,2,
// picco di memoria dell'installazione entro 2,5 volte la misura dei tre contenitori.
//
//   installa_bench [CARTELLA_FORGIATA] [--giri N]
// Senza cartella forgia la copia piena (edizione steam) in una cartella temporanea. Forgia e
// pacchetto (la cui confezione ricostruisce la copia) si fanno in un processo figlio, così
// la memoria di questo processo è solo quella delle installazioni misurate. Ogni giro (3 se
// non detto) installa e disinstalla; i verdetti mettono il tempo migliore di ciascuna
// operazione contro il pavimento migliore, e prendono il picco di memoria peggiore.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "fucina/fucina.h"
#include "installer/confeziona.h"
#include "installer/disinstalla.h"
#include "installer/installa.h"
#include "installer/pacchetto.h"
#include "piattaforma/impronta/impronta.h"
#include "piattaforma/sistema/argomenti.h"
#include "piattaforma/sistema/cartelle.h"
#include "piattaforma/sistema/file.h"
#include "piattaforma/sistema/percorso.h"
#include "piattaforma/sistema/uscita.h"
#include "piattaforma/testo/testo.h"

namespace {

namespace fs = std::filesystem;
using orologio = std::chrono::steady_clock;

double secondi(orologio::time_point da) {
    return std::chrono::duration<double>(orologio::now() - da).count();
}

long picco_kb() {
    std::ifstream f("/proc/self/status");
    std::string riga;
    while (std::getline(f, riga))
        if (riga.rfind("VmHWM:", 0) == 0) return std::stol(riga.substr(6));
    return 0;
}

void azzera_picco() {
    std::ofstream f("/proc/self/clear_refs");
    f << "5";
}

// Una fila di passi del pavimento, ciascuno con il suo tempo.
struct Pavimento {
    std::vector<std::pair<std::string, double>> passi;
    double totale() const {
        double t = 0;
        for (const auto& [nome, s] : passi) t += s;
        return t;
    }
    void misura(const std::string& nome, const std::function<void()>& passo) {
        const auto t0 = orologio::now();
        passo();
        passi.emplace_back(nome, secondi(t0));
    }
    void stampa(const char* titolo) const {
        std::string riga = std::string("  pavimento ") + titolo + ":";
        for (const auto& [nome, s] : passi)
            riga += testo::formatta(" %s %s s;", nome, std::to_string(s).substr(0, 5));
        sistema::stampa(riga);
    }
};

// I passi che l'installazione deve fare comunque, sugli stessi tre file: la diagnosi e le
// impronte di partenza (due volte lettura+impronta), la lettura della catena, le impronte
// dei byte ricostruiti in memoria, le copie di sicurezza con l'attesa del disco e la loro
// impronta, la scrittura dei tre file con l'attesa del disco e la verifica su disco.
Pavimento pavimento_installa(const fs::path& dati, const fs::path& prove) {
    Pavimento p;
    std::vector<Byte> letti;
    auto ogni = [&](const std::function<void(const std::string&)>& f) {
        for (const auto& n : installer::CONTENITORI) f(std::string(n));
    };
    p.misura("diagnosi",
             [&] { ogni([&](const std::string& n) { impronta::sha256_file(dati / n); }); });
    p.misura("impronte_partenza",
             [&] { ogni([&](const std::string& n) { impronta::sha256_file(dati / n); }); });
    p.misura("lettura_catena", [&] {
        ogni([&](const std::string& n) { letti.push_back(sistema::leggi_file(dati / n)); });
    });
    p.misura("impronte_risultato", [&] {
        for (const auto& b : letti) impronta::sha256(b);
    });
    p.misura("copie_sicurezza", [&] {
        ogni([&](const std::string& n) {
            sistema::copia_con_metadati(dati / n, prove / (n + ".bak"));
        });
    });
    p.misura("verifica_copie", [&] {
        ogni([&](const std::string& n) { impronta::sha256_file(prove / (n + ".bak")); });
    });
    p.misura("scrittura", [&] {
        std::size_t i = 0;
        ogni([&](const std::string& n) { sistema::scrivi_file_atomico(prove / n, letti[i++]); });
    });
    p.misura("verifica_disco",
             [&] { ogni([&](const std::string& n) { impronta::sha256_file(prove / n); }); });
    return p;
}

// I passi che la disinstallazione deve fare comunque: la diagnosi (impronte dei tre
// contenitori e delle tre copie di sicurezza), la copia delle tre copie al loro posto con
// l'attesa del disco e l'impronta dei file rimessi.
Pavimento pavimento_disinstalla(const fs::path& dati, const fs::path& prove) {
    Pavimento p;
    auto ogni = [&](const std::function<void(const std::string&)>& f) {
        for (const auto& n : installer::CONTENITORI) f(std::string(n));
    };
    p.misura("diagnosi", [&] {
        ogni([&](const std::string& n) {
            impronta::sha256_file(dati / n);
            impronta::sha256_file(dati / (n + ".en.bak"));
        });
    });
    p.misura("copie_rimesse", [&] {
        ogni([&](const std::string& n) {
            sistema::copia_con_metadati(dati / (n + ".en.bak"), prove / n);
        });
    });
    p.misura("impronte_rimesse",
             [&] { ogni([&](const std::string& n) { impronta::sha256_file(prove / n); }); });
    return p;
}

// Forgia (se serve) e confeziona il pacchetto in un processo figlio: la memoria che quel
// lavoro lascia (il gioco forgiato, una ricostruzione intera) non tocca questo processo.
bool prepara_in_un_figlio(const fs::path& forgiata, bool forgia, const fs::path& pacchetto) {
    const pid_t figlio = ::fork();
    if (figlio < 0) return false;
    if (figlio == 0) {
        int codice = 0;
        try {
            const fs::path gioco = forgiata / "gioco";
            if (forgia) {
                fucina::Opzioni o;
                o.uscita = forgiata;
                o.scala = "piena";
                sistema::stampa("forgio la copia piena...");
                fucina::forgia(o);
            }
            sistema::stampa("confeziono il pacchetto per questa copia...");
            installer::IngressiPacchetto in;
            in.catalogo = forgiata / "traduzione" / "catalogo";
            in.scheda = forgiata / "traduzione" / "classificazione.tsv";
            in.edizioni.push_back({"steam", "Steam", gioco});
            // Le righe dei passi della catena non interessano qui.
            sistema::DeviaUscita scarta([](std::string_view) {});
            const auto c = installer::confeziona(in, [](const std::string&) {});
            sistema::scrivi_file_atomico(pacchetto, binario::byte_di(testo::json_riga(c)));
        } catch (const std::exception& e) {
            sistema::stampa(std::string("preparazione fallita: ") + e.what());
            codice = 1;
        }
        std::fflush(stdout);
        ::_exit(codice);
    }
    int stato = 0;
    if (::waitpid(figlio, &stato, 0) != figlio) return false;
    return WIFEXITED(stato) && WEXITSTATUS(stato) == 0;
}

constexpr double OBIETTIVO_INSTALLA = 1.5;
constexpr double OBIETTIVO_DISINSTALLA = 1.2;
constexpr double OBIETTIVO_MEMORIA = 2.5;

}  // namespace

int main(int argc, char** argv) {
    sistema::prepara_console();
    auto argomenti = sistema::argomenti(argc, argv);
    int giri = 3;
    for (std::size_t i = 0; i + 1 < argomenti.size(); ++i)
        if (argomenti[i] == "--giri") {
            giri = std::max(1, std::stoi(argomenti[i + 1]));
            argomenti.erase(argomenti.begin() + static_cast<long>(i),
                            argomenti.begin() + static_cast<long>(i) + 2);
            break;
        }
    fs::path forgiata;
    std::optional<fs::path> temporanea;
    if (!argomenti.empty()) {
        forgiata = sistema::percorso_da_utf8(argomenti[0]);
    } else {
        temporanea = sistema::cartella_temporanea("installa-bench-");
        forgiata = *temporanea;
    }
    const fs::path gioco = forgiata / "gioco";
    const fs::path dati = gioco / "MARVOLEN_Data";
    const fs::path pacchetto = forgiata / "traduzione.json";
    if (!prepara_in_un_figlio(forgiata, temporanea.has_value(), pacchetto)) return 1;

    std::uintmax_t misura = 0;
    for (const auto& n : installer::CONTENITORI) misura += fs::file_size(dati / std::string(n));
    const fs::path prove = forgiata / "pavimento";
    fs::create_directories(prove);

    installer::Opzioni opzioni;
    opzioni.pacchetto = pacchetto;
    const auto zitto = [](const std::string&) {};
    double min_installa = 0, min_pav_installa = 0, min_disinstalla = 0, min_pav_disinstalla = 0;
    double peggiore_mem = 0;
    for (int giro = 0; giro < giri; ++giro) {
        const Pavimento pav_i = pavimento_installa(dati, prove);
        azzera_picco();
        auto t0 = orologio::now();
        std::optional<std::string> r;
        {
            sistema::DeviaUscita silenzio([](std::string_view) {});
            r = installer::installa(gioco, nullptr, zitto, opzioni);
        }
        const double t_installa = secondi(t0);
        const long picco = picco_kb();
        if (r) {
            sistema::stampa("installazione NON riuscita: " + *r);
            return 1;
        }
        const Pavimento pav_d = pavimento_disinstalla(dati, prove);
        t0 = orologio::now();
        r = installer::disinstalla(gioco, zitto, opzioni);
        const double t_disinstalla = secondi(t0);
        if (r) {
            sistema::stampa("disinstallazione NON riuscita: " + *r);
            return 1;
        }
        const double r_inst = t_installa / pav_i.totale();
        const double r_dis = t_disinstalla / pav_d.totale();
        const double r_mem = static_cast<double>(picco) * 1024.0 / static_cast<double>(misura);
        char riga[512];
        std::snprintf(riga, sizeof riga,
                      "giro %d: installazione %.2f s, pavimento %.2f s, rapporto %.2f; "
                      "disinstallazione %.2f s, pavimento %.2f s, rapporto %.2f; picco %.0f MB "
                      "(%.2f volte i contenitori)",
                      giro + 1, t_installa, pav_i.totale(), r_inst, t_disinstalla, pav_d.totale(),
                      r_dis, static_cast<double>(picco) / 1024.0, r_mem);
        sistema::stampa(riga);
        pav_i.stampa("installazione");
        pav_d.stampa("disinstallazione");
        // Il migliore di ogni misura, preso da solo: su una macchina carica un pavimento
        // rallentato in un giro darebbe un rapporto troppo buono.
        auto minimo = [&](double& m, double v) { m = giro == 0 ? v : std::min(m, v); };
        minimo(min_installa, t_installa);
        minimo(min_pav_installa, pav_i.totale());
        minimo(min_disinstalla, t_disinstalla);
        minimo(min_pav_disinstalla, pav_d.totale());
        peggiore_mem = std::max(peggiore_mem, r_mem);
    }
    const double migliore_inst = min_installa / min_pav_installa;
    const double migliore_dis = min_disinstalla / min_pav_disinstalla;
    sistema::rimuovi_albero(prove, {});

    char riga[512];
    std::snprintf(riga, sizeof riga,
                  "installazione/pavimento %.2f (obiettivo %.1f), disinstallazione/pavimento %.2f "
                  "(obiettivo %.1f), picco di memoria %.2f volte i contenitori (obiettivo %.1f)",
                  migliore_inst, OBIETTIVO_INSTALLA, migliore_dis, OBIETTIVO_DISINSTALLA,
                  peggiore_mem, OBIETTIVO_MEMORIA);
    const bool bene = migliore_inst <= OBIETTIVO_INSTALLA &&
                      migliore_dis <= OBIETTIVO_DISINSTALLA && peggiore_mem <= OBIETTIVO_MEMORIA;
    sistema::stampa(
        std::string(bene ? "VERDETTO entro gli obiettivi: " : "VERDETTO fuori obiettivo: ") + riga);
    if (temporanea) sistema::rimuovi_albero(*temporanea, sistema::ATTESE_TEMPORANEA);
    return bene ? 0 : 1;
}
