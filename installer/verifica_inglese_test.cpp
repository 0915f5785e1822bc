#include "installer/verifica_inglese.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "fucina/prova_fucina.h"
#include "installer/prova_pacchetto.h"
#include "piattaforma/asset/contenitore.h"
#include "piattaforma/asset/costruttore.h"
#include "piattaforma/impronta/impronta.h"
#include "piattaforma/sistema/cartelle.h"
#include "piattaforma/sistema/file.h"
#include "tools/csvmap/csvmap.h"
#include "tools/serializzato/serializzato.h"
#include "tools/textasset/textasset.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

std::string sha_testo(const std::string& t) { return impronta::sha256(binario::byte_di(t)); }

// Il record atteso di un testo inglese, come lo scrive il pacchetto.
ordered_json record_di(const std::string& testo_en) {
    ordered_json voci = ordered_json::object();
    for (const auto& v : csvmap::analizza(testo_en)) voci[v.chiave] = impronta::corta(sha_testo(v.testo));
    return {{"impronta", sha_testo(testo_en)}, {"voci", voci}};
}

// Una cartella temporanea con uno sharedassets0.assets fatto di TextAsset (nome, byte),
// nell'ordine dato, più un oggetto che non è un TextAsset.
class Contenitore : public ::testing::Test {
  protected:
    void TearDown() override { sistema::rimuovi_albero(cartella_, {}); }
    fs::path scrivi(const std::vector<std::pair<std::string, Byte>>& testi) {
        asset::Costruttore k;
        asset::TipoSerializzato t;
        t.class_id = asset::CLASSE_TEXTASSET;
        const auto ta = k.aggiungi_tipo(t);
        t.class_id = 1;
        const auto go = k.aggiungi_tipo(t);
        std::int64_t id = 1;
        k.aggiungi_oggetto(id++, go, Byte{1, 2, 3, 4});
        for (const auto& [nome, byte] : testi) k.aggiungi_oggetto(id++, ta, textasset::scrivi(nome, byte));
        const fs::path p = cartella_ / "sharedassets0.assets";
        sistema::scrivi_file_atomico(p, k.salva(nullptr, asset::Costruttore::come_i_giochi()));
        return p;
    }
    fs::path cartella_ = sistema::cartella_temporanea("verifica-");
};

const std::string COMUNE = "Key1;\"One\"\nKey2;\"Two\"\nKey10;\"Ten\"\nKey3;\"Three\"\nKey4;\"Four\"";
const std::string MENU = "m1;\"Menu\"\nm2;\"Quit\"";

TEST_F(Contenitore, UnaCopiaUgualeAllAttesoPassaEContaFileEVoci) {
    const auto p = scrivi({{"EnglishTextMap_Common", binario::byte_di(COMUNE)},
                           {"EnglishTextMap_Menu", binario::byte_di(MENU)},
                           // Un TextAsset che l'atteso non nomina non si legge, qualunque cosa tenga.
                           {"Leggimi", Byte{0xff, 0xfe, 0x00}}});
    const ordered_json atteso = {{"EnglishTextMap_Menu", record_di(MENU)},
                                 {"EnglishTextMap_Common", record_di(COMUNE)}};
    const auto r = installer::confronta_inglese(p, atteso);
    EXPECT_EQ(r.dump(), R"({"file_confrontati":2,"voci_confrontate":7,"mancanti":[],"diversi":[]})");
    EXPECT_TRUE(installer::racconta_inglese(r).empty());
}

