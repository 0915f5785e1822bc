// Oggetti di script scritti byte per byte come li scrive Unity 2021.3, letti con gli
// alberi generati: la lettura consuma esattamente i byte e riscrivere l'albero
// intatto ridà gli stessi byte.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>

#include "piattaforma/asset/alberi_incorporati.h"
#include "piattaforma/asset/albero_oggetto.h"
#include "piattaforma/asset/contenitore.h"
#include "piattaforma/asset/costruttore.h"
#include "piattaforma/base/binario.h"
#include "piattaforma/generatore/generatore.h"

namespace generatore {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

const fs::path GIOCO = MARVOLEN_GIOCO_PROVA;

// Lo scrittore di un oggetto, con l'allineamento contato dal suo inizio.
struct Oggetto {
    binario::Scrittore s;
    void allinea() { s.allinea(4); }
    void booleano(bool v) {
        s.u8(v ? 1 : 0);
        allinea();
    }
    void puntatore(std::int32_t file, std::int64_t path) {
        s.i32_le(file);
        s.i64_le(path);
    }
    void stringa(std::string_view t) {
        s.i32_le(static_cast<std::int32_t>(t.size()));
        s.byte(VistaByte(reinterpret_cast<const std::uint8_t*>(t.data()), t.size()));
        allinea();
    }
    void comune(std::int64_t script, std::string_view nome) {
        puntatore(0, 0);
        booleano(true);  // m_Enabled
        puntatore(1, script);
        stringa(nome);
    }
};

Byte monoscript(const std::string& classe, const std::string& spazio) {
    ordered_json v = {{"m_Name", classe},
                      {"m_ExecutionOrder", 0},
                      {"m_PropertiesHash", ordered_json::object()},
                      {"m_ClassName", classe},
                      {"m_Namespace", spazio},
                      {"m_AssemblyName", "Assembly-CSharp.dll"}};
    for (int i = 0; i < 16; ++i) v["m_PropertiesHash"]["bytes[" + std::to_string(i) + "]"] = 0;
    asset::AlberoTipo albero(std::shared_ptr<void>(), asset::albero_incorporato("MonoScript"));
    return asset::scrivi_oggetto(*asset::prepara_piano(albero), v, classe);
}

void scrivi(const fs::path& p, const Byte& dati) {
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(dati.data()),
              static_cast<std::streamsize>(dati.size()));
}

// Una cartella con globalgamemanagers.assets (i MonoScript) e level0 (gli oggetti).
class Scena {
  public:
    Scena() {
        static std::atomic<int> n{0};
        cartella_ = fs::temp_directory_path() /
                    ("generatore-lettura-" + std::to_string(std::random_device{}()) + "-" +
                     std::to_string(n++));
        fs::create_directories(cartella_);
    }
    ~Scena() {
        std::error_code ec;
        fs::remove_all(cartella_, ec);
    }
    // Lo script `classe` al path_id `script` e un suo oggetto al path_id 1.
    std::unique_ptr<asset::Contenitore> apri(const std::string& classe, std::int64_t script,
                                             const Byte& oggetto) const {
        asset::Costruttore g;
        asset::TipoSerializzato ms;
        ms.class_id = asset::CLASSE_MONOSCRIPT;
        g.aggiungi_oggetto(script, g.aggiungi_tipo(ms), monoscript(classe, "Marvolen"));
        scrivi(cartella_ / "globalgamemanagers.assets", g.salva());
        asset::Costruttore k;
        asset::TipoSerializzato mb;
        mb.class_id = asset::CLASSE_MONOBEHAVIOUR;
        k.aggiungi_esterno({"", {}, 0, "globalgamemanagers.assets"});
        k.aggiungi_oggetto(1, k.aggiungi_tipo(mb), oggetto);
        scrivi(cartella_ / "level0", k.salva());
        auto c = asset::Contenitore::apri(cartella_ / "level0");
        auto gen = std::make_shared<Generatore>("2021.3.30f1");
        gen->carica_gioco(GIOCO);
        c->collega_generatore(gen);
        return c;
    }

  private:
    fs::path cartella_;
};

