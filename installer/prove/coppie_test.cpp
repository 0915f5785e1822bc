// Due esecuzioni insieme sullo stesso gioco, come un giocatore che fa doppio clic due volte
// o usa la riga di comando mentre la finestra lavora: due processi figli (installer_bambino)
// partiti a qualche decina di millisecondi l'uno dall'altro.
//
// Coppie: installazione e installazione, installazione e disinstallazione (anche la
// disinstallazione partita nell'istante in cui compaiono le copie di sicurezza
// dell'installazione), reinstallazione e disinstallazione, e una delle due rallentata a ogni
// rinomina e copia (250 ms: più della pazienza del blocco, così l'altra trova il gioco
// occupato). Dopo ogni coppia, le regole del giocatore:
//  - il gioco è in uno stato conosciuto: inglese senza niente di nostro, o tradotto con il
//    marcatore e le copie di sicurezza degli originali;
//  - nessuna esecuzione che ha detto "riuscita" è smentita dai file (l'ultima riuscita
//    decide lo stato);
//  - chi perde dice il testo italiano dell'occupato; nessun guasto, nessun testo grezzo;
//  - la prossima esecuzione normale riesce.
//
// E la finestra accanto alla riga di comando: il programma della finestra (gui_host
// --esegui installa, con l'adattatore vero) e `installer`, i due eseguibili veri copiati in
// una cartella loro accanto al pacchetto, come li trova il giocatore.
//
// In `make test` COPPIE_RAPPRESENTATIVE coppie (e FINESTRA_RAPPRESENTATIVE della finestra);
// tutte (COPPIE_COMPLETE, FINESTRA_COMPLETE) a richiesta:
//   ctest --test-dir build/nativo -C completo -R coppie_completo
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "installer/cartella_dati.h"
#include "installer/prova_pacchetto.h"
#include "installer/prove/pacchetto_vero.h"
#include "piattaforma/sistema/ambiente.h"
#include "piattaforma/sistema/cartelle.h"
#include "piattaforma/sistema/file.h"
#include "piattaforma/sistema/percorso.h"
#include "piattaforma/sistema/prova_variabile.h"
#include "piattaforma/testo/testo.h"

