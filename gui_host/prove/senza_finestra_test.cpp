// Il prodotto da capo a fondo, senza finestra: il programma di sviluppo, copiato in una
// cartella sua accanto al pacchetto della traduzione, trova il gioco forgiato in una
// libreria di Steam (dal registro di Windows sotto wine, dalla casa dell'utente su Linux),
// lo installa, lo reinstalla, recita una disinstallazione senza toccarlo e lo
// disinstalla, per le due edizioni.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "installer/diagnosi.h"
#include "installer/prova_pacchetto.h"
#include "installer/prove/pacchetto_vero.h"
#include "piattaforma/sistema/ambiente.h"
#include "piattaforma/sistema/cartelle.h"
#include "piattaforma/sistema/file.h"
#include "piattaforma/sistema/lancia_prova.h"
#include "piattaforma/sistema/percorso.h"
#include "piattaforma/sistema/prova_supporto.h"
#include "piattaforma/sistema/prova_variabile.h"
#include "piattaforma/sistema/registro.h"
#include "piattaforma/sistema/registro_prova.h"
#include "piattaforma/testo/testo.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using sistema::percorso_da_utf8;
using sistema::percorso_utf8;

using sistema::prova::Variabile;

std::vector<std::string> righe(const std::string& testo) {
    std::vector<std::string> r;
    std::istringstream in(testo);
    for (std::string riga; std::getline(in, riga);) r.push_back(riga);
    return r;
}

std::string ultima(const std::string& testo) {
    const auto r = righe(testo);
    return r.empty() ? std::string() : r.back();
}

using sistema::prova::raddoppiato;

const std::string FATTO =
    "ESITO {\"ok\": true, \"messaggio\": \"<b>Fatto.</b> Avvia il gioco e scegli <b>Italiano</b> "
    "dal "
    "menu della lingua.\", \"rifiuto\": null}";
const std::string DISINSTALLATA_DEMO =
    "ESITO {\"ok\": true, \"messaggio\": \"<b>Fatto.</b> Il gioco è tornato com'era.\"}";
// Un'azione vera dell'adattatore tipizzato porta anche il genere del rifiuto (nessuno).
const std::string DISINSTALLATA =
    "ESITO {\"ok\": true, \"messaggio\": \"<b>Fatto.</b> Il gioco è tornato com'era.\", "
    "\"rifiuto\": null}";

