// Prove sui file veri di un gioco pubblico fatto con Unity 2021.3.30f1, quando ci
// sono (cartella condivisa accanto al repository); altrimenti si saltano.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "piattaforma/asset/alberi_incorporati.h"
#include "piattaforma/asset/contenitore.h"
#include "piattaforma/base/errore.h"

namespace asset {
namespace {

namespace fs = std::filesystem;

const fs::path CARTELLA = fs::path(MARVOLEN_CONDIVISO) / "unity" / "reali" / "popping-mascots";
// These names are also the keys of the expected counts in the first test: a name added here
// without an entry there makes attesi.at throw.
const char* const FILE_VERI[] = {"globalgamemanagers", "globalgamemanagers.assets", "level0",
                                 "resources.assets", "sharedassets0.assets"};

// Stream buffer iterators take the raw bytes without skipping white space. A file that cannot be
// opened gives an empty result.
Byte leggi(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Byte(std::istreambuf_iterator<char>(in), {});
}

// Runs each TEST_P once for each name in FILE_VERI. A skip in SetUp also keeps the test body from
// running, so the bodies can count on the folder being there.
class FileVeri : public ::testing::TestWithParam<const char*> {
  protected:
    void SetUp() override {
        if (!fs::is_directory(CARTELLA)) GTEST_SKIP() << "manca " << CARTELLA;
    }
    fs::path percorso() const { return CARTELLA / GetParam(); }
};

TEST_P(FileVeri, OgniOggettoConAlberoIncorporatoSiLeggeESiRiscriveIdentico) {
    auto c = Contenitore::apri(percorso());
    std::map<std::string, int> letti;
    for (Oggetto& o : c->oggetti()) {
        // The data of a MonoBehaviour depends on its script class, so a tree chosen by class id
        // alone cannot describe it.
        if (o.class_id() == CLASSE_MONOBEHAVIOUR || !albero_incorporato(o.class_id())) continue;
        // A real copy, because byte_grezzi is asked again after the write and the old content is
        // needed for the comparison.
        const Byte prima(o.byte_grezzi().begin(), o.byte_grezzi().end());
        nlohmann::ordered_json albero;
        // The ordered JSON type keeps the fields in the order they were read, which lets the
        // writer match them by position.
        ASSERT_NO_THROW(albero = o.leggi_albero()) << o.contesto();
        o.scrivi_albero(albero);
        ASSERT_TRUE(std::ranges::equal(prima, o.byte_grezzi())) << o.contesto();
        ++letti[o.nome_tipo()];
    }
    // Quanti oggetti delle classi incorporate ha ogni file (contati a parte).
    const std::map<std::string, std::map<std::string, int>> attesi = {
        {"globalgamemanagers", {}},
        {"globalgamemanagers.assets", {{"MonoScript", 1441}}},
        {"level0", {{"GameObject", 24}, {"Transform", 20}, {"RectTransform", 4}}},
        {"resources.assets", {{"TextAsset", 2}, {"Font", 3}}},
        {"sharedassets0.assets", {{"Font", 3}}},
    };
    // Whole maps are compared, so a class too many fails just like a missing one: level0 must give
    // exactly 24 GameObject, 20 Transform and 4 RectTransform.
    EXPECT_EQ(letti, attesi.at(GetParam()));
}

TEST_P(FileVeri, IlSalvataggioDellaLibreriaTieneOggettiEMetadati) {
    const Byte originale = leggi(percorso());
    auto c = Contenitore::apri(percorso());
    const Byte salvato = c->salva();
    auto s = Contenitore::apri_byte(salvato, "salvato");

    // With equal counts, strictly rising ids and a lookup of each id in the original, no object
    // can be lost, doubled or invented.
    ASSERT_EQ(s->oggetti().size(), c->oggetti().size());
    std::int64_t ultimo = std::numeric_limits<std::int64_t>::min();
    std::int64_t fine = 0;
    for (const Oggetto& o : s->oggetti()) {
        EXPECT_GT(o.path_id(), ultimo);  // tabella e dati in ordine di path_id
        ultimo = o.path_id();
        EXPECT_EQ(o.inizio() % 8, 0);
        // Objects may leave a gap for alignment but must not overlap: each starts at or after the
        // end of the one before.
        EXPECT_GE(o.inizio(), fine);
        fine = o.inizio() + o.dimensione();
        // Looked up by path_id rather than by index, because saving may change the order of the
        // objects.
        const Oggetto* vecchio = c->oggetto(o.path_id());
        ASSERT_NE(vecchio, nullptr);
        EXPECT_EQ(o.indice_tipo(), vecchio->indice_tipo());
        EXPECT_TRUE(std::ranges::equal(o.byte_grezzi(), vecchio->byte_grezzi()));
    }
    // The last object ends exactly at the end of the file, with no padding after it.
    EXPECT_EQ(fine, static_cast<std::int64_t>(salvato.size()));
    EXPECT_EQ(s->intestazione().metadata_size, c->intestazione().metadata_size);
    // The data starts at the first multiple of 16 after the 48 header bytes and the metadata. With
    // 100 bytes of metadata: 48 + 100 + 15 = 163, 163 / 16 = 10, so 160.
    EXPECT_EQ(s->intestazione().data_offset, (48 + c->intestazione().metadata_size + 15) / 16 * 16);

    // I metadati sono gli stessi byte, a parte le voci della tabella, che sono le
    // stesse in un altro ordine (qui: lo stesso, perché le tabelle sono per path_id).
    const std::size_t fine_meta = 48 + c->intestazione().metadata_size;
    // Identical bytes are not required of globalgamemanagers.assets, where the table entries may
    // change place; its objects are still covered by the loop above.
    EXPECT_TRUE(std::equal(originale.begin() + 48, originale.begin() + static_cast<long>(fine_meta),
                           salvato.begin() + 48) ||
                fs::path(GetParam()) == "globalgamemanagers.assets");
    // Intestazione: cambiano solo file_size e data_offset.
    EXPECT_TRUE(std::equal(originale.begin(), originale.begin() + 24, salvato.begin()));
    // Together with the check before, this leaves out only bytes 24 to 39, the two fields that may
    // change.
    EXPECT_TRUE(std::equal(originale.begin() + 40, originale.begin() + 48, salvato.begin() + 40));
}

TEST_P(FileVeri, OgniClasseDelFileHaUnNome) {
    auto c = Contenitore::apri(percorso());
    for (const TipoSerializzato& t : c->metadati().tipi)
        EXPECT_TRUE(nome_tipo(t.class_id).has_value()) << t.class_id;
    EXPECT_EQ(c->metadati().versione_unity, "2021.3.30f1");
    // The files carry no type trees of their own, which is why reading them relies on the embedded
    // ones.
    EXPECT_FALSE(c->metadati().con_alberi);
}

// GoogleTest accepts only letters, digits and underscores in these names, so "resources.assets"
// becomes "resources_assets".
INSTANTIATE_TEST_SUITE_P(Popping, FileVeri, ::testing::ValuesIn(FILE_VERI),
                         [](const auto& parametro) {
                             std::string n = parametro.param;
                             std::replace(n.begin(), n.end(), '.', '_');
                             return n;
                         });

// Same skip rule as FileVeri, but without a parameter, for tests tied to one given file.
class GiocoVero : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!fs::is_directory(CARTELLA)) GTEST_SKIP() << "manca " << CARTELLA;
    }
};

