// Le risorse incorporate del player come esterni, e gli script mancanti.
#include "piattaforma/asset/esterni.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>

#include "piattaforma/asset/alberi_incorporati.h"
#include "piattaforma/asset/albero_oggetto.h"
#include "piattaforma/asset/contenitore.h"
#include "piattaforma/asset/costruttore.h"
#include "piattaforma/base/errore.h"

namespace asset {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

Byte scrivi_con(const char* classe, const ordered_json& v) {
    AlberoTipo albero(std::shared_ptr<void>(), albero_incorporato(classe));
    return scrivi_oggetto(*prepara_piano(albero), v, classe);
}

ordered_json puntatore(std::int32_t file, std::int64_t path) {
    return {{"m_FileID", file}, {"m_PathID", path}};
}

ordered_json monoscript(const std::string& classe) {
    ordered_json v = {{"m_Name", classe},
                      {"m_ExecutionOrder", 0},
                      {"m_PropertiesHash", ordered_json::object()},
                      {"m_ClassName", classe},
                      {"m_Namespace", "UnityEngine.Tilemaps"},
                      {"m_AssemblyName", "UnityEngine.TilemapModule.dll"}};
    for (int i = 0; i < 16; ++i) v["m_PropertiesHash"]["bytes[" + std::to_string(i) + "]"] = 0;
    return v;
}

ordered_json mono_comune(ordered_json script, const std::string& nome) {
    return {{"m_GameObject", puntatore(0, 0)},
            {"m_Enabled", 1},
            {"m_Script", std::move(script)},
            {"m_Name", nome}};
}

class Cartella {
  public:
    Cartella() {
        static std::atomic<int> contatore{0};
        percorso_ =
            fs::temp_directory_path() / ("asset-esterni-" + std::to_string(std::random_device{}()) +
                                         "-" + std::to_string(contatore++));
        fs::create_directories(percorso_);
    }
    ~Cartella() {
        std::error_code ec;
        fs::remove_all(percorso_, ec);
    }
    const fs::path& percorso() const { return percorso_; }
    void scrivi(const fs::path& relativo, const Byte& dati) const {
        fs::create_directories((percorso_ / relativo).parent_path());
        std::ofstream out(percorso_ / relativo, std::ios::binary);
        out.write(reinterpret_cast<const char*>(dati.data()),
                  static_cast<std::streamsize>(dati.size()));
    }

