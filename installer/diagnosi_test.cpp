#include "installer/diagnosi.h"

#include <gtest/gtest.h>

#include "fucina/prova_fucina.h"
#include "installer/pacchetto.h"
#include "installer/prova_pacchetto.h"
#include "piattaforma/impronta/impronta.h"
#include "piattaforma/sistema/cartelle.h"
#include "piattaforma/sistema/file.h"

namespace {

namespace fs = std::filesystem;
using fucina::Edizione;
using fucina::prova::CopiaProva;
using nlohmann::ordered_json;

const std::string H_ABC = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

void scrivi(const fs::path& p, const std::string& t) { sistema::scrivi_file_atomico(p, binario::byte_di(t)); }

TEST(Impronte, ShaDiUnFileDaPiuPezziEDiUnoNoto) {
    const fs::path d = sistema::cartella_temporanea("diagnosi-");
    scrivi(d / "abc", "abc");
    EXPECT_EQ(installer::sha(d / "abc"), H_ABC);
    // Più di un pezzo da 1 MiB, e non un multiplo.
    Byte grande(3 * (1u << 20) + 17);
    for (std::size_t i = 0; i < grande.size(); ++i) grande[i] = static_cast<std::uint8_t>(i * 31 + i / 7);
    sistema::scrivi_file_atomico(d / "grande", grande);
    EXPECT_EQ(installer::sha(d / "grande"), impronta::sha256(grande));
    EXPECT_THROW(installer::sha(d / "manca"), std::system_error);
    sistema::rimuovi_albero(d, {});
}

// Un insieme di impronte di prova: ogni contenitore con il testo dato.
ordered_json insieme(const std::string& a, const std::string& b, const std::string& c) {
    return {{"sharedassets0.assets", a}, {"level0", b}, {"resources.assets", c}};
}

TEST(Riconosci, LeRegoleDelleDuePassate) {
    const ordered_json tre = insieme("1", "2", "3");
    struct Caso {
        const char* nome;
        ordered_json tabella;
        installer::Riconoscimento atteso;
    };
    const std::vector<Caso> casi = {
        {"originali di B e tradotti di A: vince l'originale",
         {{"A", {{"originale", insieme("x", "y", "z")}, {"patch", tre}}},
          {"B", {{"originale", tre}, {"patch", insieme("x", "y", "z")}}}},
         {"B", "originale"}},
        {"due edizioni con gli stessi originali: la prima in ordine di punti di codice",
         {{"b", {{"originale", tre}}}, {"B", {{"originale", tre}}}, {"a", {{"originale", tre}}}},
         {"B", "originale"}},
        {"tradotta", {{"z", {{"originale", insieme("1", "2", "x")}, {"patch", tre}}}}, {"z", "tradotta"}},
        {"due su tre della patch: sconosciuta",
         {{"A", {{"originale", insieme("x", "y", "z")}, {"patch", insieme("1", "2", "x")}}}},
         {std::nullopt, "sconosciuta"}},
        {"un nome che manca dalla mappa non combacia",
         {{"A", {{"originale", {{"sharedassets0.assets", "1"}, {"level0", "2"}}}}}},
         {std::nullopt, "sconosciuta"}},
        {"forme sbagliate non fanno fallire",
         {{"A", 3}, {"B", {{"originale", "x"}}}, {"C", {{"patch", ordered_json::array()}}}},
         {std::nullopt, "sconosciuta"}},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(c.nome);
        EXPECT_EQ(installer::riconosci(tre, c.tabella), c.atteso);
    }
    const ordered_json una = {{"A", {{"originale", tre}}}};
    EXPECT_EQ(installer::riconosci(std::nullopt, una).stato, "sconosciuta");
    EXPECT_EQ(installer::riconosci(ordered_json::object(), una).stato, "sconosciuta");
    EXPECT_EQ(installer::riconosci(tre, ordered_json::array()).stato, "sconosciuta");
}

TEST(Marcatore, QualeValoreContaComePresente) {
    for (const auto& v : {ordered_json(), ordered_json::object(), ordered_json::array(), ordered_json(false),
                          ordered_json(0), ordered_json(0.0), ordered_json(""), ordered_json(0u)})
        EXPECT_FALSE(installer::marcatore_presente(v)) << v.dump();
    for (const auto& v : {ordered_json{{"schema", 2}}, ordered_json::array({0}), ordered_json(true),
                          ordered_json(-1), ordered_json("x"), installer::marcatore_illeggibile()})
        EXPECT_TRUE(installer::marcatore_presente(v)) << v.dump();
}

TEST(Marcatore, FileIlleggibiliECartelle) {
    const fs::path d = sistema::cartella_temporanea("diagnosi-");
    const fs::path m = d / "_it_traduzione.json";
    EXPECT_EQ(installer::leggi_marcatore(d), std::nullopt);
    const ordered_json illeggibile = {{"versione", "?"}, {"illeggibile", true}};
    EXPECT_EQ(installer::marcatore_illeggibile().dump(), illeggibile.dump());
    struct Caso {
        const char* nome;
        Byte byte;
        ordered_json atteso;
    };
    const std::vector<Caso> casi = {
        {"vuoto", {}, illeggibile},
        {"non UTF-8", binario::byte_di("{\"a\": \"\xff\"}"), illeggibile},
        {"JSON rotto", binario::byte_di("{\"schema\": 2,"), illeggibile},
        {"elenco vuoto: si legge com'e'", binario::byte_di("[]"), ordered_json::array()},
        {"CR LF e non ASCII", binario::byte_di("{\r\n \"edizione_nome\": \"Città\"\r\n}"),
         ordered_json{{"edizione_nome", "Città"}}},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(c.nome);
        sistema::scrivi_file_atomico(m, c.byte);
        EXPECT_EQ(installer::leggi_marcatore(d), std::optional<ordered_json>(c.atteso));
    }
    // Una cartella con il nome del marcatore non è un marcatore.
    sistema::rimuovi_file(m);
    fs::create_directory(m);
    EXPECT_EQ(installer::leggi_marcatore(d), std::nullopt);
    sistema::rimuovi_albero(d, {});
}

TEST(NomeEdizione, NomeORipiego) {
    const ordered_json c = {{"edizioni", {{"steam", {{"nome", "Steam"}}}, {"vuota", ordered_json::object()},
                                          {"", {{"nome", "Senza nome"}}}}}};
    EXPECT_EQ(installer::nome_edizione(c, "steam"), "Steam");
    EXPECT_EQ(installer::nome_edizione(c, "vuota"), "edizione non riconosciuta");
    EXPECT_EQ(installer::nome_edizione(c, "epic"), "edizione non riconosciuta");
    // Nulla si cerca come il testo vuoto.
    EXPECT_EQ(installer::nome_edizione(c, std::nullopt), "Senza nome");
    const ordered_json senza = {{"edizioni", {{"steam", {{"nome", "Steam"}}}}}};
    for (const auto& id : {std::optional<std::string>(), std::optional<std::string>("")})
        EXPECT_EQ(installer::nome_edizione(senza, id), "edizione non riconosciuta");
    EXPECT_EQ(installer::nome_edizione(ordered_json::array(), "steam"), "edizione non riconosciuta");
}

// Le diagnosi sul gioco forgiato, con il pacchetto che gli corrisponde.
class Diagnosi : public ::testing::TestWithParam<Edizione> {
  protected:
    std::string id() const { return GetParam() == Edizione::steam ? "steam" : "epic"; }
    ordered_json pacchetto_ = installer::prova::pacchetto_prova();
    CopiaProva copia_ = CopiaProva::nuova(GetParam());
};

TEST_P(Diagnosi, CopiaIntattaETradotta) {
    auto d = installer::diagnosi(copia_.dati(), pacchetto_);
    const auto& ed = pacchetto_["edizioni"][id()];
    EXPECT_EQ(d["impronte"], ed["originale"]);
    EXPECT_EQ(d["edizione"], id());
    EXPECT_EQ(d["stato"], "originale");
    EXPECT_TRUE(d["marcatore"].is_null());
    EXPECT_EQ(d["backup"], ordered_json::array());
    EXPECT_TRUE(d["impronte_backup"].is_null());
    std::vector<std::string> membri;
    for (const auto& [k, v] : d.items()) membri.push_back(k);
    EXPECT_EQ(membri, (std::vector<std::string>{"impronte", "edizione", "stato", "marcatore", "backup",
                                                "impronte_backup"}));

    installer::prova::traduci_segnaposto(copia_.dati());
    d = installer::diagnosi(copia_.dati(), pacchetto_);
    EXPECT_EQ(d["impronte"], ed["patch"]);
    EXPECT_EQ(d["edizione"], id());
    EXPECT_EQ(d["stato"], "tradotta");
}

TEST_P(Diagnosi, UnContenitoreManca) {
    sistema::rimuovi_file(copia_.contenitore("level0"));
    const auto d = installer::diagnosi(copia_.dati(), pacchetto_);
    EXPECT_TRUE(d["impronte"].is_null());
    EXPECT_TRUE(d["edizione"].is_null());
    EXPECT_EQ(d["stato"], "sconosciuta");
}

TEST_P(Diagnosi, CopieDiSicurezzaInParteEPoiTutte) {
    const auto& ed = pacchetto_["edizioni"][id()];
    for (const char* n : {"resources.assets", "sharedassets0.assets"})
        sistema::copia_con_metadati(copia_.contenitore(n), copia_.contenitore(std::string(n) + ".en.bak"));
    auto d = installer::diagnosi(copia_.dati(), pacchetto_);
    EXPECT_EQ(d["backup"], ordered_json::array({"sharedassets0.assets", "resources.assets"}));
    EXPECT_TRUE(d["impronte_backup"].is_null());
    sistema::copia_con_metadati(copia_.contenitore("level0"), copia_.contenitore("level0.en.bak"));
    installer::prova::traduci_segnaposto(copia_.dati());
    d = installer::diagnosi(copia_.dati(), pacchetto_);
    EXPECT_EQ(d["backup"], ordered_json::array({"sharedassets0.assets", "level0", "resources.assets"}));
    EXPECT_EQ(d["impronte_backup"], ed["originale"]);
    EXPECT_EQ(d["stato"], "tradotta");
}

TEST_P(Diagnosi, MarcatoreRottoOPresente) {
    scrivi(copia_.dati() / "_it_traduzione.json", "{rotto");
    auto d = installer::diagnosi(copia_.dati(), pacchetto_);
    EXPECT_EQ(d["marcatore"], installer::marcatore_illeggibile());
    EXPECT_TRUE(installer::marcatore_presente(d["marcatore"]));
    scrivi(copia_.dati() / "_it_traduzione.json", "{}");
    d = installer::diagnosi(copia_.dati(), pacchetto_);
    EXPECT_FALSE(installer::marcatore_presente(d["marcatore"]));
}

INSTANTIATE_TEST_SUITE_P(Edizioni, Diagnosi, ::testing::Values(Edizione::steam, Edizione::epic),
                         [](const auto& caso) { return std::string(fucina::nome_edizione(caso.param)); });

}  // namespace
