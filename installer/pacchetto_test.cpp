#include "installer/pacchetto.h"

#include <gtest/gtest.h>

#include <regex>

#include "installer/diagnosi.h"
#include "installer/prova_pacchetto.h"
#include "piattaforma/sistema/ambiente.h"
#include "piattaforma/sistema/cartelle.h"
#include "piattaforma/sistema/file.h"
#include "piattaforma/sistema/fine_riga.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

TEST(Pacchetto, SoloIlNumeroDueEUnoSchemaValido) {
    const std::vector<std::pair<std::string, bool>> casi = {
        {R"({"schema": 2})", true},       {R"({"schema": 2.0})", true},  {R"({"schema": "2"})", false},
        {R"({"schema": 3})", false},      {R"({"schema": true})", false}, {R"({"versione": 1})", false},
        {R"({"schema": null})", false},   {R"([2])", false},              {R"(2)", false},
        {R"({"schema": -2})", false},
    };
    for (const auto& [testo_json, atteso] : casi)
        EXPECT_EQ(installer::schema_valido(ordered_json::parse(testo_json)), atteso) << testo_json;
}

// La cartella delle risorse fissata per una prova e poi rimessa com'era.
class Risorse : public ::testing::Test {
  protected:
    void SetUp() override { installer::imposta_cartella_risorse(cartella_); }
    void TearDown() override {
        installer::imposta_cartella_risorse(std::nullopt);
        sistema::rimuovi_albero(cartella_, {});
    }
    fs::path cartella_ = sistema::cartella_temporanea("risorse-");
};

TEST_F(Risorse, IlPacchettoSiLeggeOgniVoltaDallaCartellaDelleRisorse) {
    EXPECT_EQ(installer::risorsa("traduzione.json"), cartella_ / "traduzione.json");
    EXPECT_THROW(installer::carico(), std::system_error);  // manca: un guasto del sistema
    const auto pacchetto = installer::prova::pacchetto_prova();
    installer::prova::scrivi_pacchetto(cartella_, pacchetto);
    EXPECT_EQ(installer::carico(), pacchetto);
    // Nulla si tiene fra le chiamate.
    sistema::scrivi_file_atomico(cartella_ / "traduzione.json", binario::byte_di(R"({"schema": "2"})"));
    EXPECT_FALSE(installer::schema_valido(installer::carico()));
}

TEST_F(Risorse, UnPacchettoNonUtf8ONonJsonEUnErroreDiFormato) {
    for (const std::string& rotto : {std::string("{\"schema\": 2"), std::string("{\"a\": \"\xc3\x28\"}"),
                                    std::string("")}) {
        sistema::scrivi_file_atomico(cartella_ / "traduzione.json", binario::byte_di(rotto));
        EXPECT_THROW(installer::carico(), ErroreFormato) << rotto;
    }
}

TEST(Pacchetto, SenzaCartellaFissataLeRisorseStannoAccantoAllEseguibile) {
    EXPECT_EQ(installer::risorsa("gui.json"), sistema::cartella_programma() / "gui.json");
}

// Un pacchetto con un'edizione dal nome accentato.
ordered_json pacchetto_piccolo() {
    return ordered_json::parse(R"({"schema": 2, "versione": "1.2", "gioco": "MARVOLEN", "voci": 6207,
        "edizioni": {"gog": {"nome": "Edizione però «GOG»", "originale": {}, "patch": {}}}})");
}

ordered_json impronte(char c) {
    return {{"resources.assets", std::string(64, c)},  // in disordine: il marcatore rimette l'ordine
            {"sharedassets0.assets", std::string(64, static_cast<char>(c + 1))},
            {"level0", std::string(64, static_cast<char>(c + 2))}};
}

TEST(Marcatore, MembriInOrdineNomeAccentatoEdEdizioneSconosciuta) {
    const auto m = installer::componi_marcatore(pacchetto_piccolo(), "gog", impronte('a'), impronte('d'),
                                                "2026-01-02 03:04");
    std::vector<std::string> membri;
    for (const auto& [k, v] : m.items()) membri.push_back(k);
    EXPECT_EQ(membri, (std::vector<std::string>{"schema", "versione", "gioco", "edizione", "edizione_nome",
                                                "quando", "file", "copie_di_sicurezza", "impronte_originale",
                                                "impronte_patch", "voci"}));
    EXPECT_EQ(m["edizione_nome"], "Edizione però «GOG»");
    EXPECT_EQ(m["copie_di_sicurezza"],
              ordered_json::array({"sharedassets0.assets.en.bak", "level0.en.bak", "resources.assets.en.bak"}));
    EXPECT_EQ(m["impronte_originale"].begin().key(), "sharedassets0.assets");
    EXPECT_EQ(m["voci"], 6207);

    const auto s = installer::componi_marcatore(pacchetto_piccolo(), std::nullopt, impronte('a'),
                                                impronte('d'), "2026-01-02 03:04");
    EXPECT_EQ(s["edizione"], "sconosciuta");
    EXPECT_EQ(s["edizione_nome"], "edizione non riconosciuta");
    EXPECT_EQ(s["impronte_originale"].size(), 3u);
    EXPECT_EQ(s["impronte_patch"].size(), 3u);

    ordered_json due = impronte('a');
    due.erase("level0");
    EXPECT_THROW(installer::componi_marcatore(pacchetto_piccolo(), "gog", due, impronte('d'), "x"),
                 ErroreValore);
}

TEST(Marcatore, TestoRientratoDiUnoSpazioConIFiniRigaDellaPiattaforma) {
    const std::string n(sistema::FINE_RIGA);
    const ordered_json m = {{"schema", 2}, {"edizione_nome", "però"}, {"file", {"a", "b"}}, {"vuoto", {}}};
    EXPECT_EQ(installer::testo_marcatore(m), "{" + n + " \"schema\": 2," + n + " \"edizione_nome\": \"però\"," + n +
                                                 " \"file\": [" + n + "  \"a\"," + n + "  \"b\"" + n + " ]," + n +
                                                 " \"vuoto\": null" + n + "}");
}

TEST(Marcatore, SiScriveESiRilegge) {
    const fs::path d = sistema::cartella_temporanea("marcatore-");
    const auto m = installer::componi_marcatore(pacchetto_piccolo(), "gog", impronte('a'), impronte('d'),
                                                installer::quando_adesso());
    EXPECT_TRUE(std::regex_match(m["quando"].get<std::string>(), std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d)")));
    installer::scrivi_marcatore(d, m);
    const Byte scritti = sistema::leggi_file(d / "_it_traduzione.json");
    EXPECT_EQ(binario::testo_di(scritti), installer::testo_marcatore(m));
    EXPECT_EQ(installer::leggi_marcatore(d), std::optional<ordered_json>(m));
    sistema::rimuovi_albero(d, {});
}

}  // namespace
