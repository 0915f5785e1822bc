// La prova di affidabilità: per ogni operazione sui file di una prima installazione, di
// una reinstallazione e di una disinstallazione sul gioco forgiato, si fa fallire
// quell'operazione (o si ferma di colpo il processo che la fa, in un processo figlio) e
// si controlla l'unica regola: i tre contenitori sono esattamente gli originali, oppure
// esattamente la traduzione con il marcatore e copie di sicurezza verificate; e una
// disinstallazione poi rimette gli originali byte per byte.
//
// Dopo ogni guasto o interruzione, la prossima esecuzione della stessa azione deve
// riuscire (o dire "la traduzione non risulta installata qui." quando la disinstallazione
// interrotta aveva già finito) e lasciare esattamente lo stato atteso, senza altri file
// nostri: nessun temporaneo, giornale, marcatore o copia di sicurezza in più.
//
// Oltre ai confini delle operazioni, il processo figlio si uccide in istanti a caso (una
// sequenza fissa, dal seme SEME_UCCISIONI): anche a metà di una scrittura o di una copia.
// Ogni uccisione ha una cartella temporanea dell'utente sua, che il figlio e la prossima
// esecuzione ricevono: dopo la prossima esecuzione non vi resta nemmeno un byte.
//
// In `make test` gira la parte rappresentativa: ogni operazione che tocca la cartella dei
// dati (la scrittura, le copie di sicurezza, le impronte, il marcatore) più alcune della
// ricostruzione, e UCCISIONI_RAPPRESENTATIVE uccisioni a caso per scenario. Tutto il giro,
// ogni operazione e UCCISIONI_COMPLETE uccisioni per scenario, con
//   ctest -C completo -R guasti_completo   (o: guasti_test --gtest_also_run_disabled_tests)
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "installer/disinstalla.h"
#include "installer/installa.h"
#include "installer/pacchetto.h"
#include "installer/prove/pacchetto_vero.h"
#include "installer/scrittura.h"
#include "piattaforma/pacco/prova_processo.h"
#include "piattaforma/sistema/ambiente.h"
#include "piattaforma/sistema/cartelle.h"
#include "piattaforma/sistema/errore_sistema.h"
#include "piattaforma/sistema/file.h"
#include "piattaforma/sistema/percorso.h"
#include "piattaforma/sistema/prova_supporto.h"

