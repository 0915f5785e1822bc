// Solo per le prove dello strato della finestra su Windows: un runtime WebView2
// dichiarato nel registro del prefisso di wine, con la sua cartella, e il programma di
// prova (prove/finestra_prova_win32.cpp) lanciato in un processo proprio. Tutto ciò che
// la prova mette si toglie alla fine.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "piattaforma/finestra/runtime_webview2.h"
#include "piattaforma/sistema/ambiente.h"
#include "piattaforma/sistema/cartelle.h"
#include "piattaforma/sistema/lancia_prova.h"
#include "piattaforma/sistema/percorso.h"
#include "piattaforma/sistema/registro_prova.h"

namespace finestra::prova {

namespace fs = std::filesystem;
namespace wv = finestra::webview2;
using sistema::RadiceRegistro;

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
        togli_dichiarazioni();
        std::error_code ec;
        if (!cartella_.empty()) fs::remove_all(cartella_, ec);
    }

    // Toglie dal registro e dall'ambiente ogni dichiarazione che la prova può aver messo.
    static void togli_dichiarazioni() {
        for (auto radice : {RadiceRegistro::utente_corrente, RadiceRegistro::macchina_locale}) {
            for (const char* v : {"pv", "location"})
                sistema::prova::togli_registro(radice, wv::CHIAVE_CLIENT, v);
            for (const char* v : {"pv", "EBWebView"})
                sistema::prova::togli_registro(radice, wv::CHIAVE_STATO_CLIENT, v);
        }
        sistema::imposta_variabile_ambiente(wv::VARIABILE_SOSTITUTO, std::nullopt);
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
    // Dichiara in ClientState (EBWebView) la cartella `nome`\`versione` della prova.
    fs::path dichiara_stato(RadiceRegistro radice, const std::string& versione,
                            const std::string& nome) {
        const fs::path cartella = cartella_ / nome / sistema::percorso_da_utf8(versione);
        fs::create_directories(cartella);
        sistema::prova::scrivi_registro(radice, wv::CHIAVE_STATO_CLIENT, "EBWebView",
                                        sistema::percorso_utf8(cartella));
        return cartella;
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

}  // namespace finestra::prova