namespace installer::prova {
namespace {

namespace fs = std::filesystem;
using Orologio = std::chrono::steady_clock;

constexpr int COPPIE_RAPPRESENTATIVE = 12;
constexpr int COPPIE_COMPLETE = 300;
constexpr std::uint32_t SEME_COPPIE = 2029;
constexpr int FINESTRA_RAPPRESENTATIVE = 4;
constexpr int FINESTRA_COMPLETE = 60;

fs::path bambino() {
    const fs::path qui = sistema::cartella_programma();
    return fs::exists(qui / "installer_bambino.exe") ? qui / "installer_bambino.exe"
                                                     : qui / "installer_bambino";
}

// Com'è finita un'esecuzione figlia: lo stato d'uscita, l'ultima riga, e quando è finita.
struct Finale {
    int stato = -1;
    std::string riga;
    Orologio::time_point quando;
    std::string azione;
};

// Lancia `comando` (i percorsi delle prove non hanno spazi: la stessa riga per sh e per
// cmd) e dà com'è finito, con l'ultima riga non vuota della sua uscita.
Finale esegui(const std::string& azione, const std::string& comando) {
    const fs::path cartella = sistema::cartella_temporanea("coppia-");
    const fs::path log = cartella / "uscita.log";
    const int r = std::system((comando + " > " + sistema::percorso_utf8(log) + " 2>&1").c_str());
    Finale f;
    f.quando = Orologio::now();
    // POSIX dà lo stato d'attesa (il codice nel secondo byte), Windows il codice.
    f.stato = r > 255 ? r / 256 : r;
    f.azione = azione;
    std::ifstream in(log);
    for (std::string riga; std::getline(in, riga);) {
        if (!riga.empty() && riga.back() == '\r') riga.pop_back();
        if (!riga.empty()) f.riga = riga;
    }
    in.close();
    sistema::rimuovi_albero(cartella, {});
    return f;
}

Finale lancia(const std::string& azione, const Banco& b, const fs::path& pacchetto, long modo) {
    return esegui(azione, sistema::percorso_utf8(bambino()) + " " + azione + " " +
                              sistema::percorso_utf8(b.copia.gioco()) + " " +
                              sistema::percorso_utf8(pacchetto) + " " + std::to_string(modo));
}

enum class Coppia {
    installa_installa,
    installa_disinstalla,
    disinstalla_alle_copie,  // la disinstallazione parte quando compaiono le copie
    reinstalla_disinstalla,
    lenta_installa,     // un'installazione rallentata accanto a una normale
    lenta_disinstalla,  // una disinstallazione rallentata accanto a un'installazione
};

const char* nome(Coppia c) {
    switch (c) {
        case Coppia::installa_installa:
            return "installa+installa";
        case Coppia::installa_disinstalla:
            return "installa+disinstalla";
        case Coppia::disinstalla_alle_copie:
            return "installa+disinstalla alle copie";
        case Coppia::reinstalla_disinstalla:
            return "reinstalla+disinstalla";
        case Coppia::lenta_installa:
            return "installa lenta+installa";
        case Coppia::lenta_disinstalla:
            return "disinstalla lenta+installa";
    }
    return "?";
}

constexpr Coppia TUTTE[] = {Coppia::installa_installa,      Coppia::installa_disinstalla,
                            Coppia::disinstalla_alle_copie, Coppia::reinstalla_disinstalla,
                            Coppia::lenta_installa,         Coppia::lenta_disinstalla};

// Le regole del giocatore dopo una coppia (in testa). Dà il riassunto dei due esiti.
std::string controlla(Banco& b, const Finale& a, const Finale& c, const std::string& dove) {
    const std::string testo_occupata = cartella_dati::testo_occupata();
    for (const Finale* f : {&a, &c}) {
        const bool riuscita = f->stato == 0 && f->riga == "RIUSCITA";
        const bool occupata = f->stato == 4 && f->riga == "OCCUPATO " + testo_occupata;
        // L'unico altro rifiuto giusto: disinstallare quando la traduzione non c'è (ancora).
        const bool non_installata = f->stato == 1 && f->azione == "disinstalla" &&
                                    f->riga == "RIFIUTO la traduzione non risulta installata qui.";
        EXPECT_TRUE(riuscita || occupata || non_installata)
            << dove << ": " << f->azione << " ha detto (stato " << f->stato << ") " << f->riga;
    }
    // L'ultima riuscita decide lo stato (il blocco le mette in fila).
    const Finale* ultima = nullptr;
    for (const Finale* f : {&a, &c})
        if (f->stato == 0 && (!ultima || f->quando > ultima->quando)) ultima = f;
    const std::string st = b.stato("steam");
    EXPECT_TRUE(st == "originali" || st == "tradotti") << dove << ": " << st;
    if (ultima) {
        EXPECT_EQ(st, ultima->azione == "installa" ? "tradotti" : "originali")
            << dove << ": l'ultima riuscita e' " << ultima->azione;
    }
    EXPECT_EQ(avanzi(b.dati()), std::vector<std::string>{}) << dove;
    // La prossima esecuzione normale riesce.
    if (st == "tradotti") {
        EXPECT_EQ(b.disinstalla(), std::nullopt) << dove;
        EXPECT_EQ(b.stato("steam"), "originali") << dove;
    } else {
        EXPECT_EQ(b.installa(), std::nullopt) << dove;
        EXPECT_EQ(b.stato("steam"), "tradotti") << dove;
    }
    EXPECT_EQ(avanzi(b.dati()), std::vector<std::string>{}) << dove;
    const auto breve = [](const Finale& f) {
        return f.azione + ":" + (f.stato == 0 ? "riuscita" : f.stato == 4 ? "occupata" : "rifiuto");
    };
    return breve(a) + " " + breve(c);
}

void spazza_coppie(int quante) {
    std::mt19937 caso(SEME_COPPIE);
    std::map<std::string, int> esiti;
    for (int i = 0; i < quante; ++i) {
        const Coppia coppia = TUTTE[i % std::size(TUTTE)];
        const int scarto = static_cast<int>(caso() % 201);  // 0-200 ms
        const std::string dove = std::string(nome(coppia)) + " #" + std::to_string(i) +
                                 ", seconda dopo " + std::to_string(scarto) + " ms";
        Banco b;
        const Opzioni o = b.opzioni();
        const fs::path pacchetto = *o.pacchetto;
        if (coppia == Coppia::reinstalla_disinstalla || coppia == Coppia::lenta_disinstalla) {
            ASSERT_EQ(b.installa(), std::nullopt) << dove;
        }

        std::string prima = "installa", seconda = "installa";
        long modo_prima = 0, modo_seconda = 0;
        switch (coppia) {
            case Coppia::installa_installa:
                break;
            case Coppia::installa_disinstalla:
            case Coppia::disinstalla_alle_copie:
            case Coppia::reinstalla_disinstalla:
                seconda = "disinstalla";
                break;
            case Coppia::lenta_installa:
                modo_prima = -250;
                break;
            case Coppia::lenta_disinstalla:
                prima = "disinstalla";
                modo_prima = -250;
                break;
        }
        Finale a, c;
        std::thread uno([&] { a = lancia(prima, b, pacchetto, modo_prima); });
        if (coppia == Coppia::disinstalla_alle_copie) {
            // Nell'istante in cui l'installazione ha fatto le copie di sicurezza (o è finita).
            const auto limite = Orologio::now() + std::chrono::seconds(60);
            while (!fs::exists(b.dati() / "level0.en.bak") && Orologio::now() < limite)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(scarto));
        }
        std::thread due([&] { c = lancia(seconda, b, pacchetto, modo_seconda); });
        uno.join();
        due.join();
        ++esiti[controlla(b, a, c, dove)];
        if (::testing::Test::HasFailure()) return;
    }
    std::cout << quante << " coppie provate\n";
    for (const auto& [k, v] : esiti) std::cout << "  " << v << " x " << k << "\n";
}

// I due programmi veri, copiati in una cartella loro con il pacchetto e gui.json accanto,
// e il registro d'installazione in una cartella della prova.
class DueProgrammi {
  public:
    DueProgrammi()
        : t_(sistema::cartella_temporanea("coppia-finestra-")),
          registro_("SV_COLLATERALI", sistema::percorso_utf8(t_ / "registro")) {
#if defined(GUI_HOST) && defined(ADATTATORE_MARVOLEN) && defined(INSTALLER_RIGA)
        programma_ = t_ / "programma";
        fs::create_directories(programma_);
        finestra_ = programma_ / fs::path(GUI_HOST).filename();
        riga_ = programma_ / fs::path(INSTALLER_RIGA).filename();
        sistema::copia_con_metadati(GUI_HOST, finestra_);
        sistema::copia_con_metadati(INSTALLER_RIGA, riga_);
        auto cfg = nlohmann::ordered_json::parse(binario::testo_di(sistema::leggi_file(
            sistema::percorso_da_utf8(MARVOLEN_SORGENTI "/installa_gui/dati/gui.json"))));
        cfg["installer"] = sistema::percorso_utf8(fs::absolute(ADATTATORE_MARVOLEN));
        sistema::scrivi_file_atomico(programma_ / "gui.json",
                                     binario::byte_di(testo::json_riga(cfg)));
#endif
    }
    ~DueProgrammi() {
        sistema::rimuovi_albero(t_, sistema::ATTESE_TEMPORANEA);
    }
    DueProgrammi(const DueProgrammi&) = delete;
    DueProgrammi& operator=(const DueProgrammi&) = delete;

