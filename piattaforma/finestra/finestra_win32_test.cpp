// Lo strato della finestra su Windows, sotto wine: la regola che trova il runtime
// WebView2 (con dichiarazioni finte nel registro), il verdetto sul motore e la finestra
// su un runtime finto (prove/runtime_finto_win32.cpp), che fa sollevare alla pagina
// gli eventi che il runtime vero solleverebbe.
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "piattaforma/finestra/runtime_webview2_win32.h"
#include "piattaforma/sistema/ambiente.h"
#include "piattaforma/sistema/cartelle.h"
#include "piattaforma/sistema/lancia_prova.h"
#include "piattaforma/sistema/percorso.h"
#include "piattaforma/sistema/registro_prova.h"

namespace {

namespace fs = std::filesystem;
namespace wv = finestra::webview2;
using nlohmann::json;
using sistema::RadiceRegistro;

TEST(VersioneWebView2, SoloQuattroNumeriDecimali) {
    EXPECT_EQ(wv::leggi_versione("120.0.2210.91"), (wv::Versione{120, 0, 2210, 91}));
    EXPECT_EQ(wv::leggi_versione("0.0.0.0"), (wv::Versione{0, 0, 0, 0}));
    EXPECT_EQ(wv::leggi_versione("999999999.1.2.3"), (wv::Versione{999999999, 1, 2, 3}));
    for (const char* cattiva :
         {"", "120", "120.0.2210", "120.0.2210.91.1", "120..2210.91", "120.0.2210.", ".0.2210.91",
          "120.0.2210.9a", "-1.0.0.0", "+1.0.0.0", " 1.0.0.0", "1.0.0.0 ", "1234567890.0.0.0",
          "120,0,2210,91"})
        EXPECT_EQ(wv::leggi_versione(cattiva), std::nullopt) << "'" << cattiva << "'";
}

// Un runtime dichiarato nel registro di questo prefisso di wine, con la sua cartella;
// tutto si toglie alla fine.
class RuntimeDichiarato : public ::testing::Test {
  protected:
    void SetUp() override {
        if (wv::trova_runtime())
            GTEST_SKIP() << "qui c'è un runtime WebView2 vero: la prova non lo tocca";
        cartella_ = sistema::cartella_temporanea("webview2_prova");
    }
    void TearDown() override {
        for (auto radice : {RadiceRegistro::utente_corrente, RadiceRegistro::macchina_locale})
            for (const char* v : {"pv", "location"})
                sistema::prova::togli_registro(radice, wv::CHIAVE_CLIENT, v);
        std::error_code ec;
        if (!cartella_.empty()) fs::remove_all(cartella_, ec);
    }

    // Dichiara la versione `pv` sotto `radice`, con la cartella `nome` della prova.
    fs::path dichiara(RadiceRegistro radice, const std::string& pv, const std::string& nome) {
        const fs::path posizione = cartella_ / nome;
        fs::create_directories(posizione);
        sistema::prova::scrivi_registro(radice, wv::CHIAVE_CLIENT, "pv", pv);
        sistema::prova::scrivi_registro(radice, wv::CHIAVE_CLIENT, "location",
                                        sistema::percorso_utf8(posizione));
        return posizione;
    }
    // Il percorso dove la regola cerca la libreria della versione `pv`.
    static fs::path libreria(const fs::path& posizione, const std::string& pv) {
        return posizione / sistema::percorso_da_utf8(pv) / "EBWebView" / "x64" /
               "EmbeddedBrowserWebView.dll";
    }
    static void metti_file(const fs::path& dove, const fs::path& da = {}) {
        fs::create_directories(dove.parent_path());
        if (da.empty()) {
            std::ofstream(dove) << "non una libreria";
        } else {
            fs::copy_file(da, dove, fs::copy_options::overwrite_existing);
        }
    }
    // Lancia il programma di prova e dà la sua uscita.
    sistema::prova::Esito lancia(const std::vector<std::string>& argomenti) {
        return sistema::prova::esegui_con(FINESTRA_PROVA, argomenti, cartella_ / "errore.txt");
    }

