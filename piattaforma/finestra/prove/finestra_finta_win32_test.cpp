// La finestra su Windows, sotto wine con un display virtuale (prove/con_xvfb_wine.sh),
// sul runtime WebView2 finto (prove/runtime_finto_win32.cpp): il programma di prova crea
// la finestra, fa sollevare alla pagina finta gli eventi che il runtime vero solleverebbe
// e racconta che cosa lo strato ha fatto.
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "piattaforma/finestra/prove/runtime_dichiarato_win32.h"
#include "piattaforma/sistema/ambiente.h"
#include "piattaforma/sistema/percorso.h"

namespace {

namespace fs = std::filesystem;
using finestra::prova::RuntimeDichiarato;
using nlohmann::json;
using sistema::RadiceRegistro;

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

    // Il dialogo della cartella da un altro filo: annullato, nessuna cartella; a finestra
    // chiusa non si apre e lo dice.
    EXPECT_EQ(v["cartella_annullata"], json::array());
    EXPECT_EQ(v["cartella_dopo_chiusura"], "nessuna finestra aperta per il dialogo della cartella");

    // La chiusura: il ciclo ritorna solo a chiamata lunga finita; poi nulla è aperto.
    EXPECT_TRUE(v["lento_finito_quando_il_ciclo_ritorna"]);
    EXPECT_FALSE(v["aperta_dopo_ciclo"]);
    EXPECT_FALSE(v["script_dopo_chiusura"]);
    EXPECT_TRUE(r["chiuso"]);
}

}  // namespace
