// Il registro dei generatori, sugli assembly veri del gioco di prova.
#include <gtest/gtest.h>

#include "piattaforma/sistema/cartelle.h"
#include "piattaforma/sistema/percorso.h"
#include "tools/comune/comune.h"

namespace {

namespace fs = std::filesystem;

TEST(Generatore, UnoPerRadiceComunqueLaSiScriva) {
    fs::path gioco = MARVOLEN_GIOCO_PROVA;
    auto g = comune::generatore(gioco);
    EXPECT_EQ(comune::generatore(gioco / ""), g);
    EXPECT_EQ(comune::generatore(gioco / "MARVOLEN_Data" / ".."), g);
    EXPECT_EQ(comune::generatore(fs::relative(gioco)), g);
    // Il generatore risponde con l'albero di uno script del gioco, la cui radice è la
    // parte comune di MonoBehaviour seguita dai campi della classe.
    auto albero = g->nodi("LeanLocalization", "Lean.Localization.LeanLanguageCSV");
    ASSERT_NE(albero, nullptr);
    ASSERT_GE(albero->figli.size(), 4u);
    EXPECT_EQ(albero->figli[0].nome, "m_GameObject");
    EXPECT_EQ(albero->figli[3].nome, "m_Name");
    EXPECT_EQ(g->nodi("LeanLocalization", "Lean.Localization.NonEsiste"), nullptr);
}

TEST(Generatore, UnaRadiceSenzaAssemblyNonSiRegistra) {
    fs::path vuota = sistema::cartella_temporanea("comune-registro-");
    EXPECT_ANY_THROW(comune::generatore(vuota));
    // Niente è stato registrato: la seconda volta si riprova, e fallisce di nuovo.
    EXPECT_ANY_THROW(comune::generatore(vuota));
    sistema::rimuovi_albero(vuota, {});
}

}  // namespace