  private:
    fs::path percorso_;
};

std::string messaggio(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "<nessun errore>";
}

bool contiene(const std::string& testo, const std::string& parte) {
    return testo.find(parte) != std::string::npos;
}

TEST(Esterni, LeRisorseDelPlayerStannoInResourcesEGliAltriAccanto) {
    const fs::path c = "dati";
    const std::pair<const char*, fs::path> casi[] = {
        {"Library/unity default resources", c / "Resources" / "unity default resources"},
        {"Resources/unity_builtin_extra", c / "Resources" / "unity_builtin_extra"},
        {"Resources\\unity_builtin_extra", c / "Resources" / "unity_builtin_extra"},
        {"unity_builtin_extra", c / "Resources" / "unity_builtin_extra"},
        {"globalgamemanagers.assets", c / "globalgamemanagers.assets"},
        {"Library\\sharedassets0.assets", c / "sharedassets0.assets"},
        // Un nome simile non è una risorsa del player.
        {"Resources/unity_builtin_extra.resS", c / "unity_builtin_extra.resS"},
        {"Library/Unity Default Resources", c / "Unity Default Resources"},
        {"cartella/", fs::path()},
        {"Library/..", fs::path()},
    };
    for (const auto& [esterno, atteso] : casi)
        EXPECT_EQ(percorso_esterno(c, esterno), atteso) << esterno;
    EXPECT_TRUE(risorsa_del_player("Library/unity default resources"));
    EXPECT_FALSE(risorsa_del_player("globalgamemanagers.assets"));
}

// Una scena con tre esterni, come quelle vere, e uno script dei moduli del motore per
// ciascuna risorsa del player, più uno script mancante e uno del gioco.
struct Scena {
    Cartella cartella;
    fs::path percorso;
    Scena() {
        Costruttore scena;
        TipoSerializzato mb;
        mb.class_id = CLASSE_MONOBEHAVIOUR;
        const auto m = scena.aggiungi_tipo(mb);
        scena.aggiungi_esterno({"", {}, 0, "globalgamemanagers.assets"});
        scena.aggiungi_esterno({"", {}, 0, "Library/unity default resources"});
        scena.aggiungi_esterno({"", {}, 0, "Resources/unity_builtin_extra"});
        scena.aggiungi_oggetto(1, m,
                               scrivi_con("MonoBehaviour", mono_comune(puntatore(2, 7), "a")));
        scena.aggiungi_oggetto(2, m,
                               scrivi_con("MonoBehaviour", mono_comune(puntatore(3, 9), "b")));
        scena.aggiungi_oggetto(
            3, m, scrivi_con("MonoBehaviour", mono_comune(puntatore(0, 0), "mancante")));
        cartella.scrivi("level0", scena.salva());
        percorso = cartella.percorso() / "level0";
    }
    // Un file di risorse con il MonoScript `classe` al path_id `id`.
    void metti(const fs::path& relativo, std::int64_t id, const std::string& classe) const {
        Costruttore k;
        TipoSerializzato ms;
        ms.class_id = CLASSE_MONOSCRIPT;
        k.aggiungi_oggetto(id, k.aggiungi_tipo(ms), scrivi_con("MonoScript", monoscript(classe)));
        cartella.scrivi(relativo, k.salva());
    }
};

TEST(Esterni, UnoScriptInUnaRisorsaDelPlayerSiTrovaSoloInResources) {
    Scena s;
    // Assenti: il messaggio nomina il file e la cartella dove andava.
    {
        auto c = Contenitore::apri(s.percorso);
        const std::string m = messaggio([&] { c->oggetto(2)->classe_script(); });
        EXPECT_TRUE(contiene(m, "manca il file esterno 'unity_builtin_extra'")) << m;
        EXPECT_TRUE(contiene(m, (fs::absolute(s.cartella.percorso()) / "Resources").string())) << m;
    }
    // Un file con lo stesso nome accanto al contenitore non conta.
    s.metti("unity_builtin_extra", 9, "Sbagliato");
    s.metti("unity default resources", 7, "Sbagliato");
    {
        auto c = Contenitore::apri(s.percorso);
        EXPECT_TRUE(contiene(messaggio([&] { c->oggetto(1)->classe_script(); }),
                             "manca il file esterno 'unity default resources'"));
        EXPECT_TRUE(contiene(messaggio([&] { c->oggetto(2)->classe_script(); }),
                             "manca il file esterno 'unity_builtin_extra'"));
    }
    // Nella sottocartella Resources si trovano.
    s.metti("Resources/unity default resources", 7, "TileBase");
    s.metti("Resources/unity_builtin_extra", 9, "RuleTile");
    auto c = Contenitore::apri(s.percorso);
    EXPECT_EQ(c->oggetto(1)->classe_script().completa(), "UnityEngine.Tilemaps.TileBase");
    EXPECT_EQ(c->oggetto(2)->classe_script().assembly, "UnityEngine.TilemapModule");
    EXPECT_EQ(c->oggetto(2)->classe_script().classe, "RuleTile");
}

TEST(Esterni, UnoScriptMancanteSiLeggeConLaParteComune) {
    Scena s;
    auto c = Contenitore::apri(s.percorso);
    Oggetto& o = *c->oggetto(3);
    // Senza generatore: la parte comune basta.
    const ordered_json v = o.leggi_albero();
    EXPECT_EQ(v, mono_comune(puntatore(0, 0), "mancante"));
    const Byte prima(o.byte_grezzi().begin(), o.byte_grezzi().end());
    o.scrivi_albero(v);
    EXPECT_TRUE(std::ranges::equal(prima, o.byte_grezzi()));
    ordered_json w = v;
    w["m_Name"] = "rinominato";
    o.scrivi_albero(w);
    EXPECT_EQ(o.leggi_albero(), w);
    // La classe resta quella che non c'è.
    EXPECT_TRUE(contiene(messaggio([&] { o.classe_script(); }), "m_Script non è impostato"));

    // Byte oltre la parte comune: uno script mancante non ne ha, e non si indovinano.
    Byte lungo = prima;
    lungo.insert(lungo.end(), {1, 0, 0, 0});
    o.sostituisci_byte(lungo);
    EXPECT_THROW(o.leggi_albero(), ErroreFormato);
}

}  // namespace
}  // namespace asset
