// La finestra su Windows, sotto wine con un display virtuale (prove/con_xvfb_wine.sh),
// sul runtime WebView2 finto (prove/runtime_finto_win32.cpp): il programma di prova crea
// la finestra, fa sollevare alla pagina finta gli eventi che il runtime vero solleverebbe
// e racconta che cosa lo strato ha fatto.
#include <windows.h>

#include <cstdlib>
#include <iostream>
#include <optional>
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

// Una creazione che inciampa si riprova una volta con un ambiente nuovo; non quando il
// runtime dice che lo stato non è valido. Dopo, il guasto porta entrambi gli HRESULT.
TEST_F(RuntimeDichiarato, UnSecondoTentativoQuandoLaCreazioneInciampa) {
    const std::string pv = "120.0.2210.91";
    metti_file(libreria(dichiara(RadiceRegistro::utente_corrente, pv, "v"), pv),
               sistema::percorso_da_utf8(RUNTIME_FINTO));
    struct Caso {
        const char* modo;
        int stato;
        int ambienti;
        const char* nell_uscita;
        const char* hresult;  // dell'ultimo guasto
    };
    for (const Caso& c :
         {Caso{"rifiuta_una_volta", 0, 2, "\"ambienti_chiesti\":2", ""},
          Caso{"controllore_una_volta", 0, 2, "\"controllori_chiesti\":2", ""},
          Caso{"rifiuta", 1, 2,
               "GUASTO al secondo tentativo (il primo: il runtime WebView2 non parte: ",
               "(0x80070002)"},
          Caso{"stato_non_valido", 1, 1,
               "GUASTO il runtime WebView2 non parte: ", "(0x8007139F)"}}) {
        SCOPED_TRACE(c.modo);
        sistema::imposta_variabile_ambiente("FINTO_WEBVIEW2", c.modo);
        const auto esito = lancia({"finestra"});
        sistema::imposta_variabile_ambiente("FINTO_WEBVIEW2", std::nullopt);
        ASSERT_EQ(esito.stato, c.stato) << esito.uscita << esito.errore;
        EXPECT_NE(esito.uscita.find(c.nell_uscita), std::string::npos) << esito.uscita;
        if (c.stato == 0) {
            const json v = json::parse(esito.uscita);
            EXPECT_EQ(v["runtime"]["ambienti_chiesti"], c.ambienti);
            EXPECT_EQ(
                v["risposta_info"].get<std::string>().rfind("window.__ponte_ritorno(1, true", 0),
                0u);
        } else {
            EXPECT_NE(esito.uscita.find("AMBIENTI " + std::to_string(c.ambienti)),
                      std::string::npos)
                << esito.uscita;
            EXPECT_NE(esito.uscita.find(c.hresult), std::string::npos) << esito.uscita;
        }
    }
}

// Una finestra che resta vuota (il runtime parte ma la pagina non arriva, o arriva con un
// errore) si chiude da sé allo scadere dell'attesa, e lo dice; una pagina che arriva la
// tiene aperta oltre l'attesa.
TEST_F(RuntimeDichiarato, UnaFinestraVuotaSiChiudeAlloScadereDellAttesa) {
    const std::string pv = "120.0.2210.91";
    metti_file(libreria(dichiara(RadiceRegistro::utente_corrente, pv, "v"), pv),
               sistema::percorso_da_utf8(RUNTIME_FINTO));
    constexpr int ATTESA_MS = 1500;
    struct Caso {
        std::optional<std::string> carica;
        bool mancata;
    };
    for (const Caso& c : {Caso{"mai", true}, Caso{"fallisce", true}, Caso{std::nullopt, false}}) {
        SCOPED_TRACE(c.carica.value_or("normale"));
        sistema::imposta_variabile_ambiente("FINTO_WEBVIEW2_CARICA", c.carica);
        const auto esito = lancia({"attesa", std::to_string(ATTESA_MS)});
        sistema::imposta_variabile_ambiente("FINTO_WEBVIEW2_CARICA", std::nullopt);
        ASSERT_EQ(esito.stato, 0) << esito.uscita << esito.errore;
        EXPECT_NE(esito.uscita.find(c.mancata ? "MANCATA 1" : "MANCATA 0"), std::string::npos)
            << esito.uscita;
        const auto p = esito.uscita.find("DOPO ");
        ASSERT_NE(p, std::string::npos) << esito.uscita;
        const int dopo = std::stoi(esito.uscita.substr(p + 5));
        // Mai prima dell'attesa; la pagina arrivata resta fino alla chiusura (3 volte tanto).
        EXPECT_GE(dopo, c.mancata ? ATTESA_MS - 50 : 3 * ATTESA_MS - 50) << esito.uscita;
    }
}