    fs::path cartella_;
};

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

TEST_F(RuntimeDichiarato, UnAmbienteRifiutatoEUnGuastoDiCrea) {
    const std::string pv = "120.0.2210.91";
    metti_file(libreria(dichiara(RadiceRegistro::utente_corrente, pv, "v"), pv),
               sistema::percorso_da_utf8(RUNTIME_FINTO));
    sistema::imposta_variabile_ambiente("FINTO_WEBVIEW2", "rifiuta");
    const auto esito = lancia({"finestra"});
    sistema::imposta_variabile_ambiente("FINTO_WEBVIEW2", std::nullopt);
    EXPECT_EQ(esito.stato, 1);
    EXPECT_EQ(esito.uscita.rfind("GUASTO il runtime WebView2 non parte: ", 0), 0u) << esito.uscita;
}

TEST_F(RuntimeDichiarato, LaFinestraSulRuntimeFinto) {
    const std::string pv = "120.0.2210.91";
    metti_file(libreria(dichiara(RadiceRegistro::utente_corrente, pv, "v"), pv),
               sistema::percorso_da_utf8(RUNTIME_FINTO));
    const auto esito = lancia({"finestra"});
    ASSERT_EQ(esito.stato, 0) << esito.uscita << esito.errore;
    const json v = json::parse(esito.uscita);
    const json& r = v["runtime"];

    // La creazione: runtime installato, dati fuori dalla cartella del programma, pagina
    // data come testo dopo il ponte, strumenti di sviluppo e menu spenti, vista visibile
    // che riempie l'interno 660 × 760, sfondo della finestra; tutto sul filo della finestra.
    EXPECT_TRUE(v["aperta_dopo_crea"]);
    EXPECT_EQ(r["tipo_runtime"], 0);
    EXPECT_NE(r["cartella_dati"].get<std::string>().find("finestra_prova.WebView2"),
              std::string::npos);
    EXPECT_EQ(r["html"], "<!doctype html><p>pagina è</p>");
    EXPECT_EQ(r["navigazione_pagina_annullata"], false);
    const std::string ponte = r["copione_iniziale"];
    for (const char* pezzo : {"chrome.webview.postMessage", "\"ponte\"", "\"info\"", "\"lento\""})
        EXPECT_NE(ponte.find(pezzo), std::string::npos) << pezzo;
    EXPECT_EQ(r["impostazioni"]["strumenti"], false);
    EXPECT_EQ(r["impostazioni"]["menu"], false);
    EXPECT_EQ(r["impostazioni"]["messaggi"], true);
    EXPECT_EQ(r["visibile"], true);
    EXPECT_EQ(r["limiti"], json::array({660, 760}));
    EXPECT_EQ(r["sfondo"], json::array({255, 0x0d, 0x09, 0x17}));
    EXPECT_FALSE(r.contains("filo_sbagliato"));

    // Navigazioni: tutte annullate dopo la pagina; i soli collegamenti http(s) cliccati
    // dalla persona vanno al browser. Finestre nuove: tutte gestite (cioè rifiutate).
    EXPECT_EQ(v["navigazioni_annullate"], json::array({1, 1, 1, 1, 1, 1, 1}));
    EXPECT_EQ(v["finestre_nuove_gestite"], json::array({1, 1}));
    EXPECT_EQ(v["aperti"], json::array({"https://esempio.it/pagina?a=1", "HTTPS://Esempio.it/",
                                        "https://altro.it/"}));

    // Il ponte: ogni chiamata su un filo che non è quello della finestra; la risposta
    // risolve la Promise con il valore (non ASCII scappato) o la rifiuta con il testo.
    EXPECT_FALSE(v["chiamata_sul_filo_finestra"]);
    EXPECT_EQ(v["chiamate"],
              json::array({"info []", "esegui [\"installa\"]", "rotto []", "lento []"}));
    EXPECT_EQ(v["risposta_info"],
              R"(window.__ponte_ritorno(1, true, "{\"gioco\": \"\u00e8\", \"n\": 1}");)");
    EXPECT_EQ(v["risposta_esegui"],
              R"(window.__ponte_ritorno(2, false, "rifiutata: <b>no</b> \"qui\"");)");
    EXPECT_NE(v["risposta_rotto"].get<std::string>().find("(3, true, "), std::string::npos);
    EXPECT_NE(v["risposta_malformata"].get<std::string>().find("(4, false, "), std::string::npos);
    EXPECT_TRUE(v["script_da_altro_filo"]);
    EXPECT_EQ(v["copione_da_altro_filo"], "window.daAltroFilo = 'è';");

    // La chiusura: il ciclo ritorna solo a chiamata lunga finita; poi nulla è aperto.
    EXPECT_TRUE(v["lento_finito_quando_il_ciclo_ritorna"]);
    EXPECT_FALSE(v["aperta_dopo_ciclo"]);
    EXPECT_FALSE(v["script_dopo_chiusura"]);
    EXPECT_TRUE(r["chiuso"]);
}

}  // namespace