TEST_F(GiocoVero, GliScriptDellaScenaSiRisolvonoNelFratello) {
    auto c = Contenitore::apri(CARTELLA / "level0");
    std::set<std::string> classi;
    int script = 0;
    for (const Oggetto& o : c->oggetti()) {
        if (o.class_id() != CLASSE_MONOBEHAVIOUR) continue;
        ++script;
        const TestaScript t = o.testa_script();
        ASSERT_TRUE(t.nome.has_value());
        const ClasseScript k = o.classe_script();
        EXPECT_FALSE(k.classe.empty());
        EXPECT_EQ(k.assembly.find(".dll"), std::string::npos);
        // The key joins assembly and full class name, as in "UnityEngine.UI::UnityEngine.UI.Text".
        // Being a set, it keeps a class used by several objects once.
        classi.insert(k.assembly + "::" + k.completa());
    }
    EXPECT_EQ(script, 24);
    // I quattro Text legacy dell'interfaccia.
    EXPECT_TRUE(classi.count("UnityEngine.UI::UnityEngine.UI.Text")) << classi.size();
    // L'esterno si apre una volta e resta nel contenitore.
    const auto& esterni = c->esterni();
    ASSERT_EQ(esterni.size(), 3u);
    EXPECT_EQ(nome_file(esterni[0].percorso), "globalgamemanagers.assets");
    // Compares addresses: a container opened a second time would have the same content but live
    // elsewhere.
    EXPECT_EQ(&c->esterno(1), &c->esterno(1));
}

TEST_F(GiocoVero, UnTextAssetDiceIlSuoNomeEIFontPortanoIlTrueType) {
    auto c = Contenitore::apri(CARTELLA / "resources.assets");
    int textasset = 0, font = 0;
    for (const Oggetto& o : c->oggetti()) {
        if (o.class_id() == CLASSE_TEXTASSET) {
            ++textasset;
            // The name obtained through nome_textasset must agree with the one from a full read of
            // the tree.
            EXPECT_EQ(o.nome_textasset(), o.leggi_albero()["m_Name"].get<std::string>());
        }
        if (o.nome_tipo() == "Font") {
            ++font;
            const auto albero = o.leggi_albero();
            // A font's bytes arrive as one binary value and not as a list of numbers, thanks to
            // the binario flag of the plan.
            ASSERT_TRUE(albero["m_FontData"].is_binary());
            const auto& ttf = albero["m_FontData"].get_binary();
            ASSERT_GE(ttf.size(), 4u);
            // Un TrueType comincia con 00 01 00 00 (o "true"/"OTTO").
            EXPECT_TRUE((ttf[0] == 0 && ttf[1] == 1) || ttf[0] == 't' || ttf[0] == 'O');
        }
    }
    EXPECT_EQ(textasset, 2);
    EXPECT_EQ(font, 3);
}

TEST_F(GiocoVero, AprireDaByteNonSegueGliEsterni) {
    auto c = Contenitore::apri_byte(leggi(CARTELLA / "level0"), "level0");
    for (const Oggetto& o : c->oggetti()) {
        if (o.class_id() != CLASSE_MONOBEHAVIOUR) continue;
        const TestaScript t = o.testa_script();
        // A file_id other than 0 means that the script lives in another file, so resolving it
        // needs an external.
        ASSERT_NE(t.script.file_id, 0);
        try {
            o.classe_script();
            FAIL() << "ha seguito un esterno senza cartella";
        } catch (const ErroreValore& e) {
            // The test depends on this piece of the message; rewording the error means changing it
            // here too.
            EXPECT_NE(std::string(e.what()).find("aperto da byte"), std::string::npos) << e.what();
        }
        break;
    }
}

}  // namespace
}  // namespace asset
