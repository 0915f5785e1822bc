#include "tools/comune/comune.h"

#include <gtest/gtest.h>

#include <fstream>

#include "piattaforma/asset/alberi_incorporati.h"
#include "piattaforma/asset/albero_oggetto.h"
#include "piattaforma/asset/costruttore.h"
#include "piattaforma/asset/piano.h"
#include "piattaforma/prova/alberi.h"
#include "piattaforma/sistema/cartelle.h"
#include "piattaforma/sistema/file.h"
#include "piattaforma/sistema/percorso.h"

namespace {

namespace fs = std::filesystem;
using asset::NodoTipo;
using json = nlohmann::ordered_json;

using prova::tipo;

asset::Esterno esterno(const std::string& percorso) {
    asset::Esterno e;
    e.percorso = percorso;
    return e;
}

NodoTipo foglia(int livello, const char* tipo, const char* nome) {
    return {livello, tipo, nome, 0, {}};
}

// Un nodo "string" (livello 1) con un Array il cui elemento "data" è di tipo `elemento`.
NodoTipo stringa_di(const char* nome, const char* elemento) {
    NodoTipo s{1, "string", nome, 0, {}};
    NodoTipo a{2, "Array", "Array", asset::FLAG_ALLINEA, {}};
    a.figli = {foglia(3, "int", "size"), foglia(3, elemento, "data")};
    s.figli = {a};
    return s;
}

TEST(TipoCorretto, SoloUnaStringaConElementoNonCharDiventaVector) {
    EXPECT_EQ(comune::_tipo_corretto(stringa_di("x", "int")), "vector");
    EXPECT_EQ(comune::_tipo_corretto(stringa_di("x", "char")), "string");
    NodoTipo due_figli = stringa_di("x", "int");
    due_figli.figli.push_back(foglia(2, "int", "altro"));
    EXPECT_EQ(comune::_tipo_corretto(due_figli), "string");
    NodoTipo senza_data = stringa_di("x", "int");
    senza_data.figli[0].figli[1].nome = "dati";
    EXPECT_EQ(comune::_tipo_corretto(senza_data), "string");
    NodoTipo non_array = stringa_di("x", "int");
    non_array.figli[0].tipo = "vector";
    EXPECT_EQ(comune::_tipo_corretto(non_array), "string");
    EXPECT_EQ(comune::_tipo_corretto(foglia(0, "string", "vuota")), "string");
    EXPECT_EQ(comune::_tipo_corretto(foglia(1, "int", "n")), "int");
}

TEST(RicostruisciNodi, CorreggeDueListeENonToccaIlResto) {
    NodoTipo radice{0, "Classe", "Base", 0x8000, {}};
    radice.figli = {stringa_di("lista1", "SInt64"), stringa_di("nome", "char"),
                    stringa_di("lista2", "float"), foglia(1, "int", "n")};
    NodoTipo copia = radice;
    auto [nuovo, corretti] = comune::ricostruisci_nodi(radice);
    EXPECT_EQ(corretti, 2);
    EXPECT_EQ(radice, copia);  // l'originale non si tocca
    EXPECT_EQ(nuovo.figli[0].tipo, "vector");
    EXPECT_EQ(nuovo.figli[2].tipo, "vector");
    NodoTipo atteso = radice;
    atteso.figli[0].tipo = "vector";
    atteso.figli[2].tipo = "vector";
    EXPECT_EQ(nuovo, atteso);
}

class FonteContata : public asset::FonteAlberi {
  public:
    asset::AlberoTipo nodi(const std::string& assembly, const std::string& classe) override {
        ++chiamate;
        if (classe == "Ignota") return nullptr;
        NodoTipo r{0, classe, "Base", 0, {stringa_di(assembly.c_str(), "int")}};
        return std::make_shared<const NodoTipo>(r);
    }
    int chiamate = 0;
};

TEST(FonteInCache, OgniCoppiaArrivaUnaVoltaSolaAncheQuandoManca) {
    auto interna = std::make_shared<FonteContata>();
    comune::FonteInCache cache(interna);
    auto a = cache.nodi("A", "N.C");
    auto b = cache.nodi("A", "N.C");
    EXPECT_EQ(interna->chiamate, 1);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->figli[0].tipo, "vector");  // l'albero ricordato è quello corretto
    EXPECT_EQ(cache.nodi("A", "Ignota"), nullptr);
    EXPECT_EQ(cache.nodi("A", "Ignota"), nullptr);
    EXPECT_EQ(interna->chiamate, 2);
    cache.nodi("B", "N.C");
    EXPECT_EQ(interna->chiamate, 3);
}

