/*
 * Runs avvia() in-process the way a command line would and checks the exit status together with
 * the two captured output streams. The fixture writes a development gui.json naming a test
 * adapter, and some tests steer that adapter through the variable ADATTATORE_PROVA_GIOCO. The
 * cases move from usage errors and failed starts to the state record, then to a refused, a played
 * and a broken action. Several of them also read the log file back, to check that a failed start
 * leaves it empty or that the outcome reached it.
 */
#include "gui_host/avvio.h"

#include <gtest/gtest.h>

#include "gui_host/azioni.h"
#include "gui_host/prove/supporto.h"
#include "gui_host/registro.h"
#include "piattaforma/sistema/ambiente.h"
#include "piattaforma/sistema/percorso.h"
#include "piattaforma/sistema/prova_variabile.h"
#include "piattaforma/testo/testo.h"

namespace gui_host {
namespace {

namespace fs = std::filesystem;

struct Uscite {
    int stato;
    std::string uscita;
    std::string errore;
};

class Avvia : public prova::Ambiente {
  protected:
    // `impacchettato` stays false, so --config is honoured. `qui` names a folder that these tests
    // leave without a page, so a run that gets as far as the window fails there instead of opening
    // one.
    Uscite avvia_con(const std::vector<std::string>& argomenti) {
        Avvio avvio;
        avvio.qui = cartella / "qui";
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        const int stato = avvia(argomenti, avvio);
        // Both captures are closed before the caller asserts anything: gtest accepts one capture
        // per stream at a time, and text printed while a capture is open would end up in the
        // captured string.
        Uscite u{stato, ::testing::internal::GetCapturedStdout(),
                 ::testing::internal::GetCapturedStderr()};
        return u;
    }

    // Un gui.json di sviluppo che carica l'adattatore di prova.
    std::string config(const std::string& altro = "") {
        // The adapter path goes through json_riga so that backslashes in it are escaped. `altro`
        // is pasted just before the closing brace, so it has to begin with a comma.
        return sistema::percorso_utf8(scrivi(
            "conf/gui.json",
            "{\"nome\": \"Gioco è\", \"versione\": \"1.0\", \"installer\": " +
                testo::json_riga(Json(sistema::percorso_utf8(fs::absolute(ADATTATORE_PROVA)))) +
                ", \"marcatore_installata\": \"m\"" + altro + "}"));
    }
};

TEST_F(Avvia, UsoSbagliatoEAiuto) {
    // Four ways to get it wrong: an unknown option, an option without its value (twice), and an
    // action outside the accepted names. Standard output must stay empty, so a reader of records
    // finds nothing to parse.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"--sconosciuta"}, {"--config"}, {"--esegui", "cancella"}, {"--esegui"}}) {
        const Uscite u = avvia_con(args);
        EXPECT_EQ(u.stato, 2) << args[0];
        EXPECT_EQ(u.uscita, "");
        EXPECT_NE(u.errore, "");
    }
    const Uscite u = avvia_con({"--help"});
    EXPECT_EQ(u.stato, 0);
    for (const char* aiuto : {"il gui.json del gioco (in sviluppo)",
                              "i bottoni non toccano il gioco: solo per mostrare l'interfaccia",
                              "rileva e stampa lo stato, senza aprire la finestra",
                              "esegue l'azione senza finestra e stampa l'esito (per i test)"})
        EXPECT_NE(u.uscita.find(aiuto), std::string::npos) << aiuto;
}

// Il riavvio come amministratore porta la cartella del gioco e quella dei dati
// dell'utente: il registro va dove lo scriveva l'utente che l'ha chiesto.
TEST_F(Avvia, LaCartellaDelGiocoEQuellaDellUtenteDallaRigaDiComando) {
    // With these variables removed, the prefix check on the log path below cannot pass thanks to
    // the environment; the folder has to come from --cartella-utente.
    const sistema::prova::Variabile collaterali("SV_COLLATERALI", std::nullopt);
    const sistema::prova::Variabile locale("LOCALAPPDATA", std::nullopt);
    fs::create_directories(cartella / "utente");
    const std::string utente = sistema::percorso_utf8(cartella / "utente");
    const std::string gioco = sistema::percorso_utf8(cartella / "gioco con spazio");
    const Uscite u = avvia_con(
        {"--selftest", "--config", config(), "--gioco", gioco, "--cartella-utente", utente});
    EXPECT_EQ(u.stato, 0) << u.errore;
    // The record follows the word SELFTEST, so parsing starts at the first brace. Without a brace,
    // substr throws and the test fails here.
    const Json r = Json::parse(u.uscita.substr(u.uscita.find('{')));
    EXPECT_EQ(r["percorso"], gioco);
    // rfind with position 0 can match only at the start, so this asks whether the log path begins
    // with the user folder.
    EXPECT_EQ(r["registro"].get<std::string>().rfind(utente, 0), 0u) << r["registro"];

    for (const std::string& cattiva :
         {std::string("relativa"), sistema::percorso_utf8(cartella / "manca")}) {
        // The configuration is valid here, which leaves the folder as the one thing to reject. A
        // bad folder counts as wrong usage, status 2, not as a failed start, status 1.
        const Uscite v =
            avvia_con({"--selftest", "--config", config(), "--cartella-utente", cattiva});
        EXPECT_EQ(v.stato, 2) << cattiva;
        EXPECT_EQ(v.uscita, "");
    }
}

TEST_F(Avvia, UnAvvioNonRiuscitoDiceUnaRigaEFinisceConUno) {
    // The file is valid JSON, but `nome` is a number where a string is required.
    const std::string rotto = sistema::percorso_utf8(scrivi("rotto.json", "{\"nome\": 1}"));
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"--selftest"},
             {"--selftest", "--config", sistema::percorso_utf8(cartella / "manca.json")},
             {"--selftest", "--config", rotto},
             {"--config", config()}}) {  // la finestra: manca la pagina
        const Uscite u = avvia_con(args);
        EXPECT_EQ(u.stato, 1);
        EXPECT_EQ(u.uscita, "");
        EXPECT_EQ(std::count(u.errore.begin(), u.errore.end(), '\n'), 1) << u.errore;
    }
    EXPECT_EQ(registro(), "");
}