TEST_F(Contenitore, SpiegaVociCambiateSpariteENuove) {
    struct Caso {
        const char* nome;
        std::string copia;
        std::vector<std::string> righe;
    };
    const std::vector<Caso> casi = {
        {"stesse voci in altro ordine e con CR LF", "Key2;\"Two\"\r\nKey1;\"One\"\r\nKey10;\"Ten\"\r\nKey3;\"Three\"\r\nKey4;\"Four\"",
         {"  EnglishTextMap_Common: il file e' diverso ma nessuna voce lo e': cambia l'ordine o la forma"}},
        {"quattro cambiate: Key10 prima di Key2", "Key1;\"1\"\nKey2;\"2\"\nKey10;\"10\"\nKey3;\"3\"\nKey4;\"Four\"",
         {"  EnglishTextMap_Common: 4 voci con l'inglese riscritto (Key1, Key10, Key2)"}},
        {"una cambiata, una sparita, una nuova", "Key1;\"One!\"\nKey2;\"Two\"\nKey10;\"Ten\"\nKey3;\"Three\"\nKey5;\"Five\"",
         {"  EnglishTextMap_Common: 1 voci con l'inglese riscritto (Key1); 1 voci sparite (Key4); "
          "1 voci nuove (Key5)"}},
        {"una chiave ripetuta vale per l'ultima", COMUNE + "\nKey1;\"Uno\"",
         {"  EnglishTextMap_Common: 1 voci con l'inglese riscritto (Key1)"}},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(c.nome);
        const auto p = scrivi({{"EnglishTextMap_Common", binario::byte_di(c.copia)}});
        const auto r = installer::confronta_inglese(p, {{"EnglishTextMap_Common", record_di(COMUNE)}});
        EXPECT_EQ(r["file_confrontati"], 1);
        EXPECT_EQ(r["voci_confrontate"], 5);
        ASSERT_EQ(r["diversi"].size(), 1u);
        EXPECT_EQ(installer::racconta_inglese(r), c.righe);
    }
}

TEST_F(Contenitore, IFileMancantiONonUtf8SiElencanoSoloICinquePrimi) {
    // Sette attesi mancano (uno c'è ma non è UTF-8: le sue voci non si contano).
    const auto p = scrivi({{"EnglishTextMap_Menu", binario::byte_di(MENU)},
                           {"EnglishTextMap_G", Byte{'k', ';', 0xc3, 0x28}}});
    ordered_json atteso = {{"EnglishTextMap_Menu", record_di(MENU)}};
    for (const char* n : {"EnglishTextMap_G", "EnglishTextMap_F", "EnglishTextMap_E", "EnglishTextMap_D",
                          "EnglishTextMap_C", "EnglishTextMap_B", "EnglishTextMap_A"})
        atteso[n] = record_di("k;\"v\"");
    const auto r = installer::confronta_inglese(p, atteso);
    EXPECT_EQ(r["file_confrontati"], 1);
    EXPECT_EQ(r["voci_confrontate"], 2);
    EXPECT_EQ(r["mancanti"].size(), 7u);
    EXPECT_EQ(installer::racconta_inglese(r),
              std::vector<std::string>{"  non trovo questi file di testo: EnglishTextMap_A, "
                                       "EnglishTextMap_B, EnglishTextMap_C, EnglishTextMap_D, "
                                       "EnglishTextMap_E"});
}

TEST_F(Contenitore, UnTestoRipetutoValePerLUltimo) {
    const auto p = scrivi({{"EnglishTextMap_Menu", binario::byte_di("m1;\"Vecchio\"")},
                           {"EnglishTextMap_Menu", binario::byte_di(MENU)}});
    const auto r = installer::confronta_inglese(p, {{"EnglishTextMap_Menu", record_di(MENU)}});
    EXPECT_TRUE(r["diversi"].empty());
    EXPECT_TRUE(r["mancanti"].empty());
}

TEST_F(Contenitore, UnTestoCheIlLettoreTextMapRifiutaFermaIlConfronto) {
    const auto p = scrivi({{"EnglishTextMap_Menu", binario::byte_di("m1;\"Menu\"\nsenza punto e virgola")}});
    EXPECT_THROW(installer::confronta_inglese(p, {{"EnglishTextMap_Menu", record_di(MENU)}}), ErroreValore);
}