TEST(Lettura, ParametriConBasiGenericheConsumanoTuttoERiscrivonoUguale) {
    Oggetto o;
    o.comune(5, "effetto");
    o.booleano(true);  // active
    // soglia: ParametroMinFloat
    o.booleano(true);
    o.s.f32_le(0.5f);
    o.s.f32_le(0.25f);
    // modo: ParametroModo
    o.booleano(false);
    o.s.i32_le(1);
    // trama: ParametroDi<Texture>
    o.booleano(true);
    o.puntatore(2, 42);
    // centro: ParametroDi<Vector2>
    o.booleano(false);
    o.s.f32_le(1.5f);
    o.s.f32_le(-2.0f);
    // limitato: ParametroLimitatoFloat
    o.booleano(true);
    o.s.f32_le(3.0f);
    o.s.f32_le(0.0f);
    o.s.f32_le(10.0f);
    // intero: ParametroInt
    o.booleano(false);
    o.s.i32_le(-7);
    // intervallo: Intervallo<Rarita>, un enum di un byte
    o.booleano(true);
    o.s.u8(2);
    o.allinea();
    o.s.u8(1);
    o.allinea();
    // coppie: ParametroLista<Coppia<Vector2>>
    o.booleano(true);
    o.s.i32_le(1);
    o.stringa("k");
    o.s.f32_le(3.0f);
    o.s.f32_le(4.0f);
    // annidati: List<ParametroDi<Coppia<int>>>
    o.s.i32_le(2);
    for (int i = 0; i < 2; ++i) {
        o.booleano(i == 0);
        o.stringa(i == 0 ? "uno" : "");
        o.s.i32_le(i + 100);
    }
    // soglia2: la base senza [Serializable] conta, min (NonSerialized) no
    o.booleano(true);
    o.s.f32_le(0.75f);
    // trama2
    o.booleano(false);
    o.puntatore(0, 0);
    o.s.i32_le(2);
    const Byte byte = o.s.dati();

    Scena scena;
    auto c = scena.apri("Effetto", 5, byte);
    asset::Oggetto& effetto = *c->oggetto(1);
    const ordered_json v = effetto.leggi_albero();
    EXPECT_EQ(v["soglia"],
              (ordered_json{{"m_OverrideState", true}, {"m_Value", 0.5}, {"min", 0.25}}));
    EXPECT_EQ(v["modo"]["m_Value"], 1);
    EXPECT_EQ(v["trama"]["m_Value"], (ordered_json{{"m_FileID", 2}, {"m_PathID", 42}}));
    EXPECT_EQ(v["centro"]["m_Value"], (ordered_json{{"x", 1.5}, {"y", -2.0}}));
    EXPECT_EQ(v["limitato"]["max"], 10.0);
    EXPECT_EQ(v["intero"]["m_Value"], -7);
    EXPECT_EQ(v["intervallo"]["massimo"], 1);
    EXPECT_EQ(v["coppie"]["m_Value"][0]["valore"]["y"], 4.0);
    EXPECT_EQ(v["annidati"][1]["m_Value"]["valore"], 101);
    EXPECT_EQ(v["soglia2"], (ordered_json{{"m_OverrideState", true}, {"m_Value", 0.75}}));
    EXPECT_EQ(v["trama2"]["dimension"], 2);

    effetto.scrivi_albero(v);
    EXPECT_TRUE(std::ranges::equal(effetto.byte_grezzi(), byte));

    // Un byte in meno o in più: la lettura non si accontenta.
    Byte corto(byte.begin(), byte.end() - 4);
    effetto.sostituisci_byte(corto);
    EXPECT_THROW(effetto.leggi_albero(), ErroreFormato);
    Byte lungo = byte;
    lungo.insert(lungo.end(), 4, 0);
    effetto.sostituisci_byte(lungo);
    EXPECT_THROW(effetto.leggi_albero(), ErroreFormato);
}

TEST(Lettura, BaseGenericaNellaCatenaDelloScript) {
    Oggetto o;
    o.comune(8, "componente");
    o.puntatore(1, 3);
    o.stringa("etichetta");
    const Byte byte = o.s.dati();
    Scena scena;
    auto c = scena.apri("ComponenteTramaNominata", 8, byte);
    asset::Oggetto& x = *c->oggetto(1);
    const ordered_json v = x.leggi_albero();
    EXPECT_EQ(v["impostazione"], (ordered_json{{"m_FileID", 1}, {"m_PathID", 3}}));
    EXPECT_EQ(v["etichetta"], "etichetta");
    x.scrivi_albero(v);
    EXPECT_TRUE(std::ranges::equal(x.byte_grezzi(), byte));
}

}  // namespace
}  // namespace generatore