TEST_F(Avvia, SelftestStampaIlRecordSenzaImmagine) {
    const Uscite u = avvia_con({"--selftest", "--config", config()});
    EXPECT_EQ(u.stato, 0) << u.errore;
    // Comparing the whole text pins the order of the members too, and shows that `immagine`, which
    // _stato() puts in the record, is left out of the printed one.
    EXPECT_EQ(u.uscita,
              "SELFTEST {\"nome\": \"Gioco è\", \"sviluppatore\": \"\", \"versione\": \"1.0\", "
              "\"registro\": " +
                  testo::json_riga(Json(sistema::percorso_utf8(percorso_registro()))) +
                  ", \"testi\": {}, \"percorso\": null, \"mancante\": false, \"stato\": \"non\", "
                  "\"diritti\": null, \"versione_installata\": null, "
                  "\"versione_pacchetto\": null, \"ultimo_rifiuto\": null, \"recapito_resoconto\": "
                  "null}\n");
    EXPECT_EQ(registro(), "");
}

TEST_F(Avvia, EseguiDisinstallaSenzaGiocoStampaLErroreDellAdattatore) {
    const Uscite u = avvia_con({"--esegui", "disinstalla", "--config", config()});
    EXPECT_EQ(u.stato, 0);
    const std::string fine =
        "Ripristino i file originali…\nnessuna cartella\n"
        "ESITO {\"ok\": false, \"messaggio\": \"<b>Non fatto.</b> nessuna cartella\"}\n";
    // A fatal assertion, because the subtraction on the next line is unsigned and would wrap if
    // the output were shorter than the expected ending.
    ASSERT_GE(u.uscita.size(), fine.size());
    EXPECT_EQ(u.uscita.substr(u.uscita.size() - fine.size()), fine);
    EXPECT_EQ(u.uscita.rfind("SELFTEST {", 0), 0u);
    EXPECT_NE(registro().find("ESITO {\"ok\": false"), std::string::npos);
}

TEST_F(Avvia, EseguiInDemoRecitaEInstallaConEsitoBuono) {
    sistema::imposta_variabile_ambiente("ADATTATORE_PROVA_GIOCO", "guasto");
    const Uscite u = avvia_con({"--esegui", "installa", "--demo", "--config", config()});
    // The variable belongs to the whole process, so it is removed as soon as the run ends; later
    // tests would otherwise find the same game.
    sistema::imposta_variabile_ambiente("ADATTATORE_PROVA_GIOCO", std::nullopt);
    EXPECT_EQ(u.stato, 0);
    // The game is reported missing and yet the demo ends well, since _lavora() looks at demo()
    // before it turns to the adapter.
    EXPECT_NE(u.uscita.find("\"percorso\": \"guasto\", \"mancante\": true"), std::string::npos);
    EXPECT_NE(u.uscita.find("\nCerco il gioco… trovato.\n"), std::string::npos);
    const std::string fine =
        "(demo: nessun file è stato toccato)\nESITO {\"ok\": true, \"messaggio\": "
        "\"<b>Fatto.</b> Avvia il gioco e scegli <b>Italiano</b> dal menu della lingua.\"}\n";
    EXPECT_EQ(u.uscita.substr(u.uscita.size() - fine.size()), fine);
}

// Un guasto che sfugge all'azione: l'esito del guasto imprevisto, con la riga ESITO e la
// chiusura del registro, e lo stato 1; il resoconto del guasto è nel registro.
TEST_F(Avvia, UnGuastoDellAzioneFinisceConUnoEConLEsitoImprevisto) {
    sistema::imposta_variabile_ambiente("ADATTATORE_PROVA_GIOCO", "guasto");
    const Uscite u = avvia_con({"--esegui", "reinstalla", "--config", config()});
    sistema::imposta_variabile_ambiente("ADATTATORE_PROVA_GIOCO", std::nullopt);
    EXPECT_EQ(u.stato, 1);
    EXPECT_NE(u.uscita.find("ESITO {\"ok\": false"), std::string::npos) << u.uscita;
    // The streams are joined because the test does not fix which of them carries the report of the
    // failure.
    EXPECT_NE((u.uscita + u.errore).find("std::runtime_error: rotto dentro"), std::string::npos);
    const std::string r = registro();
    EXPECT_NE(r.find("  reinstalla  Gioco è v1.0  su: guasto"), std::string::npos);
    EXPECT_NE(r.find("ESITO {\"ok\": false"), std::string::npos);
    EXPECT_NE(r.find("rotto dentro"), std::string::npos);
}

}  // namespace
}  // namespace gui_host
