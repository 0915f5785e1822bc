// La disinstallazione: la tabella delle decisioni riga per riga, le copie di sicurezza
// tradotte, una copia che non si toglie, un guasto mentre si rimettono i file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "installer/diagnosi.h"
#include "installer/disinstalla.h"
#include "installer/pacchetto.h"
#include "installer/prove/pacchetto_vero.h"
#include "piattaforma/sistema/errore_sistema.h"
#include "piattaforma/sistema/file.h"

namespace installer::prova {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Riga 1: nessun marcatore e meno di tre copie.
TEST(Disinstalla, MaiTradottaNonToccaNiente) {
    Banco b;
    EXPECT_EQ(b.disinstalla(), "la traduzione non risulta installata qui.");
    EXPECT_EQ(b.stato("steam"), "originali");
    EXPECT_TRUE(avanzi(b.dati()).empty());
}

// Riga 2: il marcatore c'è, una copia manca.
TEST(Disinstalla, MarcatoreEUnaCopiaMancante) {
    Banco b;
    ASSERT_EQ(b.installa(), std::nullopt);
    fs::remove(b.dati() / "level0.en.bak");
    const auto prima = impronte_file(b.dati());
    EXPECT_EQ(b.disinstalla(),
              "manca la copia di sicurezza level0.en.bak: non rimetto niente a meta'.");
    EXPECT_EQ(impronte_file(b.dati()), prima);
}

// Riga 4: senza marcatore, copie uguali agli originali di un'edizione conosciuta.
TEST(Disinstalla, SenzaMarcatoreControLeImpronteDellEdizione) {
    Banco b(fucina::Edizione::epic);
    ASSERT_EQ(b.installa(), std::nullopt);
    fs::remove(b.dati() / "_it_traduzione.json");
    ASSERT_EQ(b.disinstalla(), std::nullopt);
    EXPECT_THAT(b.righe,
                ElementsAre("Rimessi 3 file originali su 3, impronte verificate contro il "
                            "impronte note di Epic Games Store, 3 copie di sicurezza tolte."));
    EXPECT_EQ(b.stato("epic"), "originali");
}

// Riga 5: senza marcatore, file del gioco di nessuna edizione conosciuta. Potrebbero essere
// la traduzione di una copia mai vista come un aggiornamento del negozio: rimettere le copie
// potrebbe riportare il gioco indietro, quindi non si tocca niente e si dice che cosa fare.
TEST(Disinstalla, SenzaRiferimentoNonSiTiraAIndovinare) {
    Banco b;
    b.pacchetto["edizioni"].erase("steam");
    ASSERT_EQ(b.installa(), std::nullopt);
    fs::remove(b.dati() / "_it_traduzione.json");
    const auto prima = impronte_file(b.dati());
    EXPECT_THAT(b.disinstalla().value_or(""),
                ::testing::StartsWith("manca il registro d'installazione e i file del gioco non "
                                      "hanno impronte che conosco"));
    EXPECT_EQ(impronte_file(b.dati()), prima);
    EXPECT_EQ(impronte_file(b.dati(), ".en.bak"), b.originali);
}

TEST(Disinstalla, CopieTradotteRestanoConIlMarcatore) {
    Banco b;
    ASSERT_EQ(b.installa(), std::nullopt);
    for (const auto& n : CONTENITORI)
        sistema::copia_con_metadati(b.dati() / std::string(n),
                                    b.dati() / (std::string(n) + ".en.bak"));
    // Le copie non hanno l'impronta degli originali del registro: niente si rimette.
    const auto prima = impronte_file(b.dati());
    EXPECT_THAT(b.disinstalla().value_or(""),
                ::testing::StartsWith("la copia di sicurezza sharedassets0.assets.en.bak, "
                                      "level0.en.bak, resources.assets.en.bak non e' quella "
                                      "dell'originale"));
    EXPECT_EQ(impronte_file(b.dati()), prima);
    EXPECT_TRUE(fs::exists(b.dati() / "_it_traduzione.json"));
    EXPECT_TRUE(fs::exists(b.dati() / "level0.en.bak"));
    EXPECT_TRUE(avanzi(b.dati()).empty());
}

TEST(Disinstalla, UnaCopiaCheNonSiTogliESiRacconta) {
    Banco b;
    ASSERT_EQ(b.installa(), std::nullopt);
    Opzioni o = b.opzioni();
    o.file.sonda = [](Operazione op, const fs::path& p) {
        if (op == Operazione::togli && p.filename() == "level0.en.bak")
            throw sistema::ErroreSistema(std::make_error_code(std::errc::device_or_resource_busy),
                                         "il file e' aperto");
    };
    std::vector<std::string> righe;
    ASSERT_EQ(disinstalla(
                  b.copia.gioco(), [&](const std::string& r) { righe.push_back(r); }, o),
              std::nullopt);
    EXPECT_THAT(righe,
                ElementsAre("non sono riuscito a togliere level0.en.bak (il file e' aperto): "
                            "ci riprovero' alla prossima disinstallazione (o puoi "
                            "cancellarlo a mano).",
                            "Rimessi 3 file originali su 3, impronte verificate contro il "
                            "registro d'installazione, 2 copie di sicurezza tolte."));
    // Il marcatore resta finché resta una copia: la prossima disinstallazione finisce.
    EXPECT_TRUE(fs::exists(b.dati() / "_it_traduzione.json"));
    EXPECT_EQ(b.stato("steam"), "originali");
    // Ancora aperto: non si dice riuscito quello che non è finito.
    EXPECT_EQ(disinstalla(
                  b.copia.gioco(), [](const std::string&) {}, o),
              "il gioco e' gia' in inglese, ma non sono riuscito a togliere tutte le copie di "
              "sicurezza e il registro d'installazione: controlla che la cartella del gioco si "
              "possa scrivere e riprova.");
    ASSERT_EQ(b.disinstalla(), std::nullopt);
    EXPECT_THAT(b.righe, ElementsAre("I file del gioco sono gia' gli originali inglesi: non c'e' "
                                     "niente da rimettere. Ho tolto 1 copie di sicurezza e il "
                                     "registro d'installazione rimasti."));
    EXPECT_FALSE(fs::exists(b.dati() / "_it_traduzione.json"));
    EXPECT_FALSE(fs::exists(b.dati() / "level0.en.bak"));
}

TEST(Disinstalla, SolaLetturaECartellaDiLavoroRimasta) {
    Banco b;
    ASSERT_EQ(b.installa(), std::nullopt);
    fs::permissions(b.dati() / "resources.assets", fs::perms::owner_read);
    fs::create_directories(b.dati() / "_it_lavoro" / "cotto");
    ASSERT_EQ(b.disinstalla(), std::nullopt);
    EXPECT_EQ(b.stato("steam"), "originali");
    EXPECT_TRUE(avanzi(b.dati()).empty());
}

// Un guasto alla seconda sostituzione: i file tornano tutti tradotti, copie e marcatore
// restano, e la disinstallazione si può ripetere.
TEST(Disinstalla, GuastoMentreRimetteLasciaTuttoComEra) {
    Banco b;
    ASSERT_EQ(b.installa(), std::nullopt);
    Opzioni o = b.opzioni();
    int rinomine = 0;
    o.file.sonda = [&](Operazione op, const fs::path&) {
        if (op == Operazione::rinomina && ++rinomine == 2)
            throw sistema::ErroreSistema(std::make_error_code(std::errc::permission_denied),
                                         "guasto piantato");
    };
    EXPECT_THROW(disinstalla(
                     b.copia.gioco(), [](const std::string&) {}, o),
                 sistema::ErroreSistema);
    EXPECT_EQ(b.stato("steam"), "tradotti");
    EXPECT_TRUE(avanzi(b.dati()).empty());
    ASSERT_EQ(b.disinstalla(), std::nullopt);
    EXPECT_EQ(b.stato("steam"), "originali");
}

}  // namespace
}  // namespace installer::prova
