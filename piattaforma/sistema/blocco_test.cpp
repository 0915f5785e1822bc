#include "piattaforma/sistema/blocco.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "piattaforma/sistema/cartelle.h"
#include "piattaforma/sistema/errore_sistema.h"

namespace sistema {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

class BloccoTest : public ::testing::Test {
  protected:
    void SetUp() override { dir_ = cartella_temporanea("marvolen-blocco-"); }
    void TearDown() override { rimuovi_albero(dir_, {}); }
    fs::path dir_;
};

TEST_F(BloccoTest, UnoAllaVoltaEIlFileSparisceQuandoSiLascia) {
    const fs::path p = dir_ / "_it_blocco";
    EXPECT_FALSE(tenuto(p));
    EXPECT_FALSE(fs::exists(p)) << "guardare non crea niente";
    {
        auto primo = Blocco::prendi(p, milliseconds(0));
        ASSERT_TRUE(primo.has_value());
        EXPECT_TRUE(tenuto(p));
        // Un secondo, anche dello stesso processo, aspetta la sua pazienza e poi rinuncia.
        EXPECT_FALSE(Blocco::prendi(p, milliseconds(60)).has_value());
        EXPECT_TRUE(tenuto(p)) << "chi ha rinunciato non ha lasciato il blocco dell'altro";
    }
    EXPECT_FALSE(tenuto(p));
    EXPECT_FALSE(fs::exists(p)) << "chi lascia il blocco toglie il suo file";
    auto di_nuovo = Blocco::prendi(p, milliseconds(0));
    EXPECT_TRUE(di_nuovo.has_value());
}

TEST_F(BloccoTest, IlFileDiUnProcessoMortoNonBloccaNessuno) {
    // Il file vuoto che un processo ucciso lascia (su POSIX): nessuno lo tiene.
    const fs::path p = dir_ / "_it_blocco";
    { std::ofstream(p).put('\n'); }
    EXPECT_FALSE(tenuto(p));
    auto b = Blocco::prendi(p, milliseconds(0));
    ASSERT_TRUE(b.has_value());
}

TEST_F(BloccoTest, UnaCartellaColNomeDelBloccoEUnGuastoColPercorso) {
    const fs::path p = dir_ / "_it_blocco";
    fs::create_directory(p);
    try {
        Blocco::prendi(p, milliseconds(0));
        FAIL() << "una cartella non si blocca";
    } catch (const ErroreSistema& e) {
        EXPECT_EQ(e.percorso(), p);
    }
    EXPECT_TRUE(fs::is_directory(p)) << "la cartella resta com'era";
    EXPECT_FALSE(tenuto(p));
}

}  // namespace
}  // namespace sistema
