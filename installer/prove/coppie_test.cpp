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
// In `make test` COPPIE_RAPPRESENTATIVE coppie; tutte (COPPIE_COMPLETE) a richiesta:
//   ctest --test-dir build/nativo -C completo -R coppie_completo
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "installer/cartella_dati.h"
#include "installer/prove/pacchetto_vero.h"
#include "piattaforma/sistema/ambiente.h"
#include "piattaforma/sistema/cartelle.h"
#include "piattaforma/sistema/percorso.h"

namespace installer::prova {
namespace {

namespace fs = std::filesystem;
using Orologio = std::chrono::steady_clock;

constexpr int COPPIE_RAPPRESENTATIVE = 12;
constexpr int COPPIE_COMPLETE = 300;
constexpr std::uint32_t SEME_COPPIE = 2029;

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

Finale lancia(const std::string& azione, const Banco& b, const fs::path& pacchetto, long modo) {
    const fs::path cartella = sistema::cartella_temporanea("coppia-");
    const fs::path log = cartella / "bambino.log";
    const std::string comando = sistema::percorso_utf8(bambino()) + " " + azione + " " +
                                sistema::percorso_utf8(b.copia.gioco()) + " " +
                                sistema::percorso_utf8(pacchetto) + " " + std::to_string(modo) +
                                " > " + sistema::percorso_utf8(log) + " 2>&1";
    const int r = std::system(comando.c_str());
    Finale f;
    f.quando = Orologio::now();
    f.stato = r > 255 ? r / 256 : r;
    f.azione = azione;
    std::ifstream in(log);
    for (std::string riga; std::getline(in, riga);)
        if (!riga.empty()) f.riga = riga;
    in.close();
    sistema::rimuovi_albero(cartella, {});
    return f;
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

TEST(Coppie, DueEsecuzioniInsiemeNonRomponoMaiIlGioco) {
    spazza_coppie(COPPIE_RAPPRESENTATIVE);
}

TEST(Coppie, DISABLED_Completo) {
    spazza_coppie(COPPIE_COMPLETE);
}

}  // namespace
}  // namespace installer::prova
