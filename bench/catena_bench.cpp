// Misura dei tre passi della catena sulla copia piena del gioco di prova: per
// ciascun passo, il tempo di costruisci contro quello di leggere e improntare il suo
// contenitore d'ingresso, e il picco di memoria contro la misura del contenitore.
// Obiettivo: i passi su resources.assets entro 2 volte lettura+impronta.
//
//   catena_bench [CARTELLA_FORGIATA]
// Senza cartella forgia la copia piena (edizione steam) in una cartella temporanea.
// Ogni passo gira in un processo a sé, così il picco di memoria è solo il suo.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fucina/fucina.h"
#include "piattaforma/impronta/impronta.h"
#include "piattaforma/sistema/argomenti.h"
#include "piattaforma/sistema/cartelle.h"
#include "piattaforma/sistema/file.h"
#include "piattaforma/sistema/percorso.h"
#include "piattaforma/sistema/uscita.h"
#include "piattaforma/testo/testo.h"
#include "tools/applica_catalogo/applica_catalogo.h"
#include "tools/applica_precotte/applica_precotte.h"
#include "tools/applica_testo_cotto/applica_testo_cotto.h"

namespace {

namespace fs = std::filesystem;
using orologio = std::chrono::steady_clock;

double secondi(orologio::time_point da) {
    return std::chrono::duration<double>(orologio::now() - da).count();
}

// La memoria residente ora, in KB (da /proc/self/statm).
long residente_kb() {
    std::ifstream f("/proc/self/statm");
    long pagine = 0, residenti = 0;
    f >> pagine >> residenti;
    return residenti * 4;
}

// Il picco di memoria residente da quando è stato azzerato l'ultima volta, in KB
// (VmHWM di /proc/self/status).
long picco_kb() {
    std::ifstream f("/proc/self/status");
    std::string riga;
    while (std::getline(f, riga))
        if (riga.rfind("VmHWM:", 0) == 0) return std::stol(riga.substr(6));
    return 0;
}

// Azzera il picco (scrivendo 5 in /proc/self/clear_refs), così misura solo ciò che segue.
void azzera_picco() {
    std::ofstream f("/proc/self/clear_refs");
    f << "5";
}

constexpr int GIRI_RIFERIMENTO = 5;
// Quante volte si misura ogni passo, ognuna in un processo nuovo.
constexpr int GIRI_PASSO = 3;
// Il tempo di un passo su resources.assets contro leggere e improntare il suo ingresso.
constexpr double OBIETTIVO_RISORSE = 2.0;

// Un passo in questo processo: stampa una riga con i tempi, il rapporto e la memoria,
// poi una riga "misura <rapporto> <volte il contenitore>" per il processo che lo ha
// lanciato.
int misura(const fs::path& forgiata, const std::string& passo) {
    const fs::path gioco = forgiata / "gioco";
    const fs::path dati = gioco / "MARVOLEN_Data";
    const bool cotto = passo == "testo_cotto";
    const std::string nome = passo == "catalogo" ? "sharedassets0.assets"
                             : cotto             ? "resources.assets"
                                                 : passo;
    const fs::path ingresso = dati / sistema::percorso_da_utf8(nome);

    // Il riferimento: il migliore di qualche giro, col file già nella cache del sistema
    // come lo trova il passo.
    std::string impronta;
    double riferimento = 0;
    for (int giro = 0; giro < GIRI_RIFERIMENTO; ++giro) {
        auto t0 = orologio::now();
        impronta = impronta::sha256(sistema::leggi_file(ingresso));
        const double t = secondi(t0);
        if (giro == 0 || t < riferimento) riferimento = t;
    }

    double preparazione = 0;
    applica_catalogo::Risultato rc;
    applica_precotte::Risultato rp;
    std::optional<applica_precotte::IndiceTesti> testi;
    std::optional<applica_precotte::CatalogoInglese> inglese;
    std::optional<applica_precotte::CataloghiItaliani> italiano;
    std::optional<std::map<std::string, Byte>> rese;
    std::optional<Byte> originale;
    std::optional<std::vector<applica_testo_cotto::Riga>> scheda;
    if (cotto) {
        scheda = applica_testo_cotto::leggi_scheda(forgiata / "traduzione" / "classificazione.tsv");
    } else if (passo == "catalogo") {
        rese = applica_catalogo::leggi_rese(forgiata / "traduzione" / "catalogo");
        originale = sistema::leggi_file(ingresso);
    } else {
        italiano = applica_precotte::leggi_catalogo(forgiata / "traduzione" / "catalogo");
        auto t1 = orologio::now();
        testi = applica_precotte::indice_textasset(dati);
        inglese = applica_precotte::catalogo_inglese(dati);
        preparazione = secondi(t1);
    }
    const long prima = residente_kb();
    azzera_picco();
    auto t2 = orologio::now();
    std::size_t misura_uscita = 0;
    if (cotto) {
        // Il passo come lo chiama l'installatore: in memoria, con i fratelli della cartella
        // dei dati. La lettura del contenitore entra nella misura, come per gli altri passi.
        // Le righe raccontate del passo non interessano qui: vanno scartate.
        try {
            sistema::DeviaUscita scarta([](std::string_view) {});
            auto r = applica_testo_cotto::costruisci(
                sistema::leggi_file(ingresso), "resources.assets", std::move(*scheda), gioco, dati);
            misura_uscita = r.dati.size();
        } catch (const applica_testo_cotto::Fermo& f) {
            sistema::stampa(std::string("il passo del testo cotto si e' fermato: ") + f.what());
        }
    } else if (passo == "catalogo") {
        rc = applica_catalogo::costruisci(*originale, *rese);
        misura_uscita = rc.dati.size();
    } else {
        rp = applica_precotte::costruisci(ingresso, *italiano, gioco, testi, inglese);
        misura_uscita = rp.dati.size();
    }
    const double tempo = secondi(t2);
    const double mb = static_cast<double>(fs::file_size(ingresso)) / 1024.0;
    sistema::stampa(testo::formatta("%-20s %s", nome, impronta.substr(0, 12)) +
                    " lettura+impronta " + std::to_string(riferimento) + " s, costruisci " +
                    std::to_string(tempo) + " s (rapporto " + std::to_string(tempo / riferimento) +
                    "; indice e catalogo inglese a parte " + std::to_string(preparazione) +
                    " s), picco in piu' " + std::to_string(picco_kb() - prima) +
                    " KB = " + std::to_string((picco_kb() - prima) / mb) +
                    " volte il contenitore, uscita " + std::to_string(misura_uscita) + " byte");
    sistema::stampa("misura " + std::to_string(tempo / riferimento) + " " +
                    std::to_string((picco_kb() - prima) / mb));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    sistema::prepara_console();
    auto argomenti = sistema::argomenti(argc, argv);
    if (argomenti.size() == 2) return misura(sistema::percorso_da_utf8(argomenti[0]), argomenti[1]);
    fs::path forgiata;
    std::optional<fs::path> temporanea;
    if (argomenti.size() == 1) {
        forgiata = sistema::percorso_da_utf8(argomenti[0]);
    } else {
        temporanea = sistema::cartella_temporanea("catena-bench-");
        forgiata = *temporanea;
        fucina::Opzioni o;
        o.uscita = forgiata;
        o.scala = "piena";
        fucina::forgia(o);
    }
    int esito = 0;
    std::string verdetto;
    for (const char* passo : {"catalogo", "level0", "resources.assets", "testo_cotto"}) {
        std::string comando = std::string("\"") + argv[0] + "\" \"" +
                              sistema::percorso_utf8(forgiata) + "\" " + passo;
        // Il rapporto migliore dei giri (il tempo del passo risente del carico della
        // macchina) e il picco di memoria peggiore.
        double rapporto = 0, memoria = 0;
        for (int giro = 0; giro < GIRI_PASSO; ++giro) {
            FILE* figlio = ::popen(comando.c_str(), "r");
            if (!figlio) {
                esito = 1;
                break;
            }
            char riga[4096];
            while (std::fgets(riga, sizeof riga, figlio)) {
                double r = 0, m = 0;
                if (std::sscanf(riga, "misura %lf %lf", &r, &m) == 2) {
                    if (giro == 0 || r < rapporto) rapporto = r;
                    memoria = std::max(memoria, m);
                } else {
                    std::fputs(riga, stdout);
                }
            }
            if (::pclose(figlio) != 0) esito = 1;
        }
        verdetto += testo::formatta(" %s %s/%s;", passo, std::to_string(rapporto).substr(0, 4),
                                    std::to_string(memoria).substr(0, 4));
        const bool su_risorse =
            std::string(passo) == "resources.assets" || std::string(passo) == "testo_cotto";
        if (su_risorse && rapporto > OBIETTIVO_RISORSE) esito = 1;
    }
    sistema::stampa(
        "VERDETTO catena (rapporto migliore / memoria peggiore; obiettivo <= 2 sui "
        "passi di resources.assets):" +
        verdetto);
    if (temporanea) sistema::rimuovi_albero(*temporanea, {});
    return esito;
}
