// Misura di un'installazione intera e di una disinstallazione intera sulla copia piena
// del gioco di prova, ciascuna contro il suo pavimento misurato nello stesso giro:
//   installazione: leggere e improntare due volte i tre contenitori e scriverli una volta;
//   disinstallazione: ricopiare i tre contenitori e improntarli.
// Obiettivi: installazione entro 4 volte il suo pavimento, disinstallazione entro 2,
// picco di memoria entro 4 volte la misura dei tre contenitori.
//
//   installa_bench [CARTELLA_FORGIATA]
// Senza cartella forgia la copia piena (edizione steam) in una cartella temporanea. Il
// pacchetto si confeziona per quella copia (la ricostruzione che questo richiede non
// entra nella misura).
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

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

}  // namespace

int main(int argc, char** argv) {
    sistema::prepara_console();
    const auto argomenti = sistema::argomenti(argc, argv);
    fs::path forgiata;
    std::optional<fs::path> temporanea;
    if (!argomenti.empty()) {
        forgiata = sistema::percorso_da_utf8(argomenti[0]);
    } else {
        temporanea = sistema::cartella_temporanea("installa-bench-");
        forgiata = *temporanea;
        fucina::Opzioni o;
        o.uscita = forgiata;
        o.scala = "piena";
        sistema::stampa("forgio la copia piena...");
        fucina::forgia(o);
    }
    const fs::path gioco = forgiata / "gioco";
    const fs::path dati = gioco / "MARVOLEN_Data";

    sistema::stampa("confeziono il pacchetto per questa copia...");
    installer::IngressiPacchetto in;
    in.catalogo = forgiata / "traduzione" / "catalogo";
    in.scheda = forgiata / "traduzione" / "classificazione.tsv";
    in.edizioni.push_back({"steam", "Steam", gioco});
    const auto c = installer::confeziona(in, [](const std::string&) {});
    const fs::path pacchetto = forgiata / "traduzione.json";
    sistema::scrivi_file_atomico(pacchetto, binario::byte_di(testo::json_riga(c)));

    std::uintmax_t misura = 0;
    for (const auto& n : installer::CONTENITORI) misura += fs::file_size(dati / std::string(n));

    // Pavimento dell'installazione: leggere e improntare due volte, scrivere una volta.
    auto t0 = orologio::now();
    for (int giro = 0; giro < 2; ++giro)
        for (const auto& n : installer::CONTENITORI) impronta::sha256_file(dati / std::string(n));
    for (const auto& n : installer::CONTENITORI) {
        const Byte b = sistema::leggi_file(dati / std::string(n));
        sistema::scrivi_file_atomico(forgiata / ("pavimento-" + std::string(n)), b);
    }
    const double pav_installa = secondi(t0);

    installer::Opzioni opzioni;
    opzioni.pacchetto = pacchetto;
    const auto zitto = [](const std::string&) {};
    azzera_picco();
    t0 = orologio::now();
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

    // Pavimento della disinstallazione: ricopiare i tre contenitori e improntarli.
    t0 = orologio::now();
    for (const auto& n : installer::CONTENITORI) {
        const fs::path copia = forgiata / ("pavimento-" + std::string(n));
        sistema::copia_con_metadati(dati / (std::string(n) + ".en.bak"), copia);
        impronta::sha256_file(copia);
    }
    const double pav_disinstalla = secondi(t0);
    t0 = orologio::now();
    r = installer::disinstalla(gioco, zitto, opzioni);
    const double t_disinstalla = secondi(t0);
    if (r) {
        sistema::stampa("disinstallazione NON riuscita: " + *r);
        return 1;
    }
    for (const auto& n : installer::CONTENITORI) fs::remove(forgiata / ("pavimento-" + std::string(n)));

    const double r_inst = t_installa / pav_installa;
    const double r_dis = t_disinstalla / pav_disinstalla;
    const double r_mem = static_cast<double>(picco) * 1024.0 / static_cast<double>(misura);
    char riga[512];
    std::snprintf(riga, sizeof riga,
                  "installazione: %.2f s, pavimento %.2f s, rapporto %.2f (obiettivo 4)\n"
                  "disinstallazione: %.2f s, pavimento %.2f s, rapporto %.2f (obiettivo 2)\n"
                  "picco di memoria dell'installazione: %.0f MB, contenitori %.0f MB, rapporto "
                  "%.2f (obiettivo 4)",
                  t_installa, pav_installa, r_inst, t_disinstalla, pav_disinstalla, r_dis,
                  static_cast<double>(picco) / 1024.0, static_cast<double>(misura) / 1048576.0,
                  r_mem);
    sistema::stampa(riga);
    const bool bene = r_inst <= 4 && r_dis <= 2 && r_mem <= 4;
    sistema::stampa(bene ? "VERDETTO: installazione e disinstallazione entro gli obiettivi"
                         : "VERDETTO: fuori obiettivo (vedi i rapporti qui sopra)");
    if (temporanea) sistema::rimuovi_albero(*temporanea, sistema::ATTESE_TEMPORANEA);
    return bene ? 0 : 1;
}
