// Lo strato della finestra su Windows, sotto wine: la regola che trova il runtime
// WebView2 (con dichiarazioni finte nel registro) e il verdetto sul motore. La finestra
// stessa si prova in prove/finestra_finta_win32_test.cpp, con un display.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "piattaforma/finestra/prove/runtime_dichiarato_win32.h"
#include "piattaforma/finestra/runtime_webview2.h"
#include "piattaforma/sistema/ambiente.h"
#include "piattaforma/sistema/percorso.h"

namespace {

namespace fs = std::filesystem;
namespace wv = finestra::webview2;
using finestra::prova::RuntimeDichiarato;
using nlohmann::json;
using sistema::RadiceRegistro;

TEST_F(RuntimeDichiarato, ContaSoloUnaVersioneValidaConLaSuaLibreria) {
    struct Caso {
        std::string pv;
        bool con_libreria;
        bool trovato;
    };
    for (const Caso& c : std::vector<Caso>{{"120.0.2210.91", true, true},
                                           {"120.0.2210.91", false, false},
                                           {"86.0.616.0", true, true},
                                           {"85.0.564.70", true, false},
                                           {"0.0.0.0", true, false},
                                           {"", true, false},
                                           {"120.0.beta.1", true, false}}) {
        SCOPED_TRACE("pv '" + c.pv + "'" + (c.con_libreria ? " con" : " senza") + " libreria");
        const fs::path posizione = dichiara(RadiceRegistro::utente_corrente, c.pv, "caso");
        const fs::path dll = libreria(posizione, c.pv.empty() ? "vuota" : c.pv);
        if (c.con_libreria) metti_file(dll);
        const auto r = wv::trova_runtime();
        ASSERT_EQ(r.has_value(), c.trovato);
        if (r) {
            EXPECT_EQ(r->versione, c.pv);
            EXPECT_TRUE(fs::equivalent(r->libreria, dll));
        }
        fs::remove_all(posizione);
    }
}

// Ogni forma in cui il runtime si dichiara su una macchina vera, nel registro di questo
// prefisso di wine: la regola lo trova e dà la libreria giusta.
TEST_F(RuntimeDichiarato, OgniFormaDiDichiarazione) {
    const std::string pv = "120.0.2210.91";
    struct Caso {
        const char* nome;
        std::function<fs::path()> prepara;  // dà la cartella del runtime che deve vincere
        const char* nell_origine;
    };
    const auto clients = [&](RadiceRegistro r, const std::string& v, const std::string& nome) {
        const fs::path posizione = dichiara(r, v, nome);
        metti_file(libreria(posizione, v));
        return posizione / v;
    };
    const std::vector<Caso> casi{
        {"per la macchina", [&] { return clients(RadiceRegistro::macchina_locale, pv, "m"); },
         "HKLM"},
        {"per il solo utente", [&] { return clients(RadiceRegistro::utente_corrente, pv, "u"); },
         "HKCU"},
        {"solo ClientState",
         [&] {
             const fs::path c = dichiara_stato(RadiceRegistro::macchina_locale, pv, "s");
             metti_file(wv::libreria_in(c));
             return c;
         },
         "ClientState"},
        {"0.0.0.0 per la macchina accanto all'utente",
         [&] {
             metti_file(
                 libreria(dichiara(RadiceRegistro::macchina_locale, "0.0.0.0", "m0"), "0.0.0.0"));
             return clients(RadiceRegistro::utente_corrente, pv, "u");
         },
         "HKCU"},
        {"la variabile d'ambiente su tutto",
         [&] {
             clients(RadiceRegistro::macchina_locale, "130.0.2849.80", "m");
             const fs::path fisso = cartella_ / "fisso";
             metti_file(wv::libreria_in(fisso));
             sistema::imposta_variabile_ambiente(wv::VARIABILE_SOSTITUTO,
                                                 sistema::percorso_utf8(fisso));
             return fisso;
         },
         "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"},
        {"la cartella nota sotto LOCALAPPDATA",
         [&] {
             const fs::path c =
                 cartella_ / "locale" / "Microsoft" / "EdgeWebView" / "Application" / pv;
             metti_file(wv::libreria_in(c));
             fs::create_directories(c.parent_path() / "SetupMetrics");  // non una versione
             sistema::imposta_variabile_ambiente("LOCALAPPDATA",
                                                 sistema::percorso_utf8(cartella_ / "locale"));
             return c;
         },
         "%LOCALAPPDATA%"},
    };
    const auto locale = sistema::variabile_ambiente("LOCALAPPDATA");
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.nome);
        const fs::path attesa = c.prepara();
        const auto r = wv::trova_runtime();
        togli_dichiarazioni();
        sistema::imposta_variabile_ambiente("LOCALAPPDATA", locale);
        ASSERT_TRUE(r.has_value());
        EXPECT_TRUE(fs::equivalent(r->libreria, wv::libreria_in(attesa))) << r->libreria;
        EXPECT_NE(r->origine.find(c.nell_origine), std::string::npos) << r->origine;
        EXPECT_FALSE(wv::trova_runtime()) << "la prova ha lasciato una dichiarazione";
    }
}

TEST_F(RuntimeDichiarato, FraMacchinaEUtenteVinceLaVersionePiuAlta) {
    const fs::path macchina = dichiara(RadiceRegistro::macchina_locale, "110.0.1587.50", "m");
    metti_file(libreria(macchina, "110.0.1587.50"));
    const fs::path utente = dichiara(RadiceRegistro::utente_corrente, "120.0.2210.91", "u");
    metti_file(libreria(utente, "120.0.2210.91"));
    ASSERT_TRUE(wv::trova_runtime());
    EXPECT_EQ(wv::trova_runtime()->versione, "120.0.2210.91");
    // La libreria dell'utente sparisce: resta quella della macchina.
    fs::remove_all(utente);
    ASSERT_TRUE(wv::trova_runtime());
    EXPECT_EQ(wv::trova_runtime()->versione, "110.0.1587.50");
}

TEST_F(RuntimeDichiarato, IlVerdettoDelloStrato) {
    struct Caso {
        const char* nome;
        const char* libreria;  // nullptr: nessuna; "": un file che non è una libreria
        bool caricato;
        const char* renderer;
        const char* nel_guasto;
    };
    const std::string pv = "120.0.2210.91";
    for (const Caso& c : {Caso{"nessun runtime", nullptr, true, "", ""},
                          Caso{"libreria rotta", "", false, "", "EmbeddedBrowserWebView.dll"},
                          Caso{"runtime finto", RUNTIME_FINTO, true, "edgechromium", ""}}) {
        SCOPED_TRACE(c.nome);
        if (c.libreria) {
            const fs::path posizione = dichiara(RadiceRegistro::utente_corrente, pv, "v");
            metti_file(libreria(posizione, pv),
                       *c.libreria ? sistema::percorso_da_utf8(c.libreria) : fs::path());
        }
        const auto esito = lancia({"motore"});
        ASSERT_EQ(esito.stato, 0) << esito.uscita << esito.errore;
        const json v = json::parse(esito.uscita);
        EXPECT_EQ(v["caricato"], c.caricato);
        EXPECT_EQ(v["renderer"], c.renderer);
        const std::string guasto = v["guasto"];
        if (*c.nel_guasto) {
            EXPECT_NE(guasto.find(c.nel_guasto), std::string::npos) << guasto;
            EXPECT_NE(guasto.find(pv), std::string::npos) << guasto;
        } else {
            EXPECT_EQ(guasto, "");
        }
    }
}

}  // namespace