    bool pronti() const {
        return !programma_.empty();
    }
    void metti_pacchetto(const nlohmann::ordered_json& p) const {
        scrivi_pacchetto(programma_, p);
    }
    // La finestra che installa, senza mostrarsi: l'ultima riga è il suo ESITO.
    Finale finestra(const Banco& b) const {
        return esegui("finestra", sistema::percorso_utf8(finestra_) + " --config " +
                                      sistema::percorso_utf8(programma_ / "gui.json") +
                                      " --gioco " + sistema::percorso_utf8(b.copia.gioco()) +
                                      " --esegui installa");
    }
    // La riga di comando che installa: l'ultima riga è il suo VERDETTO.
    Finale riga(const Banco& b) const {
        return esegui("riga", sistema::percorso_utf8(riga_) + " --gioco " +
                                  sistema::percorso_utf8(b.copia.gioco()));
    }

  private:
    fs::path t_;
    sistema::prova::Variabile registro_;
    fs::path programma_, finestra_, riga_;
};

// La finestra e la riga di comando installano insieme lo stesso gioco, a 0-200 ms l'una
// dall'altra, a turno chi parte prima. Le regole del giocatore (in testa): chi riesce lo
// dice, chi perde dice il testo dell'occupato, il gioco è tradotto con il marcatore e le
// copie di sicurezza, niente di nostro in più, e la prossima esecuzione riesce.
void spazza_finestra(int quante) {
    DueProgrammi due;
    if (!due.pronti()) GTEST_SKIP() << "la finestra (gui_host) non e' costruita qui";
    // L'inizio del testo dell'occupato, senza apostrofi (che l'ESITO della pagina rende in
    // HTML).
    const std::string occupata = "un altro installatore sta lavorando su questo gioco";
    ASSERT_EQ(cartella_dati::testo_occupata().rfind(occupata, 0), 0u);
    std::mt19937 caso(SEME_COPPIE + 1);
    std::map<std::string, int> esiti;
    for (int i = 0; i < quante; ++i) {
        const int scarto = static_cast<int>(caso() % 201);
        const bool finestra_prima = i % 2 == 0;
        const std::string dove = std::string(finestra_prima ? "finestra" : "riga di comando") +
                                 " prima, l'altra dopo " + std::to_string(scarto) + " ms (#" +
                                 std::to_string(i) + ")";
        Banco b;
        due.metti_pacchetto(b.pacchetto);
        Finale f, r;
        const std::function<void()> finestra = [&] { f = due.finestra(b); };
        const std::function<void()> riga = [&] { r = due.riga(b); };
        std::thread uno(finestra_prima ? finestra : riga);
        std::this_thread::sleep_for(std::chrono::milliseconds(scarto));
        std::thread altro(finestra_prima ? riga : finestra);
        uno.join();
        altro.join();

        const bool f_riuscita = f.stato == 0 && f.riga.rfind("ESITO {\"ok\": true", 0) == 0;
        const bool f_occupata = f.stato == 0 && f.riga.rfind("ESITO {\"ok\": false", 0) == 0 &&
                                f.riga.find(occupata) != std::string::npos;
        const bool r_riuscita = r.stato == 0 && r.riga == "VERDETTO: installazione riuscita";
        const bool r_occupata =
            r.stato == 1 &&
            r.riga == "VERDETTO: installazione NON riuscita - " + cartella_dati::testo_occupata();
        EXPECT_TRUE(f_riuscita || f_occupata)
            << dove << ": la finestra (" << f.stato << ") " << f.riga;
        EXPECT_TRUE(r_riuscita || r_occupata)
            << dove << ": la riga di comando (" << r.stato << ") " << r.riga;
        EXPECT_TRUE(f_riuscita || r_riuscita) << dove << ": nessuna delle due e' riuscita";
        EXPECT_EQ(b.stato("steam"), "tradotti") << dove;
        EXPECT_EQ(avanzi(b.dati()), std::vector<std::string>{}) << dove;
        // La prossima esecuzione normale riesce.
        EXPECT_EQ(b.disinstalla(), std::nullopt) << dove;
        EXPECT_EQ(b.stato("steam"), "originali") << dove;
        EXPECT_EQ(avanzi(b.dati()), std::vector<std::string>{}) << dove;
        ++esiti[std::string(f_riuscita ? "finestra:riuscita" : "finestra:occupata") +
                (r_riuscita ? " riga:riuscita" : " riga:occupata")];
        if (::testing::Test::HasFailure()) return;
    }
    std::cout << quante << " coppie finestra+riga di comando provate\n";
    for (const auto& [k, v] : esiti) std::cout << "  " << v << " x " << k << "\n";
}

TEST(Coppie, LaFinestraELaRigaDiComandoInsieme) {
    spazza_finestra(FINESTRA_RAPPRESENTATIVE);
}

TEST(Coppie, DISABLED_FinestraCompleto) {
    spazza_finestra(FINESTRA_COMPLETE);
}

TEST(Coppie, DueEsecuzioniInsiemeNonRomponoMaiIlGioco) {
    spazza_coppie(COPPIE_RAPPRESENTATIVE);
}

TEST(Coppie, DISABLED_Completo) {
    spazza_coppie(COPPIE_COMPLETE);
}

}  // namespace
}  // namespace installer::prova
