#include "gui_host/registro.h"

#include <gtest/gtest.h>

#include <regex>

#include "gui_host/azioni.h"
#include "gui_host/prove/supporto.h"
#include "piattaforma/base/errore.h"
#include "piattaforma/sistema/ambiente.h"
#include "piattaforma/sistema/fine_riga.h"
#include "piattaforma/sistema/percorso.h"
#include "piattaforma/testo/testo.h"

namespace gui_host {
namespace {

namespace fs = std::filesystem;
using prova::Ambiente;
using prova::FinestraFinta;

TEST(Sicuro, NomiDiOgniAlfabetoDiventanoUnNomeDiCartella) {
    const struct {
        const char* nome;
        const char* slug;
    } casi[] = {
        {"MARVOLEN: Director's Cut", "marvolen-director-s-cut"},
        {"A - B", "a---b"},
        {"Città_Vecchia  2", "città_vecchia-2"},
        {"ΩΜΈΓΑ ⅻ", "ωμέγα-ⅻ"},
        {"日本語のゲーム!", "日本語のゲーム"},
        {"", "installer"},
        {"!!! ... ???", "installer"},
        {"a\xff"
         "b",
         "a-b"},
    };
    for (const auto& c : casi) EXPECT_EQ(_sicuro(c.nome), c.slug) << c.nome;
}

class Registro : public Ambiente {};

TEST_F(Registro, LaCartellaVieneDaSvCollateraliODaLocalappdataEDalloSlug) {
    const std::string sv = sistema::percorso_utf8(cartella / "registro");
    EXPECT_EQ(percorso_registro(), cartella / "registro" / "installer.log");

    sistema::imposta_variabile_ambiente("SV_COLLATERALI", std::string());
    const auto locale = sistema::variabile_ambiente("LOCALAPPDATA");
    sistema::imposta_variabile_ambiente("LOCALAPPDATA",
                                        sistema::percorso_utf8(cartella / "locale"));
    EXPECT_EQ(_cartella_registro(), cartella / "locale" / "scrivolante" / "installer");
    configura({{"nome", "MARVOLEN: Director's Cut"}});
    EXPECT_EQ(_cartella_registro(),
              cartella / "locale" / "scrivolante" / "marvolen-director-s-cut");
    configura({{"nome", "MARVOLEN"}, {"slug", "mio-slug"}});
    EXPECT_EQ(_cartella_registro(), cartella / "locale" / "scrivolante" / "mio-slug");
    configura({{"nome", "MARVOLEN"}, {"slug", ""}});
    EXPECT_EQ(_cartella_registro(), cartella / "locale" / "scrivolante" / "marvolen");
    // Senza LOCALAPPDATA, la cartella dello stato dell'utente (~/.local/state su Linux).
    sistema::imposta_variabile_ambiente("LOCALAPPDATA", std::nullopt);
    EXPECT_EQ(_cartella_registro(), sistema::cartella_stato_utente() / "scrivolante" / "marvolen");
    sistema::imposta_variabile_ambiente("LOCALAPPDATA", locale);
    sistema::imposta_variabile_ambiente("SV_COLLATERALI", sv);
}

TEST_F(Registro, DueSezioniDiSeguitoConIntestazioneRigheEChiusuraByPerByte) {
    configura({{"nome", "Gioco è"}, {"versione", "1.2"}});
    _apri_registro("installa");
    _log("prima riga\n\n");
    _log("errore \"citato\"", "err");
    _chiudi_registro(Json{{"ok", false}, {"messaggio", "<b>Non fatto.</b> no"}});

    imposta_gioco("/giochi/MARVOLEN");
    configura({{"nome", "Gioco è"}});
    _apri_registro("disinstalla");
    _log("a\n\nb");
    _chiudi_registro(std::nullopt);

    std::string atteso =
        "\n===== D  installa  Gioco è v1.2  su: (cartella non scelta)\n"
        "prima riga\n"
        "errore \"citato\"\n"
        "ESITO {\"ok\": false, \"messaggio\": \"<b>Non fatto.</b> no\"}\n"
        "\n===== D  disinstalla  Gioco è v?  su: /giochi/MARVOLEN\n"
        "a\n\nb\n";
    const std::string fine_riga(sistema::FINE_RIGA);
    std::string con_fine;
    for (char c : atteso) {
        if (c == '\n')
            con_fine += fine_riga;
        else
            con_fine += c;
    }
    const std::string letto = std::regex_replace(
        registro(), std::regex("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d"), "D");
    EXPECT_EQ(letto, con_fine);
}

TEST_F(Registro, SenzaRegistroApertoSiScriveSoloDalVivo) {
    _log("niente file");
    _al_registro({"neanche questa"});
    _chiudi_registro(Json{{"ok", true}});
    EXPECT_EQ(registro(), "");
    EXPECT_FALSE(registro_aperto());
}

TEST_F(Registro, UnaCartellaCheNonSiPuoCreareLasciaLAzioneSenzaFile) {
    scrivi("bloccata", "un file, non una cartella");
    sistema::imposta_variabile_ambiente("SV_COLLATERALI",
                                        sistema::percorso_utf8(cartella / "bloccata" / "sotto"));
    configura({{"nome", "X"}, {"marcatore_installata", "m"}});
    installa_gui::Adattatore a;
    a.installa = [](const installa_gui::Cartella&, installa_gui::Avvisi&) {
        return installa_gui::Risposta();
    };
    a.disinstalla = [](const installa_gui::Cartella&) { return installa_gui::Risposta(); };
    imposta_adattatore(std::make_shared<const installa_gui::Adattatore>(a));
    const Json esito = Api().esegui("disinstalla");
    EXPECT_TRUE(esito["ok"].get<bool>());
    EXPECT_EQ(esito["registro"],
              sistema::percorso_utf8(cartella / "bloccata" / "sotto" / "installer.log"));
    EXPECT_FALSE(fs::exists(cartella / "bloccata" / "sotto"));
}

TEST_F(Registro, LeRigheArrivanoAllaPaginaComeStringheJsonAscii) {
    FinestraFinta finestra;
    finestra.apri();
    _log("città \"x\"\n\nfine\n\n\n", "err");
    _log("semplice", std::string());
    imposta_finestra(nullptr);
    EXPECT_EQ(finestra.raccolti(),
              (std::vector<std::string>{"window.aggiungiLog(\"citt\\u00e0 \\\"x\\\"\", \"err\")",
                                        "window.aggiungiLog(\"\", \"err\")",
                                        "window.aggiungiLog(\"fine\", \"err\")",
                                        "window.aggiungiLog(\"semplice\", null)"}));
}

TEST_F(Registro, IlFlussoDiCatturaScartaGliSpaziEPortaOgniRigaUnaVolta) {
    EXPECT_FALSE(Streamer::da_registrare(" \n\t\r\n"));
    EXPECT_FALSE(Streamer::da_registrare("\xc2\xa0\xe2\x80\x83"));  // spazi Unicode
    EXPECT_TRUE(Streamer::da_registrare(" x "));

    FinestraFinta finestra;
    finestra.apri();
    _apri_registro("installa");
    {
        Streamer cattura;
        sistema::stampa("passo uno");
        sistema::scrivi("passo due");
        sistema::scrivi("\n");
        sistema::scrivi("   ");
    }
    sistema::stampa("dopo la cattura: non va al registro");
    _chiudi_registro(std::nullopt);
    imposta_finestra(nullptr);
    EXPECT_EQ(finestra.raccolti(),
              (std::vector<std::string>{"window.aggiungiLog(\"passo uno\", null)",
                                        "window.aggiungiLog(\"passo due\", null)"}));
    const std::string r = registro();
    EXPECT_NE(r.find("passo uno"), std::string::npos);
    EXPECT_EQ(r.find("dopo la cattura"), std::string::npos);
}

}  // namespace
}  // namespace gui_host