TEST(NomeCompleto, ConESenzaSpazioDeiNomi) {
    EXPECT_EQ(comune::nome_completo("X", "Y", "Z"), "X::Y.Z");
    EXPECT_EQ(comune::nome_completo("X", "", "Z"), "X::Z");
}

// Una cartella temporanea tolta alla fine della prova.
class Cartella {
  public:
    Cartella() : p_(sistema::cartella_temporanea("comune-prova-")) {}
    ~Cartella() { sistema::rimuovi_albero(p_, {}); }
    const fs::path& p() const { return p_; }

  private:
    fs::path p_;
};

void scrivi(const fs::path& p, std::string_view testo) {
    sistema::scrivi_file_atomico(p, binario::byte_di(testo));
}

// Un contenitore minimo con un MonoBehaviour il cui script sta nel primo esterno
// (globalgamemanagers.assets) e, se `script_in_esterno` è falso, con l'oggetto 2
// che non ha nemmeno i byte della testa.
Byte contenitore_con_script() {
    asset::Costruttore c;
    std::int32_t mb = c.aggiungi_tipo(tipo(114, 0));
    c.aggiungi_esterno(esterno("globalgamemanagers.assets"));
    auto albero = std::shared_ptr<const NodoTipo>(std::shared_ptr<const NodoTipo>{},
                                                  asset::albero_incorporato("MonoBehaviour"));
    json v = {{"m_GameObject", {{"m_FileID", 0}, {"m_PathID", 0}}},
              {"m_Enabled", 1},
              {"m_Script", {{"m_FileID", 1}, {"m_PathID", 7}}},
              {"m_Name", "Etichetta"}};
    c.aggiungi_oggetto(1, mb, asset::scrivi_oggetto(*asset::prepara_piano(albero), v, "prova"));
    c.aggiungi_oggetto(2, mb, Byte{1, 2, 3});
    return c.salva();
}

TEST(FratelliMancanti, NellOrdineDato) {
    Cartella d;
    scrivi(d.p() / "sharedassets0.assets", "x");
    fs::create_directory(d.p() / "globalgamemanagers.assets");  // una cartella non è un file
    EXPECT_EQ(comune::fratelli_mancanti(d.p()),
              (std::vector<std::string>{"globalgamemanagers.assets"}));
    std::array<std::string_view, 2> nomi = {"b", "a"};
    EXPECT_EQ(comune::fratelli_mancanti(d.p(), nomi), (std::vector<std::string>{"b", "a"}));
}

TEST(ApriByte, UnNomeCheNonEQuelloVeroERifiutato) {
    Cartella d;
    try {
        comune::apri_byte(Byte{}, "resources.assets.it", d.p(), std::nullopt);
        FAIL();
    } catch (const ErroreValore& e) {
        EXPECT_STREQ(e.what(),
                     "il contenitore si chiama 'resources.assets.it': i riferimenti si risolvono "
                     "per nome, quindi deve chiamarsi come quello vero");
    }
}

TEST(ApriByte, UnFratelloMancanteERifiutatoPrimaDiFareAlcunche) {
    Cartella d;
    scrivi(d.p() / "sharedassets0.assets", "x");
    try {
        comune::apri_byte(Byte{}, "level0", d.p(), std::nullopt);
        FAIL();
    } catch (const ErroreValore& e) {
        EXPECT_EQ(std::string(e.what()),
                  "in " + sistema::percorso_utf8(d.p()) +
                      " mancano i fratelli globalgamemanagers.assets: senza, i MonoBehaviour non "
                      "trovano il proprio script e la libreria si mette a cercarli nella cartella "
                      "corrente ([P-014])");
    }
}