namespace installer::prova {
namespace {

namespace fs = std::filesystem;

enum class Scenario { prima, reinstalla, disinstalla };

const char* nome(Scenario s) {
    switch (s) {
        case Scenario::prima:
            return "prima installazione";
        case Scenario::reinstalla:
            return "reinstallazione";
        case Scenario::disinstalla:
            return "disinstallazione";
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
    if (s == Scenario::disinstalla)
        return disinstalla(
            b.copia.gioco(), [](const std::string&) {}, o);
    std::vector<std::string> avvisi;
    return installa(
        b.copia.gioco(), &avvisi, [](const std::string&) {}, o);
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

// Dopo un guasto (che il motore ha visto: `dopo_un_guasto`), la regola: i contenitori sono
// gli originali o la traduzione intera; dopo un'interruzione possono essere a metà, e li
// rimette a posto la prossima esecuzione. Poi la prossima esecuzione della stessa azione, senza
// guasti: riesce (una disinstallazione può dire, vero, che non c'è più niente da togliere) e lascia
// esattamente lo stato atteso e nessun altro file nostro. Dà la prima riga che quella
// esecuzione ha raccontato (vuota se nessuna: niente da riparare).
std::string controlla(Banco& b, Scenario s, const std::string& dove, bool dopo_un_guasto = false) {
    const std::string st = b.stato("steam");
    if (dopo_un_guasto) {
        EXPECT_TRUE(st == "originali" || st == "tradotti") << dove << ": " << st;
    }
    std::optional<std::string> r;
    if (s == Scenario::disinstalla) {
        r = b.disinstalla();
        if (r != std::optional<std::string>("la traduzione non risulta installata qui.")) {
            EXPECT_EQ(r, std::nullopt) << dove << ", la disinstallazione dopo";
        }
        EXPECT_EQ(b.stato("steam"), "originali") << dove << ", dopo la disinstallazione";
        EXPECT_FALSE(fs::exists(b.dati() / std::string(MARCATORE))) << dove;
        EXPECT_EQ(impronte_file(b.dati(), std::string(SUFFISSO)),
                  (std::map<std::string, std::optional<std::string>>{
                      {"level0", std::nullopt},
                      {"resources.assets", std::nullopt},
                      {"sharedassets0.assets", std::nullopt}}))
            << dove;
    } else {
        r = b.installa();
        EXPECT_EQ(r, std::nullopt) << dove << ", l'installazione dopo";
        EXPECT_EQ(b.stato("steam"), "tradotti") << dove << ", dopo l'installazione";
    }
    EXPECT_THAT(avanzi(b.dati()), ::testing::IsEmpty()) << dove;
    for (const auto& riga : b.righe)
        if (riga.rfind("Ho ", 0) == 0 || riga.rfind("I file del gioco sono gia'", 0) == 0)
            return riga.substr(0, 60);
    return r ? *r : std::string();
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
        controlla(b, s, dove, true);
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

// Lancia il figlio, lo aspetta e dà il suo codice d'uscita. I percorsi delle copie di prova
// non hanno spazi: la riga di comando è la stessa per sh e per cmd.
int lancia_figlio(const std::vector<std::string>& argomenti) {
    // Un registro per ogni bambino: le prove girano in parallelo, e su Windows due
    // redirezioni sullo stesso file si escludono a vicenda.
    const fs::path cartella = sistema::cartella_temporanea("bambino-");
    std::string comando = sistema::percorso_utf8(bambino());
    for (const auto& a : argomenti) comando += " " + a;
    comando += " > " + sistema::percorso_utf8(cartella / "bambino.log") + " 2>&1";
    const int r = std::system(comando.c_str());
    sistema::rimuovi_albero(cartella, {});
    // POSIX dà lo stato d'attesa (il codice nel secondo byte), Windows il codice.
    return r > 255 ? r / 256 : r;
}

// Lancia il figlio e dice se si è fermato dove doveva (stato 77).
bool fermato_dove_doveva(const std::vector<std::string>& argomenti) {
    return lancia_figlio(argomenti) == 77;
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
        ++esiti[controlla(b, s, dove)];
    }
    std::cout << nome(s) << ": " << punti.size() << " interruzioni provate\n";
    for (const auto& [k, v] : esiti) std::cout << "  " << v << " x " << k << "\n";
}

// La sequenza degli istanti delle uccisioni a caso: fissa, perché un guasto trovato si
// possa rifare.
constexpr std::uint32_t SEME_UCCISIONI = 20231;
constexpr int UCCISIONI_RAPPRESENTATIVE = 5;
constexpr int UCCISIONI_COMPLETE = 100;

// Il contenuto di un file, o vuoto se non c'è ancora.
std::string leggi_o_vuoto(const fs::path& p) {
    try {
        return binario::testo_di(sistema::leggi_file(p));
    } catch (const std::exception&) {
        return {};
    }
}

// Una cartella temporanea dell'utente di una sola uccisione: finché vive, questo processo e
// i figli che lancia la ricevono come loro (TMPDIR su POSIX; TMP e TEMP su Windows, che
// GetTempPathW legge), così ciò che resta lì dentro si può contare. Finendo rimette
// l'ambiente com'era e toglie la cartella.
class TemporaneaPropria {
  public:
    TemporaneaPropria() : cartella_(sistema::cartella_temporanea("uccisione-")) {
        for (const char* n : VARIABILI) {
            prima_.push_back(sistema::variabile_ambiente(n));
            sistema::imposta_variabile_ambiente(n, sistema::percorso_utf8(cartella_));
        }
    }
    ~TemporaneaPropria() {
        for (std::size_t i = 0; i < std::size(VARIABILI); ++i)
            sistema::imposta_variabile_ambiente(VARIABILI[i], prima_[i]);
        sistema::rimuovi_albero(cartella_, {});
    }
    TemporaneaPropria(const TemporaneaPropria&) = delete;
    TemporaneaPropria& operator=(const TemporaneaPropria&) = delete;

    const fs::path& cartella() const { return cartella_; }

  private:
    // Le variabili della cartella temporanea di tutte e due le famiglie di sistemi: quella
    // che il sistema non legge non cambia nulla.
    static constexpr const char* VARIABILI[] = {"TMPDIR", "TMP", "TEMP"};
    fs::path cartella_;
    std::vector<std::optional<std::string>> prima_;
};

// Ciò che sta sotto una cartella: i byte dei file e i nomi di tutte le voci (relativi).
struct Resti {
    std::uintmax_t byte = 0;
    std::vector<std::string> voci;
};

Resti resti(const fs::path& cartella) {
    Resti r;
    std::error_code e;
    for (fs::recursive_directory_iterator it(cartella, e), fine; !e && it != fine;
         it.increment(e)) {
        r.voci.push_back(sistema::percorso_utf8(it->path().lexically_relative(cartella)));
        std::error_code e2;
        if (it->is_regular_file(e2)) r.byte += it->file_size(e2);
    }
    return r;
}

// Quanto dura l'azione del figlio senza interruzioni, in millisecondi (almeno 1).
long durata_del_figlio(Scenario s) {
    Banco b;
    prepara(b, s);
    const Opzioni o = b.opzioni();
    const auto inizio = std::chrono::steady_clock::now();
    EXPECT_EQ(lancia_figlio({s == Scenario::disinstalla ? "disinstalla" : "installa",
                             sistema::percorso_utf8(b.copia.gioco()),
                             sistema::percorso_utf8(*o.pacchetto), "0"}),
              0);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - inizio)
                        .count();
    return ms > 0 ? static_cast<long>(ms) : 1L;
}

// Uccide il figlio in istanti a caso della sua azione (fino a un decimo oltre la sua
// durata: anche dopo la fine), poi controlla la prossima esecuzione.
void spazza_uccisioni(Scenario s, int quante) {
    const long durata = durata_del_figlio(s);
    std::mt19937 caso(SEME_UCCISIONI + static_cast<std::uint32_t>(s));
    std::map<std::string, int> esiti;
    std::uintmax_t byte_lasciati = 0;
    for (int i = 0; i < quante; ++i) {
        const long attesa = static_cast<long>(caso() % 1100u) * durata / 1000;
        const std::string dove = std::string(nome(s)) + ", uccisione " + std::to_string(i + 1) +
                                 " dopo " + std::to_string(attesa) + " ms di " +
                                 std::to_string(durata);
        Banco b;
        prepara(b, s);
        const Opzioni o = b.opzioni();
        const TemporaneaPropria temporanea;
        {
            const fs::path log = b.copia.cartella() / "figlio.log";
            pacco::prova::Processo figlio(bambino(),
                                          {s == Scenario::disinstalla ? "disinstalla" : "installa",
                                           sistema::percorso_utf8(b.copia.gioco()),
                                           sistema::percorso_utf8(*o.pacchetto), "0"},
                                          log);
            // Si conta dall'istante in cui il figlio dice di essere partito.
            for (int attese = 0; attese < 30000 && leggi_o_vuoto(log).empty(); ++attese)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            std::this_thread::sleep_for(std::chrono::milliseconds(attesa));
            figlio.uccidi();
        }
        byte_lasciati += resti(temporanea.cartella()).byte;
        // La prossima esecuzione normale, con la stessa cartella temporanea.
        ++esiti[controlla(b, s, dove)];
        const Resti dopo = resti(temporanea.cartella());
        EXPECT_EQ(dopo.voci, std::vector<std::string>{})
            << dove << ": nella cartella temporanea restano " << dopo.byte << " byte";
    }
    std::cout << nome(s) << ": " << quante << " uccisioni a caso in " << durata << " ms; "
              << byte_lasciati
              << " byte lasciati nella cartella temporanea dai figli uccisi, tolti dalla "
                 "prossima esecuzione\n";
    for (const auto& [k, v] : esiti)
        std::cout << "  " << v << " x " << (k.empty() ? "(niente da riparare)" : k) << "\n";
}

// Un passo della catena al lavoro (il figlio "temporanea"): la sua cartella temporanea,
// creata, con un file dentro. Finché vive il processo è vivo; uccidi() lo ferma di colpo.
class PassoAlLavoro {
  public:
    explicit PassoAlLavoro(const fs::path& log)
        : log_(log), figlio_(bambino(), {"temporanea"}, log) {
        for (int attese = 0; attese < 30000 && cartella().empty(); ++attese)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // La cartella temporanea che il figlio ha detto di aver creato (vuoto finché non l'ha detto).
    fs::path cartella() const {
        const std::string t = leggi_o_vuoto(log_);
        const auto a = t.find("via ");
        const auto b = t.find('\n', a);
        if (a == std::string::npos || b == std::string::npos) return {};
        std::string p = t.substr(a + 4, b - a - 4);
        if (!p.empty() && p.back() == '\r') p.pop_back();
        return sistema::percorso_da_utf8(p);
    }
    void uccidi() { figlio_.uccidi(); }

  private:
    fs::path log_;
    pacco::prova::Processo figlio_;
};

// Un'installazione uccisa mentre un passo della catena teneva la sua cartella temporanea, poi
// ciascuna delle esecuzioni che scrivono (installa, reinstalla, la sola verifica,
// disinstalla): ognuna toglie la cartella del processo morto, e nessuna tocca quella di un
// passo ancora vivo.
TEST(TemporaneeDellaCatena, OgniEsecuzioneCheScriveTogliQuelleDeiProcessiFiniti) {
    Banco b;
    const Opzioni o = b.opzioni();
    const TemporaneaPropria temporanea;
    PassoAlLavoro vivo(b.copia.cartella() / "vivo.log");
    ASSERT_FALSE(vivo.cartella().empty());
    const std::vector<std::pair<std::string, std::function<std::optional<std::string>()>>> azioni{
        {"installa", [&] { return b.installa(); }},
        {"reinstalla", [&] { return b.installa(); }},
        {"verifica", [&] { return verifica(b.copia.gioco(), nullptr, b.racconta(), o); }},
        {"disinstalla", [&] { return b.disinstalla(); }},
    };
    int numero = 0;
    for (const auto& [nome_azione, azione] : azioni) {
        fs::path morta;
        {
            PassoAlLavoro morto(b.copia.cartella() /
                                ("morto-" + std::to_string(++numero) + ".log"));
            morta = morto.cartella();
            ASSERT_FALSE(morta.empty()) << nome_azione;
            morto.uccidi();
        }
        ASSERT_TRUE(fs::exists(morta)) << "il processo ucciso lascia la sua cartella";
        const auto r = azione();
        if (nome_azione != "verifica") {
            EXPECT_EQ(r, std::nullopt) << nome_azione;
        }
        EXPECT_FALSE(fs::exists(morta)) << nome_azione << " non toglie " << morta;
        EXPECT_TRUE(fs::exists(vivo.cartella() / "resources.assets"))
            << nome_azione << " ha toccato la cartella di un passo vivo";
    }
    EXPECT_EQ(b.stato("steam"), "originali");
    vivo.uccidi();
}

class Guasti : public ::testing::TestWithParam<Scenario> {};

TEST_P(Guasti, UccisioniACasoDellaParteRappresentativa) {
    spazza_uccisioni(GetParam(), UCCISIONI_RAPPRESENTATIVE);
}
TEST_P(Guasti, DISABLED_UccisioniACasoCompleto) {
    spazza_uccisioni(GetParam(), UCCISIONI_COMPLETE);
}

TEST_P(Guasti, OgniOperazioneDellaParteRappresentativa) {
    spazza_guasti(GetParam(), false);
}
TEST_P(Guasti, DISABLED_OgniOperazioneCompleto) {
    spazza_guasti(GetParam(), true);
}
TEST_P(Guasti, InterruzioniDellaParteRappresentativa) {
    spazza_interruzioni(GetParam(), false);
}
TEST_P(Guasti, DISABLED_InterruzioniCompleto) {
    spazza_interruzioni(GetParam(), true);
}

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
    EXPECT_THAT(*r, ::testing::HasSubstr("level0"));
    EXPECT_EQ(b.stato("steam"), "originali");
    auto resti = avanzi(b.dati());
    // La prova di scrittura iniziale lo trova quando il sistema lo dice aprendo il file
    // (Windows: il file aperto senza condivisione della cancellazione): rifiuto prima di
    // costruire, niente lasciato. Altrimenti lo trova la scrittura.
    if (r->ends_with(" Non ho toccato niente.")) {
        EXPECT_THAT(*r, ::testing::HasSubstr("aperto in un altro programma"));
        EXPECT_THAT(resti, ::testing::IsEmpty());
    } else {
        EXPECT_THAT(*r, ::testing::StartsWith("non sono riuscito a scrivere i file: "));
        EXPECT_THAT(*r, ::testing::EndsWith(
                            "\nIl gioco e' rimasto com'era (controlla che non sia aperto)."));
    }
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
