#include "tools/ispeziona/ispeziona.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "piattaforma/prova/uscita.h"
#include "piattaforma/sistema/cartelle.h"
#include "piattaforma/sistema/file.h"
#include "piattaforma/sistema/percorso.h"
#include "piattaforma/sistema/prova_supporto.h"
#include "piattaforma/sistema/uscita.h"

namespace {

namespace fs = std::filesystem;

using prova::Esito;

Esito lancia(const std::vector<std::string>& argomenti) {
    return prova::lancia(ispeziona::esegui, argomenti);
}

fs::path reali() {
    return fs::path(MARVOLEN_CONDIVISO) / "unity" / "reali" / "popping-mascots";
}

class FileVeri : public ::testing::TestWithParam<const char*> {};

TEST_P(FileVeri, OgniControlloTieneEIlSalvataggioEIdentico) {
    if (!fs::is_directory(reali())) GTEST_SKIP() << "dati condivisi assenti";
    auto e = lancia({sistema::percorso_utf8(reali() / GetParam())});
    EXPECT_EQ(e.codice, 0) << e.uscita;
    EXPECT_NE(e.uscita.find("salvataggio identico"), std::string::npos) << e.uscita;
    // Ogni script risolto: "N script risolti su N".
    auto p = e.uscita.find(" script risolti su ");
    ASSERT_NE(p, std::string::npos);
    auto inizio = e.uscita.rfind(", ", p) + 2;
    std::string risolti = e.uscita.substr(inizio, p - inizio);
    std::string su = e.uscita.substr(p + 19, e.uscita.find(',', p) - p - 19);
    EXPECT_EQ(risolti, su) << e.uscita;
}

INSTANTIATE_TEST_SUITE_P(PoppingMascots, FileVeri,
                         ::testing::Values("globalgamemanagers", "globalgamemanagers.assets",
                                           "level0", "resources.assets", "sharedassets0.assets"));

TEST(Ispeziona, UnUsoSbagliatoEsceConDue) {
    EXPECT_EQ(lancia({}).codice, 2);
    EXPECT_EQ(lancia({"a", "b"}).codice, 2);
    EXPECT_EQ(lancia({"a", "--gioco"}).codice, 2);
    EXPECT_EQ(lancia({"--sconosciuta", "a"}).codice, 2);
}

TEST(Ispeziona, UnContenitoreRovinatoOSenzaFratelliEsceConUno) {
    if (!fs::is_directory(reali())) GTEST_SKIP() << "dati condivisi assenti";
    fs::path d = sistema::cartella_temporanea("ispeziona-prova-");
    // level0 da solo: gli script stanno in globalgamemanagers.assets, che qui manca.
    sistema::collega_o_copia(reali() / "level0", d / "level0");
    auto e = lancia({sistema::percorso_utf8(d / "level0")});
    EXPECT_EQ(e.codice, 1);
    EXPECT_NE(e.uscita.find("script non risolto"), std::string::npos) << e.uscita;
    EXPECT_NE(e.uscita.find("salvataggio identico"), std::string::npos) << e.uscita;

    // Troncato: non si apre nemmeno.
    Byte dati = sistema::leggi_file(reali() / "level0");
    dati.resize(dati.size() / 2);
    sistema::scrivi_file_atomico(d / "globalgamemanagers", dati);
    e = lancia({sistema::percorso_utf8(d / "globalgamemanagers")});
    EXPECT_EQ(e.codice, 1);
    EXPECT_EQ(e.uscita.rfind("FERMO: ", 0), 0u) << e.uscita;
    sistema::rimuovi_albero(d, {});
}

// Un contenitore che il sistema non lascia leggere è una riga "ERRORE: " con il motivo del
// sistema, uno rovinato una riga "FERMO: "; entrambi escono con 1, mai con un'eccezione.
TEST(Ispeziona, IlleggibileEErroreRovinatoEFermo) {
    const fs::path d = sistema::cartella_temporanea("ispeziona-prova-");
    fs::create_directory(d / "level0");
    sistema::scrivi_file_atomico(d / "rovinato", Byte(40, 0x11));
    sistema::scrivi_file_atomico(d / "bloccato", Byte(40, 0x11));
    struct Caso {
        fs::path file;
        const char* inizio;
    };
    std::vector<Caso> casi = {{d / "level0", "ERRORE: "}, {d / "rovinato", "FERMO: "}};
    auto blocco = sistema::prova::blocca_lettura(d / "bloccato");
    if (blocco) casi.push_back({d / "bloccato", "ERRORE: "});
    for (const Caso& c : casi) {
        const auto e = lancia({sistema::percorso_utf8(c.file)});
        EXPECT_EQ(e.codice, 1) << e.uscita;
        EXPECT_EQ(e.uscita.rfind(c.inizio, 0), 0u) << e.uscita;
        EXPECT_NE(e.uscita.find(sistema::percorso_utf8(c.file)), std::string::npos) << e.uscita;
    }
    blocco.reset();
    sistema::rimuovi_albero(d, {});
}

}  // namespace