TEST_F(RuntimeDichiarato, LaFinestraSulRuntimeFinto) {
    const std::string pv = "120.0.2210.91";
    metti_file(libreria(dichiara(RadiceRegistro::utente_corrente, pv, "v"), pv),
               sistema::percorso_da_utf8(RUNTIME_FINTO));
    const fs::path dati = cartella_ / "locale" / "scrivolante" / "prova" / "WebView2";
    const auto esito = lancia({"finestra", sistema::percorso_utf8(dati)});
    ASSERT_EQ(esito.stato, 0) << esito.uscita << esito.errore;
    const json v = json::parse(esito.uscita);
    const json& r = v["runtime"];

    // La cartella dei dati della vista web: quella chiesta, creata quando serve.
    EXPECT_TRUE(fs::is_directory(dati));
    EXPECT_TRUE(
        fs::equivalent(sistema::percorso_da_utf8(r["cartella_dati"].get<std::string>()), dati));

    // I copioni affidati prima che la pagina fosse caricata: girati dopo, tutti, in ordine.
    EXPECT_EQ(r["eseguiti_prima_del_caricamento"], 0);
    ASSERT_GE(r["eseguiti"].size(), 3u);
    EXPECT_EQ(r["eseguiti"][0], "window.primo = 1;");
    EXPECT_EQ(r["eseguiti"][1], "window.secondo = 2;");
    EXPECT_EQ(r["eseguiti"][2], "window.terzo = 3;");

    // Spostata, la vista web lo ha saputo; a un'altra scala la finestra ha preso il
    // rettangolo proposto e la vista ne riempie l'interno.
    EXPECT_GT(r["posizioni_notificate"], 0);
    const json& dopo = v["dopo_cambio_di_scala"];
    EXPECT_EQ(dopo["finestra"], json::array({100, 50, 1000, 1200}));
    EXPECT_EQ(r["limiti"], json::array({dopo["interno"][2], dopo["interno"][3]}));

    // La creazione: runtime installato, dati fuori dalla cartella del programma, pagina
    // data come testo dopo il ponte, strumenti di sviluppo e menu spenti, vista visibile
    // che riempie l'interno 660 × 760, sfondo della finestra; tutto sul filo della finestra.
    EXPECT_TRUE(v["aperta_dopo_crea"]);
    EXPECT_EQ(r["tipo_runtime"], 0);
    EXPECT_EQ(r["ambienti_chiesti"], 1);
    EXPECT_EQ(r["html"], "<!doctype html><p>pagina è</p>");
    EXPECT_EQ(r["navigazione_pagina_annullata"], false);
    const std::string ponte = r["copione_iniziale"];
    for (const char* pezzo : {"chrome.webview.postMessage", "\"ponte\"", "\"info\"", "\"lento\""})
        EXPECT_NE(ponte.find(pezzo), std::string::npos) << pezzo;
    EXPECT_EQ(r["impostazioni"]["strumenti"], false);
    EXPECT_EQ(r["impostazioni"]["menu"], false);
    EXPECT_EQ(r["impostazioni"]["messaggi"], true);
    EXPECT_EQ(r["visibile"], true);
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

// La misura a 96 e a 144 DPI (wine prende la scala da HKCU\Control Panel\Desktop,
// LogPixels): l'interno è la pagina in DIP portata ai DPI dello schermo, la finestra sta
// al centro dell'area di lavoro.
TEST_F(RuntimeDichiarato, LaMisuraSegueLaScalaDelloSchermo) {
    const std::string pv = "120.0.2210.91";
    metti_file(libreria(dichiara(RadiceRegistro::utente_corrente, pv, "v"), pv),
               sistema::percorso_da_utf8(RUNTIME_FINTO));
    const auto scala = [](DWORD dpi) {
        return RegSetKeyValueW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", L"LogPixels",
                               REG_DWORD, &dpi, sizeof dpi) == ERROR_SUCCESS;
    };
    json misure = json::object();
    for (DWORD dpi : {96u, 144u}) {
        SCOPED_TRACE(dpi);
        ASSERT_TRUE(scala(dpi));
        const auto esito = lancia({"finestra"});
        ASSERT_EQ(esito.stato, 0) << esito.uscita << esito.errore;
        const json m = json::parse(esito.uscita)["misura"];
        ASSERT_TRUE(m.is_object()) << esito.uscita;
        EXPECT_EQ(m["dpi"], dpi);
        const int larghezza = (660 * static_cast<int>(dpi) + 48) / 96;
        const int altezza = (760 * static_cast<int>(dpi) + 48) / 96;
        EXPECT_EQ(m["interno"], json::array({0, 0, larghezza, altezza}));
        // Al centro dell'area di lavoro (o accorciata a lei), entro un pixel.
        const json& f = m["finestra"];
        const json& a = m["area"];
        const int cx = f[0].get<int>() + f[2].get<int>() / 2,
                  ax = a[0].get<int>() + a[2].get<int>() / 2;
        const int cy = f[1].get<int>() + f[3].get<int>() / 2,
                  ay = a[1].get<int>() + a[3].get<int>() / 2;
        EXPECT_LE(std::abs(cx - ax), 1) << m.dump();
        EXPECT_LE(std::abs(cy - ay), 1) << m.dump();
        misure[std::to_string(dpi)] = m;
    }
    RegDeleteKeyValueW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", L"LogPixels");
    std::cout << "misure: " << misure.dump() << "\n";
}

}  // namespace
