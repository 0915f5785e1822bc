// La prova di affidabilità: per ogni operazione sui file di una prima installazione, di
// una reinstallazione e di una disinstallazione sul gioco forgiato, si fa fallire
// quell'operazione (o si ferma di colpo il processo che la fa, in un processo figlio) e
// si controlla l'unica regola: i tre contenitori sono esattamente gli originali, oppure
// esattamente la traduzione con il marcatore e copie di sicurezza verificate; e una
// disinstallazione poi rimette gli originali byte per byte.
//
// In `make test` gira la parte rappresentativa: ogni operazione che tocca la cartella dei
// dati (la scrittura, le copie di sicurezza, le impronte, il marcatore) più alcune della
// ricostruzione. Tutto il giro, ogni operazione, con
//   ctest -R guasti_completo   (o: guasti_test --gtest_also_run_disabled_tests)
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <filesystem>
#include <map>

#include "installer/disinstalla.h"
#include "installer/installa.h"
#include "installer/pacchetto.h"
#include "installer/prove/pacchetto_vero.h"
#include "installer/scrittura.h"
#include "piattaforma/sistema/ambiente.h"
#include "piattaforma/sistema/cartelle.h"
#include "piattaforma/sistema/errore_sistema.h"
#include "piattaforma/sistema/percorso.h"
#include "piattaforma/sistema/prova_supporto.h"

