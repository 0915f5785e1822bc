// Il riavvio come amministratore e il membro "diritti" del record dello stato.
#include "gui_host/amministratore.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "gui_host/azioni.h"
#include "gui_host/prove/supporto.h"
#include "piattaforma/sistema/ambiente.h"
#include "piattaforma/sistema/argomenti.h"
#include "piattaforma/sistema/file.h"
#include "piattaforma/sistema/percorso.h"
#include "piattaforma/sistema/prova_variabile.h"

namespace gui_host {
namespace {

namespace fs = std::filesystem;
using installa_gui::Adattatore;
using installa_gui::Avvisi;
using installa_gui::Cartella;
using installa_gui::Risposta;
using prova::FinestraFinta;
using Argomenti = std::vector<std::string>;

class Amministratore : public prova::Ambiente {
  protected:
    void SetUp() override {
        Ambiente::SetUp();
        configura({{"nome", "MARVOLEN"}, {"marcatore_installata", "_it_traduzione.json"}});
    }
};

TEST(ArgomentiRiavvio, TolgonoLaCartellaVecchiaEPortanoQuellaScelta) {
    struct Caso {
        Argomenti avvio;
        std::optional<std::string> gioco, utente;
        Argomenti attesi;
    };
    const std::vector<Caso> casi{
        {{},
         "C:\\Program Files\\Epic Games\\MARVOLEN",
         "C:\\Users\\ana\\AppData\\Local",
         {"--gioco", "C:\\Program Files\\Epic Games\\MARVOLEN", "--cartella-utente",
          "C:\\Users\\ana\\AppData\\Local"}},
        {{"--config", "a b/gui.json", "--gioco", "vecchia", "--demo", "--gioco=altra",
          "--cartella-utente", "x", "--cartella-utente=y"},
         "nuova",
         std::nullopt,
         {"--config", "a b/gui.json", "--demo", "--gioco", "nuova"}},
        {{"--demo"}, std::nullopt, std::string(), {"--demo"}},
    };
    for (const auto& c : casi) EXPECT_EQ(argomenti_riavvio(c.avvio, c.gioco, c.utente), c.attesi);
}

TEST_F(Amministratore, LaCartellaDellUtenteVuoleUnaCartellaAssolutaCheEsiste) {
    EXPECT_EQ(cartella_utente_valida(sistema::percorso_utf8(cartella)), cartella);
    for (const std::string& cattiva :
         {std::string(), std::string("relativa"), sistema::percorso_utf8(cartella / "manca"),
          sistema::percorso_utf8(cartella) + "\n", std::string("\\\\.\\PhysicalDrive0"),
          std::string("\\\\?\\C:\\x")})
        EXPECT_FALSE(cartella_utente_valida(cattiva)) << cattiva;
}

TEST_F(Amministratore, RifiutatoIlProgrammaRestaAccesoEDiceCheNo) {
    Argomenti chiesti;
    imposta_rilancio([&](const Argomenti& a) {
        chiesti = a;
        return sistema::EsitoRilancio::rifiutato;
    });
    imposta_gioco("C:\\Program Files\\Epic Games\\MARVOLEN");
    FinestraFinta f;
    f.apri();
    const Json r = chiama("amministratore", Json::array());
    EXPECT_EQ(r["ok"], false);
    EXPECT_NE(r["messaggio"].get<std::string>().find("rifiutata"), std::string::npos);
    EXPECT_EQ(f.chiusure, 0);
    ASSERT_GE(chiesti.size(), 2u);
    EXPECT_EQ(chiesti[0], "--gioco");
    EXPECT_EQ(chiesti[1], "C:\\Program Files\\Epic Games\\MARVOLEN");
}

TEST_F(Amministratore, AvviatoLaFinestraSiChiudeELaCartellaDellUtenteViaggia) {
    const sistema::prova::Variabile locale("LOCALAPPDATA", sistema::percorso_utf8(cartella));
    Argomenti chiesti;
    imposta_argomenti_avvio({"--config", "gui.json"});
    imposta_rilancio([&](const Argomenti& a) {
        chiesti = a;
        return sistema::EsitoRilancio::avviato;
    });
    imposta_gioco("/giochi/MARVOLEN");
    FinestraFinta f;
    f.apri();
    const Json r = chiama("amministratore", Json::array());
    EXPECT_EQ(r["ok"], true);
    EXPECT_EQ(f.chiusure, 1);
    EXPECT_EQ(chiesti, (Argomenti{"--config", "gui.json", "--gioco", "/giochi/MARVOLEN",
                                  "--cartella-utente", sistema::percorso_utf8(cartella)}));
}

// Il riavvio vero, dove la piattaforma lo sa fare (Windows; sotto wine ShellExecuteEx accetta
// "runas"): questo stesso programma di prova riparte elevato con la sola prova figlia, che
// scrive in --cartella-utente ciò che ha ricevuto e se il suo gettone è elevato. La
// finestra della prima istanza si chiude.
TEST_F(Amministratore, IlRiavvioVeroPortaLaCartellaAllIstanzaElevata) {
    if (!sistema::rilancio_disponibile()) GTEST_SKIP() << "questa piattaforma non riavvia";
    // Il riavvio vero anche quando questo processo è già elevato (wine dà a ogni processo il
    // gettone pieno): la pagina non lo offrirebbe, ma ShellExecuteEx con "runas" è lo stesso.
    imposta_rilancio(sistema::rilancia_come_amministratore);
    fs::create_directories(cartella / "utente con spazio");
    const std::string utente = sistema::percorso_utf8(cartella / "utente con spazio");
    const sistema::prova::Variabile locale("LOCALAPPDATA", utente);
    const std::string gioco = "C:\\Program Files (x86)\\GOG Galaxy\\Games\\MARVOLEN \"città\"\\";
    imposta_argomenti_avvio({"--gtest_also_run_disabled_tests",
                             "--gtest_filter=AmministratoreFiglia.DISABLED_Elevata"});
    imposta_gioco(gioco);
    FinestraFinta f;
    f.apri();
    const Json r = chiama("amministratore", Json::array());
    ASSERT_EQ(r["ok"], true) << r.dump();
    EXPECT_EQ(f.chiusure, 1);

    const fs::path risposta = cartella / "utente con spazio" / "figlia.json";
    for (int i = 0; i < 600 && !fs::exists(risposta); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(fs::exists(risposta));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const Json figlia = Json::parse(binario::testo_di(sistema::leggi_file(risposta)));
    EXPECT_EQ(figlia["gioco"], gioco);
    EXPECT_EQ(figlia["utente"], utente);
    EXPECT_EQ(figlia["elevata"], true);
}

// La metà figlia della prova sopra: gira solo quando quella la lancia.
TEST(AmministratoreFiglia, DISABLED_Elevata) {
    const auto argomenti = sistema::argomenti(0, nullptr);
    Json r = Json::object();
    for (std::size_t i = 0; i + 1 < argomenti.size(); ++i) {
        if (argomenti[i] == "--gioco") r["gioco"] = argomenti[i + 1];
        if (argomenti[i] == "--cartella-utente") r["utente"] = argomenti[i + 1];
    }
    r["elevata"] = !sistema::rilancio_amministratore_possibile();
    ASSERT_TRUE(r.contains("utente"));
    const fs::path dove = sistema::percorso_da_utf8(r["utente"].get<std::string>());
    const std::string testo = r.dump();
    sistema::scrivi_file_atomico(
        dove / "figlia.json",
        VistaByte(reinterpret_cast<const std::uint8_t*>(testo.data()), testo.size()));
}

TEST_F(Amministratore, IlRecordPortaIDirittiDellAdattatore) {
    Adattatore a;
    a.installa = [](const Cartella&, Avvisi&) { return Risposta(); };
    a.disinstalla = [](const Cartella&) { return Risposta(); };
    std::optional<std::string> risposta = "non posso scrivere";
    bool basterebbe = true;
    a.controlla_diritti = [&](const Cartella&, Avvisi& avvisi) {
        if (basterebbe) avvisi.push_back(installa_gui::DIRITTI_AMMINISTRATORE);
        return risposta;
    };
    imposta_adattatore(std::make_shared<const Adattatore>(a));
    fs::create_directories(cartella / "gioco");
    imposta_gioco(sistema::percorso_utf8(cartella / "gioco"));

    EXPECT_EQ(_stato()["diritti"],
              (Json{{"messaggio", "non posso scrivere"}, {"amministratore", true}}));
    basterebbe = false;
    EXPECT_EQ(_stato()["diritti"]["amministratore"], false);
    risposta.reset();
    EXPECT_TRUE(_stato()["diritti"].is_null());
    // Una cartella che non c'è non chiede nulla all'adattatore.
    risposta = "mai";
    imposta_gioco(sistema::percorso_utf8(cartella / "manca"));
    EXPECT_TRUE(_stato()["diritti"].is_null());
}

}  // namespace
}  // namespace gui_host
