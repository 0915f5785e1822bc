#include "piattaforma/sistema/cartelle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "piattaforma/sistema/file.h"
#include "piattaforma/sistema/percorso.h"
#include "piattaforma/sistema/prova_supporto.h"

namespace {

namespace fs = std::filesystem;
using sistema::Attesa;

void scrivi(const fs::path& p, std::string_view testo) {
    sistema::scrivi_file_atomico(p, Byte(testo.begin(), testo.end()));
}

TEST(Cartelle, LaCartellaTemporaneaENuovaVuotaEConIlPrefisso) {
    const fs::path a = sistema::cartella_temporanea("marvolen-");
    const fs::path b = sistema::cartella_temporanea("marvolen-");
    EXPECT_NE(a, b);
    for (const auto& c : {a, b}) {
        EXPECT_TRUE(fs::is_directory(c));
        EXPECT_TRUE(fs::is_empty(c));
        EXPECT_EQ(sistema::percorso_utf8(c.filename()).rfind("marvolen-", 0), 0u) << c;
        EXPECT_GT(sistema::percorso_utf8(c.filename()).size(), std::string("marvolen-").size());
        EXPECT_TRUE(sistema::stesso_file(c.parent_path(), fs::temp_directory_path())) << c;
        EXPECT_FALSE(sistema::rimuovi_albero(c, {}));
        EXPECT_FALSE(fs::exists(c));
    }
    EXPECT_THROW(sistema::cartella_temporanea("a/b"), std::invalid_argument);
}

TEST(Cartelle, RimuoveUnAlberoConFileESottocartelleInSolaLettura) {
    const fs::path radice = sistema::cartella_temporanea("marvolen-albero-");
    const fs::path profonda = radice / "cotto" / sistema::percorso_da_utf8("città");
    fs::create_directories(profonda);
    scrivi(radice / "level0", "a");
    scrivi(profonda / sistema::percorso_da_utf8("è.txt"), "b");
    scrivi(radice / "cotto" / "resources.assets", "c");
    fs::permissions(radice / "level0", fs::perms::owner_read);
    fs::permissions(profonda / sistema::percorso_da_utf8("è.txt"), fs::perms::owner_read);
    fs::permissions(radice / "cotto" / "resources.assets", fs::perms::owner_read);
    EXPECT_EQ(sistema::rimuovi_albero(radice, sistema::ATTESE_TEMPORANEA), std::nullopt);
    EXPECT_FALSE(fs::exists(radice));
}

TEST(Cartelle, QuelloCheNonECartellaVieneLasciato) {
    const fs::path radice = sistema::cartella_temporanea("marvolen-non-");
    scrivi(radice / "file", "resto");
    EXPECT_EQ(sistema::rimuovi_albero(radice / "manca", sistema::ATTESE_LAVORO), std::nullopt);
    EXPECT_EQ(sistema::rimuovi_albero(radice / "file", sistema::ATTESE_LAVORO), std::nullopt);
    EXPECT_TRUE(fs::exists(radice / "file"));
    // Un collegamento simbolico a una cartella: né lui né il bersaglio si toccano.
    fs::create_directory(radice / "bersaglio");
    scrivi(radice / "bersaglio" / "dentro", "x");
    std::error_code ec;
    fs::create_directory_symlink(radice / "bersaglio", radice / "collegamento", ec);
    if (!ec) {
        EXPECT_EQ(sistema::rimuovi_albero(radice / "collegamento", {}), std::nullopt);
        EXPECT_TRUE(fs::exists(radice / "bersaglio" / "dentro"));
        // Dentro un albero si toglie il collegamento, non ciò a cui punta.
        const fs::path albero = radice / "albero";
        fs::create_directory(albero);
        fs::create_directory_symlink(radice / "bersaglio", albero / "collegamento");
        EXPECT_EQ(sistema::rimuovi_albero(albero, {}), std::nullopt);
        EXPECT_FALSE(fs::exists(albero));
        EXPECT_TRUE(fs::exists(radice / "bersaglio" / "dentro"));
    }
    EXPECT_EQ(sistema::rimuovi_albero(radice, {}), std::nullopt);
}

// Il calendario: un tentativo per attesa, l'attesa dopo ogni tentativo fallito (anche
// l'ultimo), il testo dell'ultimo guasto quando la cartella resta.
TEST(Cartelle, IlCalendarioDeiTentativi) {
    const fs::path radice = sistema::cartella_temporanea("marvolen-calendario-");
    struct Caso {
        int fallimenti;
        std::vector<Attesa> attese;
        std::vector<Attesa> attese_fatte;
        std::optional<std::string> risultato;
    };
    const std::vector<Attesa> temp(sistema::ATTESE_TEMPORANEA.begin(),
                                   sistema::ATTESE_TEMPORANEA.end());
    const std::vector<Attesa> lavoro(sistema::ATTESE_LAVORO.begin(), sistema::ATTESE_LAVORO.end());
    const Caso casi[] = {
        {0, temp, {}, std::nullopt}, {2, temp, {Attesa{200}, Attesa{400}}, std::nullopt},
        {4, temp, temp, "guasto 4"}, {9, lavoro, lavoro, "guasto 4"},
        {9, {}, {}, "guasto 1"},
    };
    for (const auto& caso : casi) {
        int tentativi = 0;
        std::vector<Attesa> fatte;
        sistema::PassiRimozione passi{[&](const fs::path& p) -> std::optional<std::string> {
                                          EXPECT_EQ(p, radice);
                                          if (++tentativi <= caso.fallimenti)
                                              return "guasto " + std::to_string(tentativi);
                                          return std::nullopt;
                                      },
                                      [&](Attesa a) { fatte.push_back(a); }};
        EXPECT_EQ(sistema::rimuovi_albero_con(radice, caso.attese, passi), caso.risultato)
            << caso.fallimenti;
        EXPECT_EQ(fatte, caso.attese_fatte) << caso.fallimenti;
    }
    EXPECT_EQ(sistema::ATTESE_TEMPORANEA.size(), 4u);
    EXPECT_EQ(sistema::rimuovi_albero(radice, {}), std::nullopt);
}

TEST(Cartelle, UnFileBloccatoFaRestareLaCartellaEVieneRiferito) {
    const fs::path radice = sistema::cartella_temporanea("marvolen-bloccata-");
    fs::create_directory(radice / "cotto");
    scrivi(radice / "cotto" / "level0", "tenuto aperto");
    scrivi(radice / "libero", "x");
    auto blocco = sistema::prova::blocca_cancellazione(radice / "cotto" / "level0");
    if (!blocco) {
        sistema::rimuovi_albero(radice, {});
        GTEST_SKIP() << "qui non si può impedire la cancellazione di un file";
    }
    const std::vector<Attesa> subito{Attesa{0}, Attesa{0}};
    const auto guasto = sistema::rimuovi_albero(radice, subito);
    ASSERT_TRUE(guasto);
    EXPECT_NE(guasto->find(sistema::percorso_utf8(radice / "cotto" / "level0")), std::string::npos)
        << *guasto;
    EXPECT_TRUE(fs::exists(radice / "cotto" / "level0"));
    EXPECT_FALSE(fs::exists(radice / "libero"));  // il resto è tolto comunque

    // Il blocco se ne va durante la prima attesa: il secondo tentativo riesce.
    int attese = 0;
    sistema::PassiRimozione passi{{}, [&](Attesa) {
                                      ++attese;
                                      blocco.reset();
                                  }};
    EXPECT_EQ(sistema::rimuovi_albero_con(radice, sistema::ATTESE_TEMPORANEA, passi), std::nullopt);
    EXPECT_EQ(attese, 1);
    EXPECT_FALSE(fs::exists(radice));
}

}  // namespace