TEST(SenzaFinestra, InstallaReinstallaEDisinstallaIlGiocoTrovatoDallaRicerca) {
    const fs::path t = fs::canonical(sistema::cartella_temporanea("senza-finestra-"));
    const fs::path casa = t / "casa";
    fs::create_directories(casa);
    Variabile home{"HOME", percorso_utf8(casa)};
    Variabile profilo{"USERPROFILE", percorso_utf8(casa)};
    Variabile xdg{"XDG_CONFIG_HOME", std::nullopt};
    Variabile pd{"ProgramData", percorso_utf8(t / "ProgramData")};
    Variabile pf{"ProgramFiles", percorso_utf8(t / "Programmi")};
    Variabile pf86{"ProgramFiles(x86)", std::nullopt};
    Variabile sv{"SV_COLLATERALI", percorso_utf8(t / "registro")};

    // Il programma nella sua cartella, con il pacchetto e gui.json accanto.
    const fs::path programma = t / "programma";
    fs::create_directories(programma);
    const fs::path eseguibile =
        programma / percorso_da_utf8(fs::path(GUI_HOST).filename().string());
    sistema::copia_con_metadati(GUI_HOST, eseguibile);
    Json cfg = Json::parse(binario::testo_di(
        sistema::leggi_file(percorso_da_utf8(MARVOLEN_SORGENTI "/installa_gui/dati/gui.json"))));
    cfg["installer"] = percorso_utf8(fs::absolute(ADATTATORE_MARVOLEN));
    const fs::path gui_json = programma / "gui.json";
    sistema::scrivi_file_atomico(gui_json, binario::byte_di(testo::json_riga(cfg)));
    auto lancia = [&](std::vector<std::string> argomenti) {
        argomenti.insert(argomenti.end(), {"--config", percorso_utf8(gui_json)});
        return sistema::prova::esegui_con(eseguibile, argomenti, t / "errore.txt");
    };

    // Una libreria di Steam che il programma trova da solo.
    const bool registro = sistema::registro_disponibile();
    const fs::path steam = registro ? t / "Steam" : casa / ".local" / "share" / "Steam";
    const fs::path comune = steam / "steamapps" / "common";
    fs::create_directories(comune);
    sistema::scrivi_file_atomico(
        steam / "steamapps" / "libraryfolders.vdf",
        binario::byte_di("\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"" +
                         raddoppiato(steam) + "\"\n\t}\n}\n"));
    if (registro)
        sistema::prova::scrivi_registro(sistema::RadiceRegistro::utente_corrente,
                                        "Software\\Valve\\Steam", "SteamPath",
                                        percorso_utf8(steam));

    for (const auto& [edizione, id] : {std::pair{fucina::Edizione::steam, std::string("steam")},
                                       std::pair{fucina::Edizione::epic, std::string("epic")}}) {
        SCOPED_TRACE(id);
        installer::prova::Banco b(edizione);
        installer::prova::scrivi_pacchetto(programma, b.pacchetto);
        const std::string nome = installer::nome_edizione(b.pacchetto, id);
        const fs::path nella_libreria = comune / "MARVOLEN";
        const fs::path dati = nella_libreria / "MARVOLEN_Data";
        // Il gioco sta nella libreria mentre il programma gira, e torna dove il banco lo
        // controlla.
        auto esegui = [&](const std::vector<std::string>& argomenti) {
            fs::rename(b.copia.gioco(), nella_libreria);
            auto e = lancia(argomenti);
            fs::rename(nella_libreria, b.copia.gioco());
            return e;
        };

        auto e = esegui({"--selftest"});
        ASSERT_EQ(e.stato, 0) << e.errore;
        EXPECT_EQ(
            righe(e.uscita),
            std::vector<std::string>{
                "SELFTEST {\"nome\": \"MARVOLEN\", \"sviluppatore\": \"Scrivolante\", "
                "\"versione\": \"1.0\", \"registro\": " +
                testo::json_riga(Json(percorso_utf8(t / "registro" / "installer.log"))) +
                ", \"testi\": {}, \"percorso\": " + testo::json_riga(Json(percorso_utf8(dati))) +
                ", \"mancante\": false, \"stato\": \"non\", \"diritti\": null, "
                "\"versione_installata\": null, \"versione_pacchetto\": \"0.1-prova\", "
                "\"ultimo_rifiuto\": null, \"recapito_resoconto\": " +
                testo::json_riga(cfg.value("recapito_resoconto", Json(nullptr))) + "}"});

        e = esegui({"--esegui", "installa"});
        ASSERT_EQ(e.stato, 0) << e.errore;
        auto r = righe(e.uscita);
        ASSERT_GE(r.size(), 4u) << e.uscita;
        EXPECT_EQ(r[0].rfind("SELFTEST {", 0), 0u);
        EXPECT_EQ(r[1], "Attenzione: riconosciuta la tua copia: " + nome + ".");
        EXPECT_EQ(r[2], "Costruisco la traduzione dai tuoi file e la verifico…");
        EXPECT_EQ(ultima(e.uscita), FATTO) << e.uscita;
        EXPECT_EQ(b.stato(id), "tradotti");

        e = esegui({"--selftest"});
        EXPECT_NE(
            e.uscita.find(
                "\"mancante\": false, \"stato\": \"installata\", \"diritti\": null, "
                "\"versione_installata\": \"0.1-prova\", \"versione_pacchetto\": \"0.1-prova\""),
            std::string::npos)
            << e.uscita;

        e = esegui({"--esegui", "reinstalla"});
        EXPECT_EQ(e.stato, 0) << e.errore;
        EXPECT_EQ(ultima(e.uscita), FATTO) << e.uscita;
        EXPECT_EQ(b.stato(id), "tradotti");

        // La recita non tocca nulla.
        e = esegui({"--esegui", "disinstalla", "--demo"});
        r = righe(e.uscita);
        EXPECT_EQ(r, (std::vector<std::string>{
                         r.empty() ? "" : r[0], "Controllo le copie di sicurezza…",
                         "Le impronte combaciano.", "Rimetto i file originali…",
                         "(demo: nessun file è stato toccato)", DISINSTALLATA_DEMO}));
        EXPECT_EQ(b.stato(id), "tradotti");

        e = esegui({"--esegui", "disinstalla"});
        EXPECT_EQ(e.stato, 0) << e.errore;
        r = righe(e.uscita);
        ASSERT_GE(r.size(), 3u);
        EXPECT_EQ(r[1], "Ripristino i file originali…");
        EXPECT_EQ(ultima(e.uscita), DISINSTALLATA) << e.uscita;
        EXPECT_EQ(b.stato(id), "originali");
    }

    // Un solo installer.log, una sezione con la sua chiusura per ogni azione.
    const std::string log =
        binario::testo_di(sistema::leggi_file(t / "registro" / "installer.log"));
    std::size_t sezioni = 0, chiusure = 0;
    for (std::size_t p = 0; (p = log.find("===== ", p)) != std::string::npos; ++p) ++sezioni;
    for (std::size_t p = 0; (p = log.find("ESITO {", p)) != std::string::npos; ++p) ++chiusure;
    EXPECT_EQ(sezioni, 8u);
    EXPECT_EQ(chiusure, 8u);

    if (registro)
        sistema::prova::togli_registro(sistema::RadiceRegistro::utente_corrente,
                                       "Software\\Valve\\Steam", "SteamPath");
    sistema::rimuovi_albero(t, sistema::ATTESE_TEMPORANEA);
}

}  // namespace