TEST_F(Contenitore, UnAttesoDiFormaSbagliataEUnErroreDiValore) {
    const auto p = scrivi({{"EnglishTextMap_Menu", binario::byte_di(MENU)}});
    for (const ordered_json& atteso :
         {ordered_json::array(), ordered_json{{"EnglishTextMap_Menu", 3}},
          ordered_json{{"EnglishTextMap_Menu", {{"impronta", "x"}, {"voci", {{"m1", 7}}}}}}})
        EXPECT_THROW(installer::confronta_inglese(p, atteso), ErroreValore) << atteso.dump();
}

TEST(VerificaInglese, UnContenitoreCheNonSiLeggeFaFallireLaChiamata) {
    const fs::path cartella = sistema::cartella_temporanea("verifica-");
    sistema::scrivi_file_atomico(cartella / "sharedassets0.assets", binario::byte_di("non un contenitore"));
    EXPECT_ANY_THROW(installer::confronta_inglese(cartella / "sharedassets0.assets", ordered_json::object()));
    EXPECT_ANY_THROW(installer::confronta_inglese(cartella / "manca.assets", ordered_json::object()));
    sistema::rimuovi_albero(cartella, {});
}

// Il gioco forgiato: un solo pacchetto per le due edizioni (contenitori diversi, stesso
// inglese), e una voce cambiata davvero nel contenitore della copia.
TEST(VerificaInglese, LeDueEdizioniForgiatePassanoConUnSoloPacchetto) {
    const auto pacchetto = installer::prova::pacchetto_prova();
    std::int64_t voci = 0;
    for (const auto& [nome, r] : pacchetto["catalogo_en"].items()) voci += static_cast<std::int64_t>(r["voci"].size());
    for (auto e : {fucina::Edizione::steam, fucina::Edizione::epic}) {
        SCOPED_TRACE(std::string(fucina::nome_edizione(e)));
        const auto copia = fucina::prova::CopiaProva::nuova(e);
        const auto r = installer::confronta_inglese(copia.contenitore("sharedassets0.assets"),
                                                    pacchetto["catalogo_en"]);
        EXPECT_EQ(r["file_confrontati"], pacchetto["catalogo_en"].size());
        EXPECT_EQ(r["voci_confrontate"], voci);
        EXPECT_TRUE(r["mancanti"].empty());
        EXPECT_TRUE(r["diversi"].empty());
    }
    EXPECT_EQ(pacchetto["catalogo_en"].size(), 16u);
}

TEST(VerificaInglese, UnaVoceCambiataNelGiocoForgiatoSiRacconta) {
    const auto pacchetto = installer::prova::pacchetto_prova();
    const auto copia = fucina::prova::CopiaProva::nuova(fucina::Edizione::epic);
    const fs::path p = copia.contenitore("sharedassets0.assets");
    const std::string nome = pacchetto["catalogo_en"].begin().key();
    std::string chiave;
    {
        const Byte dati = sistema::leggi_file(p);
        auto c = asset::Contenitore::apri_vista(dati, "sharedassets0.assets");
        for (auto& o : c->oggetti()) {
            if (o.class_id() != asset::CLASSE_TEXTASSET) continue;
            auto r = textasset::leggi(o.byte_grezzi());
            if (r.nome != nome) continue;
            auto voci = csvmap::analizza(binario::testo_di(r.contenuto));
            chiave = voci.front().chiave;
            voci.front().testo += " (patched by the publisher)";
            o.sostituisci_byte(textasset::scrivi(r.nome, binario::byte_di(csvmap::componi(voci)), r.coda));
        }
        ASSERT_FALSE(chiave.empty());
        const Byte nuovi = serializzato::salva_come_originale(*c, dati);
        c.reset();
        sistema::scrivi_file_atomico(p, nuovi);
    }
    const auto r = installer::confronta_inglese(p, pacchetto["catalogo_en"]);
    EXPECT_EQ(installer::racconta_inglese(r),
              std::vector<std::string>{"  " + nome + ": 1 voci con l'inglese riscritto (" + chiave + ")"});
}

}  // namespace