namespace installer::prova {
namespace {

namespace fs = std::filesystem;

enum class Scenario { prima, reinstalla, disinstalla };

const char* nome(Scenario s) {
    switch (s) {
        case Scenario::prima: return "prima installazione";
        case Scenario::reinstalla: return "reinstallazione";
        case Scenario::disinstalla: return "disinstallazione";
    }
    return "?";
}

struct Operazioni {
    std::vector<Operazione> genere;
    std::vector<fs::path> percorso;
};

// Il banco nello stato di partenza dello scenario.
void prepara(Banco& b, Scenario s) {
    if (s != Scenario::prima) {
        ASSERT_EQ(b.installa(), std::nullopt);
    }
}

std::optional<std::string> esegui(Banco& b, Scenario s, const Opzioni& o) {
    if (s == Scenario::disinstalla) return disinstalla(b.copia.gioco(), [](const std::string&) {}, o);
    std::vector<std::string> avvisi;
    return installa(b.copia.gioco(), &avvisi, [](const std::string&) {}, o);
}

// Le operazioni di un giro senza guasti dello scenario.
Operazioni registra(Scenario s) {
    Banco b;
    prepara(b, s);
    Operazioni ops;
    Opzioni o = b.opzioni();
    o.file.sonda = [&](Operazione op, const fs::path& p) {
        ops.genere.push_back(op);
        ops.percorso.push_back(p);
    };
    EXPECT_EQ(esegui(b, s, o), std::nullopt);
    return ops;
}

// I punti della parte rappresentativa: le operazioni nella cartella dei dati (non nella
// cartella di lavoro) e una su quattro delle altre.
std::vector<std::size_t> rappresentativi(const Operazioni& ops) {
    std::vector<std::size_t> r;
    for (std::size_t i = 0; i < ops.genere.size(); ++i) {
        const bool nei_dati = ops.percorso[i].parent_path().filename() == "MARVOLEN_Data" &&
                              ops.percorso[i].filename() != "_it_lavoro";
        if (nei_dati || i % 4 == 0) r.push_back(i + 1);
    }
    return r;
}

std::vector<std::size_t> tutti(const Operazioni& ops) {
    std::vector<std::size_t> r;
    for (std::size_t i = 0; i < ops.genere.size(); ++i) r.push_back(i + 1);
    return r;
}

// Dopo il guasto, la regola; poi una disinstallazione senza guasti rimette gli originali.
void controlla(Banco& b, const std::string& dove) {
    const std::string st = b.stato("steam");
    EXPECT_TRUE(st == "originali" || st == "tradotti") << dove << ": " << st;
    b.disinstalla();
    EXPECT_EQ(b.stato("steam"), "originali") << dove << ", dopo la disinstallazione";
}

void spazza_guasti(Scenario s, bool completo) {
    const Operazioni ops = registra(s);
    std::map<std::string, int> esiti;
    const auto punti = completo ? tutti(ops) : rappresentativi(ops);
    for (const std::size_t n : punti) {
        const std::string dove = std::string(nome(s)) + ", guasto all'operazione " +
                                 std::to_string(n) + " (" +
                                 std::string(nome_operazione(ops.genere[n - 1])) + " " +
                                 sistema::percorso_utf8(ops.percorso[n - 1].filename()) + ")";
        Banco b;
        prepara(b, s);
        Opzioni o = b.opzioni();
        std::size_t conta = 0;
        o.file.sonda = [&](Operazione, const fs::path& p) {
            if (++conta == n)
                throw sistema::ErroreSistema(std::make_error_code(std::errc::io_error),
                                             "guasto piantato su " + sistema::percorso_utf8(p));
        };
        try {
            const auto r = esegui(b, s, o);
            ++esiti[r ? "rifiuto" : "riuscita"];
        } catch (const std::exception&) {
            ++esiti["guasto imprevisto"];
        }
        controlla(b, dove);
    }
    std::string riassunto;
    for (const auto& [k, v] : esiti) riassunto += " " + k + "=" + std::to_string(v);
    std::cout << nome(s) << ": " << ops.genere.size() << " operazioni, " << punti.size()
              << " guasti provati:" << riassunto << "\n";
}

// Il programma figlio accanto a quello delle prove.
fs::path bambino() {
    const fs::path qui = sistema::cartella_programma();
    return fs::exists(qui / "installer_bambino.exe") ? qui / "installer_bambino.exe"
                                                      : qui / "installer_bambino";
}

// Lancia il figlio e dice se si è fermato dove doveva (stato 77). I percorsi delle copie
// di prova non hanno spazi: la riga di comando è la stessa per sh e per cmd.
bool fermato_dove_doveva(const std::vector<std::string>& argomenti) {
    // Un registro per ogni bambino: le prove girano in parallelo, e su Windows due
    // redirezioni sullo stesso file si escludono a vicenda.
    const fs::path cartella = sistema::cartella_temporanea("bambino-");
    std::string comando = sistema::percorso_utf8(bambino());
    for (const auto& a : argomenti) comando += " " + a;
    comando += " > " + sistema::percorso_utf8(cartella / "bambino.log") + " 2>&1";
    const int r = std::system(comando.c_str());
    sistema::rimuovi_albero(cartella, {});
    // POSIX dà lo stato d'attesa (il codice nel secondo byte), Windows il codice.
    return r == 77 || r == 77 * 256;
}

void spazza_interruzioni(Scenario s, bool completo) {
    const Operazioni ops = registra(s);
    const auto punti = completo ? tutti(ops) : rappresentativi(ops);
    std::map<std::string, int> esiti;
    for (const std::size_t n : punti) {
        const std::string dove = std::string(nome(s)) + ", fermo all'operazione " +
                                 std::to_string(n) + " (" +
                                 std::string(nome_operazione(ops.genere[n - 1])) + " " +
                                 sistema::percorso_utf8(ops.percorso[n - 1].filename()) + ")";
        Banco b;
        prepara(b, s);
        const Opzioni o = b.opzioni();
        ASSERT_TRUE(fermato_dove_doveva({s == Scenario::disinstalla ? "disinstalla" : "installa",
                                         sistema::percorso_utf8(b.copia.gioco()),
                                         sistema::percorso_utf8(*o.pacchetto), std::to_string(n)}))
            << dove;
        // Il giro di riparazione che una prossima esecuzione fa per prima cosa.
        std::vector<std::string> righe;
        const auto r = ripara(b.dati(), [&](const std::string& riga) { righe.push_back(riga); }, {});
        EXPECT_EQ(r, std::nullopt) << dove;
        ++esiti[righe.empty() ? "niente da riparare" : righe.front().substr(0, 60)];
        controlla(b, dove);
    }
    std::cout << nome(s) << ": " << punti.size() << " interruzioni provate\n";
    for (const auto& [k, v] : esiti) std::cout << "  " << v << " x " << k << "\n";
}

class Guasti : public ::testing::TestWithParam<Scenario> {};

TEST_P(Guasti, OgniOperazioneDellaParteRappresentativa) { spazza_guasti(GetParam(), false); }
TEST_P(Guasti, DISABLED_OgniOperazioneCompleto) { spazza_guasti(GetParam(), true); }
TEST_P(Guasti, InterruzioniDellaParteRappresentativa) { spazza_interruzioni(GetParam(), false); }
TEST_P(Guasti, DISABLED_InterruzioniCompleto) { spazza_interruzioni(GetParam(), true); }

INSTANTIATE_TEST_SUITE_P(Scenari, Guasti,
                         ::testing::Values(Scenario::prima, Scenario::reinstalla,
                                           Scenario::disinstalla),
                         [](const auto& i) {
                             return std::string(i.param == Scenario::prima        ? "prima"
                                                : i.param == Scenario::reinstalla ? "reinstalla"
                                                                                  : "disinstalla");
                         });

// Un contenitore che un altro programma tiene aperto (su Windows una vera violazione di
// condivisione, come il gioco avviato; su Linux un file immutabile): il testo della
// scrittura, il gioco com'era, nessun file a meta'. Su Windows la cartella di lavoro, che
// tiene un collegamento al file aperto, puo' restare finche' il file e' aperto: e' detto
// negli avvisi, e chiuso il gioco la prossima installazione la rifa' e riesce.
TEST(Guasti, ContenitoreTenutoAperto) {
    Banco b;
    auto blocco = sistema::prova::blocca_cancellazione(b.dati() / "level0");
    if (!blocco) GTEST_SKIP() << "qui non si puo' bloccare un file";
    const auto r = b.installa();
    ASSERT_TRUE(r);
    EXPECT_THAT(*r, ::testing::StartsWith("non sono riuscito a scrivere i file: "));
    EXPECT_THAT(*r, ::testing::EndsWith("\nIl gioco e' rimasto com'era (controlla che non sia aperto)."));
    EXPECT_THAT(*r, ::testing::HasSubstr("level0"));
    EXPECT_EQ(b.stato("steam"), "originali");
    auto resti = avanzi(b.dati());
    if (!resti.empty()) {
        EXPECT_EQ(resti, std::vector<std::string>{std::string(LAVORO)});
        EXPECT_FALSE(b.avvisi.empty());
    }
    blocco.reset();
    EXPECT_EQ(b.installa(), std::nullopt);
    EXPECT_EQ(b.stato("steam"), "tradotti");
    EXPECT_THAT(avanzi(b.dati()), ::testing::IsEmpty());
}

}  // namespace
}  // namespace installer::prova
