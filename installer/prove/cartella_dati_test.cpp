// I nomi nostri nella cartella dei dati: una tabella, una coppia componi/interpreta, una
// regola degli avanzi; e la vista che non cambia niente.
#include "installer/cartella_dati.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "installer/prove/pacchetto_vero.h"
#include "installer/rifiuto.h"
#include "piattaforma/pacco/scompattamento.h"
#include "piattaforma/sistema/blocco.h"

namespace installer::prova {
namespace {

namespace fs = std::filesystem;
using cartella_dati::Voce;

TEST(CartellaDati, OgniNomeSiRileggeNellaSuaVoce) {
    const pacco::IdentitaProcesso p{4242, 987654321};
    struct Caso {
        std::string nome;
        Voce voce;
        std::string di;
    };
    // I nomi delle installazioni già fatte restano questi.
    const Caso casi[] = {
        {"_it_blocco", Voce::blocco, ""},
        {"_it_lavoro", Voce::lavoro, ""},
        {"_it_giornale.json", Voce::giornale, ""},
        {"_it_traduzione.json", Voce::marcatore, ""},
        {"level0.en.bak", Voce::copia, "level0"},
        {"resources.assets.it.tmp", Voce::nuovo, "resources.assets"},
        {"sharedassets0.assets.it.prima", Voce::prima, "sharedassets0.assets"},
        {"level0.en.tmp", Voce::ripristino, "level0"},
    };
    for (const auto& c : casi) {
        if (c.voce == Voce::copia || c.voce == Voce::nuovo || c.voce == Voce::prima ||
            c.voce == Voce::ripristino)
            EXPECT_EQ(cartella_dati::componi(c.voce, c.di), c.nome);
        else
            EXPECT_EQ(cartella_dati::componi(c.voce), c.nome);
        const auto n = cartella_dati::interpreta(c.nome);
        ASSERT_TRUE(n) << c.nome;
        EXPECT_EQ(n->voce, c.voce) << c.nome;
        EXPECT_EQ(n->di, c.di) << c.nome;
        EXPECT_FALSE(n->processo) << c.nome;
    }
    for (const auto& [voce, di] :
         {std::pair{Voce::accanto, "level0.en.tmp"},
          std::pair{Voce::accanto, "_it_traduzione.json"}, std::pair{Voce::sonda, ""}}) {
        const std::string nome = cartella_dati::componi_del_processo(voce, p, "0badcafe", di);
        const auto n = cartella_dati::interpreta(nome);
        ASSERT_TRUE(n) << nome;
        EXPECT_EQ(n->voce, voce) << nome;
        EXPECT_EQ(n->di, di) << nome;
        ASSERT_TRUE(n->processo) << nome;
        EXPECT_EQ(n->processo->pid, p.pid);
        EXPECT_EQ(n->processo->inizio, p.inizio);
    }
    // Non nostri: i file del gioco, nomi simili dell'utente.
    for (const char* nome :
         {"level0", "level0.bak", "mio.level0.en.bak", "_it_lavoro2", "level0.it-1-2-0123ABCD.tmp",
          "altro.it-1-2-0123abcd.tmp", "_it_sonda-di-un-utente"})
        EXPECT_FALSE(cartella_dati::interpreta(nome)) << nome;
    EXPECT_THROW(cartella_dati::componi(Voce::copia, "globalgamemanagers"), ErroreValore);
}

TEST(CartellaDati, LaVistaNonCambiaNienteEVedeIlBloccoDiUnAltro) {
    Banco b;
    const auto elenco = [&] {
        std::vector<std::string> r;
        for (const auto& v : fs::directory_iterator(b.dati()))
            r.push_back(v.path().filename().string());
        std::sort(r.begin(), r.end());
        return r;
    };
    const auto prima = elenco();
    auto v = cartella_dati::guarda(b.dati());
    EXPECT_FALSE(v.occupata);
    EXPECT_FALSE(v.lavoro_interrotto);
    EXPECT_FALSE(v.ostacolo);
    EXPECT_EQ(elenco(), prima);
    // Un altro che tiene il blocco (qui un Blocco del sistema, come un altro processo).
    auto altro = sistema::Blocco::prendi(cartella_dati::percorso(b.dati(), Voce::blocco),
                                         std::chrono::milliseconds(0));
    ASSERT_TRUE(altro);
    EXPECT_TRUE(cartella_dati::occupata(b.dati()));
    // Chi vuole scrivere trova il gioco occupato, lo dice e non tocca niente.
    const auto sotto_blocco = elenco();
    try {
        b.installa();
        FAIL() << "l'installazione doveva trovare il gioco occupato";
    } catch (const Rifiuto& r) {
        EXPECT_EQ(r.tipo(), TipoRifiuto::occupato);
        EXPECT_EQ(std::string(r.what()), cartella_dati::testo_occupata());
    }
    EXPECT_EQ(elenco(), sotto_blocco);
    altro.reset();
    EXPECT_FALSE(cartella_dati::occupata(b.dati()));
    EXPECT_EQ(b.installa(), std::nullopt);
}

}  // namespace
}  // namespace installer::prova