TEST(ApriByte, InMemoriaTrovaLoScriptNelFratelloVeroSenzaScrivereNiente) {
    Cartella d;
    // globalgamemanagers.assets con il MonoScript 7.
    asset::Costruttore g;
    std::int32_t ms = g.aggiungi_tipo(tipo(115));
    auto albero = std::shared_ptr<const NodoTipo>(std::shared_ptr<const NodoTipo>{},
                                                  asset::albero_incorporato("MonoScript"));
    json v = {{"m_Name", "Etichetta"},
              {"m_ExecutionOrder", 0},
              {"m_PropertiesHash", json::object()},
              {"m_ClassName", "TextMeshProUGUI"},
              {"m_Namespace", "TMPro"},
              {"m_AssemblyName", "Unity.TextMeshPro.dll"}};
    for (int i = 0; i < 16; ++i) v["m_PropertiesHash"]["bytes[" + std::to_string(i) + "]"] = 0;
    g.aggiungi_oggetto(7, ms, asset::scrivi_oggetto(*asset::prepara_piano(albero), v, "prova"));
    sistema::scrivi_file_atomico(d.p() / "globalgamemanagers.assets", g.salva());
    scrivi(d.p() / "sharedassets0.assets", "fratello");

    Byte dati = contenitore_con_script();
    const std::uint8_t* memoria = dati.data();
    auto aperto = comune::apri_byte(std::move(dati), "sharedassets0.assets", d.p(), std::nullopt);
    EXPECT_EQ(aperto->nome(), "sharedassets0.assets");
    EXPECT_EQ(aperto->byte_file().data(), memoria);
    EXPECT_EQ(comune::testa_monobehaviour(*aperto->oggetto(1)),
              (comune::TestaMonobehaviour{"Unity.TextMeshPro.dll", "TMPro", "TextMeshProUGUI",
                                          "Etichetta"}));
    auto rotto = comune::testa_monobehaviour(*aperto->oggetto(2));
    EXPECT_EQ(rotto.assembly, "<errore>");
    EXPECT_EQ(rotto.classe, "ErroreFormato");
    EXPECT_EQ(rotto.nome, "");

    // I byte tornano al chiamante senza copia, e nella cartella dei fratelli non si è
    // scritto niente: il fratello omonimo è ancora quello di prima.
    const Byte indietro = asset::Contenitore::rilascia_byte(std::move(aperto));
    EXPECT_EQ(indietro.data(), memoria);
    EXPECT_EQ(indietro, contenitore_con_script());
    EXPECT_EQ(sistema::leggi_file(d.p() / "sharedassets0.assets"), binario::byte_di("fratello"));
    EXPECT_EQ(std::distance(fs::directory_iterator(d.p()), fs::directory_iterator{}), 2);
}

// Ciò che la riapertura da un percorso rifiutava si rifiuta anche in memoria: byte che
// non sono un file serializzato (troncati, o con una tabella che punta fuori dal file)
// e un esterno che nella cartella dei fratelli non c'è.
TEST(ApriByte, InMemoriaRifiutaQuelloCheRifiutavaIlPercorso) {
    Cartella d;
    scrivi(d.p() / "sharedassets0.assets", "fratello");
    scrivi(d.p() / "globalgamemanagers.assets", "fratello");
    const Byte buono = contenitore_con_script();
    for (std::size_t corto : {std::size_t{0}, std::size_t{20}, buono.size() - 1}) {
        Byte troncato(buono.begin(), buono.begin() + static_cast<std::ptrdiff_t>(corto));
        EXPECT_THROW(comune::apri_byte(std::move(troncato), "level0", d.p(), std::nullopt),
                     ErroreFormato)
            << corto;
    }

    asset::Costruttore c;
    std::int32_t mb = c.aggiungi_tipo(tipo(114, 0));
    c.aggiungi_esterno(esterno("globalgamemanagers.assets"));
    c.aggiungi_esterno(esterno("library/unity default resources"));
    c.aggiungi_oggetto(1, mb, Byte(8, 0));
    auto aperto = comune::apri_byte(c.salva(), "level0", d.p(), std::nullopt);
    try {
        aperto->esterno(2);
        FAIL();
    } catch (const ErroreValore& e) {
        EXPECT_NE(std::string(e.what()).find("manca il file esterno 'unity default resources'"),
                  std::string::npos);
    }
}

TEST(TestaMonobehaviour, UnoScriptInUnFratelloIntrovabileNonSiRisolve) {
    Cartella d;
    sistema::scrivi_file_atomico(d.p() / "level0", contenitore_con_script());
    auto env = asset::Contenitore::apri(d.p() / "level0");
    auto t = comune::testa_monobehaviour(*env->oggetto(1));
    EXPECT_EQ(t.assembly, "<script irrisolto>");
    EXPECT_EQ(t.spazio_nomi, "");
    EXPECT_EQ(t.classe, "ErroreValore");
    EXPECT_EQ(t.nome, "Etichetta");
}

TEST(PulisciTemporanea, NullaOUnFileNonSonoCartelleDaTogliere) {
    Cartella d;
    EXPECT_EQ(comune::pulisci_temporanea(std::nullopt), std::nullopt);
    EXPECT_EQ(comune::pulisci_temporanea(d.p() / "non-esiste"), std::nullopt);
    scrivi(d.p() / "file", "x");
    EXPECT_EQ(comune::pulisci_temporanea(d.p() / "file"), std::nullopt);
    EXPECT_TRUE(fs::exists(d.p() / "file"));
}

TEST(CartellaDati, UnisceLaRadiceEMarvolenData) {
    EXPECT_EQ(comune::cartella_dati(fs::path("gioco")), fs::path("gioco") / "MARVOLEN_Data");
}

}  // namespace
