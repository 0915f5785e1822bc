// Il prodotto come lo riceve chi gioca: il programma impacchettato, solo in una cartella,
// con i dati di prova dentro. Trova il gioco forgiato dove lo mettono i negozi (una
// seconda libreria di Steam dal percorso accentato, un manifesto di Epic), lo installa, lo
// reinstalla e lo disinstalla; scrive installer.log in LOCALAPPDATA; non lascia cartelle di
// scompattamento nella cartella temporanea, nemmeno dopo un giro ucciso. Poi i casi
// difficili dell'avvio: il file rinominato, una cartella in sola lettura, il programma
// dentro la cartella dei dati del gioco, due copie insieme, una cartella temporanea
// inusabile.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>

#include "installer/diagnosi.h"
#include "installer/prove/pacchetto_vero.h"
#include "piattaforma/pacco/prova_processo.h"
#include "piattaforma/pacco/scompattamento.h"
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

constexpr std::string_view PREFISSO = "MARVOLEN-ITA-";

// Dopo i membri di sempre, il genere del rifiuto: nessuno quando è riuscita.
const std::string FATTO =
    "ESITO {\"ok\": true, \"messaggio\": \"<b>Fatto.</b> Avvia il gioco e scegli <b>Italiano</b> "
    "dal menu della lingua.\", \"rifiuto\": null}";
const std::string DISINSTALLATA =
    "ESITO {\"ok\": true, \"messaggio\": \"<b>Fatto.</b> Il gioco è tornato com'era.\", "
    "\"rifiuto\": null}";

using sistema::prova::Variabile;

std::vector<std::string> righe(const std::string& testo) {
    std::vector<std::string> r;
    std::istringstream in(testo);
    for (std::string riga; std::getline(in, riga);) {
        if (!riga.empty() && riga.back() == '\r') riga.pop_back();
        r.push_back(riga);
    }
    return r;
}

std::string ultima(const std::string& testo) {
    const auto r = righe(testo);
    return r.empty() ? std::string() : r.back();
}

// Il record dello stato della riga SELFTEST (null se non c'è).
Json stato_di(const std::string& uscita) {
    for (const auto& r : righe(uscita))
        if (r.rfind("SELFTEST ", 0) == 0) return Json::parse(r.substr(9));
    return Json();
}

using sistema::prova::raddoppiato;

class Impacchettato : public ::testing::Test {
  protected:
    void SetUp() override {
        t_ = fs::canonical(sistema::cartella_temporanea("impacchettato-"));
        casa_ = t_ / "casa";
        temp_ = t_ / "temp";
        fs::create_directories(casa_);
        fs::create_directories(temp_);
        const std::pair<const char*, std::optional<std::string>> ambiente[] = {
            {"HOME", percorso_utf8(casa_)},
            {"USERPROFILE", percorso_utf8(casa_)},
            {"XDG_CONFIG_HOME", std::nullopt},
            {"XDG_DATA_HOME", std::nullopt},
            {"ProgramData", percorso_utf8(t_ / "ProgramData")},
            {"ProgramFiles", percorso_utf8(t_ / "Programmi")},
            {"ProgramFiles(x86)", std::nullopt},
            {"SV_COLLATERALI", std::nullopt},
            {"LOCALAPPDATA", percorso_utf8(t_ / "Dati locali")},
        };
        for (const auto& [nome, valore] : ambiente)
            variabili_.push_back(std::make_unique<Variabile>(nome, valore));
        programma_ = copia_programma(t_ / "programma", "MARVOLEN-ITA");
    }
    void TearDown() override {
        while (!variabili_.empty()) variabili_.pop_back();
        sistema::rimuovi_albero(t_, sistema::ATTESE_TEMPORANEA);
    }

    // Una copia del programma di prova in `cartella` con il nome `nome` (più l'estensione).
    static fs::path copia_programma(const fs::path& cartella, const std::string& nome) {
        fs::create_directories(cartella);
        const fs::path p =
            cartella / percorso_da_utf8(nome + fs::path(MARVOLEN_ITA_PROVA).extension().string());
        sistema::copia_con_metadati(MARVOLEN_ITA_PROVA, p);
        return p;
    }

    // La cartella temporanea dei programmi lanciati finché vive l'oggetto (solo per
    // loro: le copie forgiate di questo processo restano nella sua).
    struct Temporanea {
        explicit Temporanea(const fs::path& p)
            : tmp{"TMP", percorso_utf8(p)},
              temp{"TEMP", percorso_utf8(p)},
              tmpdir{"TMPDIR", percorso_utf8(p)} {}
        Variabile tmp, temp, tmpdir;
    };

    sistema::prova::Esito lancia(const fs::path& programma,
                                 const std::vector<std::string>& argomenti,
                                 const std::string& file_errore = "errore.txt") {
        Temporanea t(temp_);
        return sistema::prova::esegui_con(programma, argomenti, t_ / file_errore);
    }

    // Le cartelle di scompattamento nella cartella temporanea.
    std::vector<std::string> scompattate() const {
        std::vector<std::string> r;
        for (const auto& v : fs::directory_iterator(temp_)) {
            const std::string n = percorso_utf8(v.path().filename());
            if (n.rfind(PREFISSO, 0) == 0) r.push_back(n);
        }
        return r;
    }

    fs::path t_, casa_, temp_, programma_;
    std::vector<std::unique_ptr<Variabile>> variabili_;
};

TEST_F(Impacchettato, InstallaReinstallaEDisinstallaLaCopiaDiSteamEPoiQuellaDiEpic) {
    // Steam: la sua cartella (dal registro sotto Windows, dalla casa su Linux) e una
    // seconda libreria con una lettera accentata e uno spazio nel percorso.
    const bool registro = sistema::registro_disponibile();
    const fs::path steam = registro ? t_ / "Steam" : casa_ / ".local" / "share" / "Steam";
    const fs::path libreria = t_ / "Libreria è due";
    fs::create_directories(steam / "steamapps" / "common");
    fs::create_directories(libreria / "steamapps" / "common");
    sistema::scrivi_file_atomico(
        steam / "steamapps" / "libraryfolders.vdf",
        binario::byte_di("\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"" +
                         raddoppiato(steam) + "\"\n\t}\n\t\"1\"\n\t{\n\t\t\"path\"\t\t\"" +
                         raddoppiato(libreria) + "\"\n\t}\n}\n"));
    if (registro)
        sistema::prova::scrivi_registro(sistema::RadiceRegistro::utente_corrente,
                                        "Software\\Valve\\Steam", "SteamPath",
                                        percorso_utf8(steam));
    // Epic: un manifesto del lanciatore sotto ProgramData.
    const fs::path manifesti =
        t_ / "ProgramData" / "Epic" / "EpicGamesLauncher" / "Data" / "Manifests";
    const fs::path radice_epic = t_ / "Giochi Epic" / "MARVOLEN è";
    fs::create_directories(manifesti);
    fs::create_directories(radice_epic.parent_path());
    sistema::scrivi_file_atomico(
        manifesti / "6A1B2C3D.item",
        binario::byte_di(testo::json_riga(
            Json{{"DisplayName", "MARVOLEN"}, {"InstallLocation", percorso_utf8(radice_epic)}})));

    struct Caso {
        fucina::Edizione edizione;
        std::string id;
        fs::path radice;
    };
    for (const Caso& caso :
         {Caso{fucina::Edizione::steam, "steam", libreria / "steamapps" / "common" / "MARVOLEN"},
          Caso{fucina::Edizione::epic, "epic", radice_epic}}) {
        SCOPED_TRACE(caso.id);
        installer::prova::Banco b(caso.edizione);
        const fs::path dati = caso.radice / "MARVOLEN_Data";
        // Il gioco sta dove lo mette il negozio mentre il programma gira, e torna dove il
        // banco lo controlla. Dopo ogni giro non resta nessuna cartella scompattata.
        auto esegui = [&](const std::vector<std::string>& argomenti) {
            fs::rename(b.copia.gioco(), caso.radice);
            auto e = lancia(programma_, argomenti);
            fs::rename(caso.radice, b.copia.gioco());
            EXPECT_EQ(scompattate(), std::vector<std::string>{}) << argomenti[0];
            return e;
        };

        // --config non conta per il programma impacchettato.
        auto e = esegui({"--selftest", "--config", percorso_utf8(t_ / "non c'è" / "gui.json")});
        ASSERT_EQ(e.stato, 0) << e.errore;
        const Json stato = stato_di(e.uscita);
        EXPECT_EQ(stato.value("percorso", Json()), Json(percorso_utf8(dati))) << e.uscita;
        EXPECT_EQ(stato.value("stato", Json()), "non");
        EXPECT_EQ(stato.value("nome", Json()), "MARVOLEN");

        e = esegui({"--esegui", "installa"});
        ASSERT_EQ(e.stato, 0) << e.errore;
        EXPECT_EQ(ultima(e.uscita), FATTO) << e.uscita;
        EXPECT_EQ(b.stato(caso.id), "tradotti");

        e = esegui({"--esegui", "reinstalla"});
        EXPECT_EQ(e.stato, 0) << e.errore;
        EXPECT_EQ(ultima(e.uscita), FATTO) << e.uscita;
        EXPECT_EQ(b.stato(caso.id), "tradotti");

        e = esegui({"--esegui", "disinstalla"});
        EXPECT_EQ(e.stato, 0) << e.errore;
        EXPECT_EQ(ultima(e.uscita), DISINSTALLATA) << e.uscita;
        EXPECT_EQ(b.stato(caso.id), "originali");
    }

    // installer.log in LOCALAPPDATA: una sezione chiusa per ogni azione, e su Windows ogni
    // riga finisce con CR LF.
    const std::string log = binario::testo_di(
        sistema::leggi_file(t_ / "Dati locali" / "scrivolante" / "marvolen" / "installer.log"));
    std::size_t sezioni = 0, chiusure = 0, lf = 0, crlf = 0;
    for (std::size_t p = 0; (p = log.find("===== ", p)) != std::string::npos; ++p) ++sezioni;
    for (std::size_t p = 0; (p = log.find("ESITO {", p)) != std::string::npos; ++p) ++chiusure;
    for (std::size_t p = 0; p < log.size(); ++p)
        if (log[p] == '\n') (p > 0 && log[p - 1] == '\r') ? ++crlf : ++lf;
    EXPECT_EQ(sezioni, 6u);
    EXPECT_EQ(chiusure, 6u);
    if (registro) {
        EXPECT_EQ(lf, 0u);
        EXPECT_GT(crlf, 12u);
    }

    if (registro)
        sistema::prova::togli_registro(sistema::RadiceRegistro::utente_corrente,
                                       "Software\\Valve\\Steam", "SteamPath");
}

TEST_F(Impacchettato, UnGiroUccisoLasciaLaCartellaCheIlProssimoAvvioToglie) {
    // Il gioco accanto al programma (il candidato della sua cartella), così l'installazione
    // dura abbastanza da essere interrotta.
    installer::prova::Banco b(fucina::Edizione::steam);
    const fs::path cartella = t_ / "gioco e programma";
    fs::create_directories(cartella);
    fs::rename(b.copia.dati(), cartella / "MARVOLEN_Data");
    const fs::path programma = copia_programma(cartella, "MARVOLEN-ITA");
    {
        std::optional<Temporanea> tmp(temp_);
        pacco::prova::Processo p(programma, {"--esegui", "installa"}, t_ / "ucciso.txt");
        tmp.reset();
        // Appena i dati sono scompattati, il processo muore senza poter pulire.
        const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        std::vector<std::string> viste;
        while ((viste = scompattate()).empty() ||
               !fs::exists(temp_ / viste[0] / "traduzione.json")) {
            ASSERT_LT(std::chrono::steady_clock::now(), limite) << "nessuna cartella scompattata";
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        p.uccidi();
    }
    ASSERT_EQ(scompattate().size(), 1u);
    const auto e = lancia(programma, {"--selftest"});
    EXPECT_EQ(e.stato, 0) << e.errore;
    EXPECT_EQ(scompattate(), std::vector<std::string>{});
    fs::rename(cartella / "MARVOLEN_Data", b.copia.dati());
}

TEST_F(Impacchettato, CasiDifficiliDellAvvio) {
    // Rinominato, e in una cartella in sola lettura: parte lo stesso (non scrive accanto a sé).
    const fs::path sola_lettura = t_ / "sola lettura";
    const fs::path rinominato = copia_programma(sola_lettura, "traduzione (1)");
    fs::permissions(sola_lettura,
                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    auto e = lancia(rinominato, {"--selftest"});
    fs::permissions(sola_lettura, fs::perms::owner_write, fs::perm_options::add);
    EXPECT_EQ(e.stato, 0) << e.errore;
    EXPECT_EQ(stato_di(e.uscita).value("nome", Json()), "MARVOLEN") << e.uscita;

    // Dentro la cartella dei dati del gioco: la trova lì.
    {
        installer::prova::Banco b(fucina::Edizione::epic);
        const fs::path dentro = copia_programma(b.dati(), "MARVOLEN-ITA");
        e = lancia(dentro, {"--selftest"});
        EXPECT_EQ(e.stato, 0) << e.errore;
        const Json percorso = stato_di(e.uscita).value("percorso", Json());
        ASSERT_TRUE(percorso.is_string()) << e.uscita;
        EXPECT_TRUE(fs::equivalent(percorso_da_utf8(percorso.get<std::string>()), b.dati()))
            << e.uscita;
        sistema::rimuovi_file(dentro);
    }

    // Due copie insieme: la cartella di un processo vivo resta (qui quella, finta, di questo
    // stesso processo), quella di un processo finito se ne va.
    const pacco::IdentitaProcesso io = pacco::questo_processo();
    const std::string viva = pacco::nome_cartella(PREFISSO, io, "0000000a");
    const std::string morta = pacco::nome_cartella(PREFISSO, {io.pid, io.inizio + 1}, "0000000b");
    fs::create_directories(temp_ / viva / "ui");
    fs::create_directories(temp_ / morta / "ui");
    std::vector<sistema::prova::Esito> insieme(2);
    {
        Temporanea tmp(temp_);
        std::thread secondo([&] {
            insieme[1] = sistema::prova::esegui_con(programma_, {"--selftest"}, t_ / "errore2.txt");
        });
        insieme[0] = sistema::prova::esegui_con(programma_, {"--selftest"}, t_ / "errore.txt");
        secondo.join();
    }
    for (const auto& x : insieme) {
        EXPECT_EQ(x.stato, 0) << x.errore;
        EXPECT_EQ(stato_di(x.uscita).value("nome", Json()), "MARVOLEN") << x.uscita;
    }
    EXPECT_EQ(scompattate(), std::vector<std::string>{viva});
    sistema::rimuovi_albero(temp_ / viva, {});

    // Una cartella temporanea che non c'è o non è una cartella: l'avvio si ferma con un
    // messaggio in italiano e lo stato 1, prima di stampare qualunque cosa.
    sistema::scrivi_file_nuovo(t_ / "un file", binario::byte_di("x"));
    for (const fs::path& cattiva : {t_ / "non c'è", t_ / "un file"}) {
        Temporanea tmp(cattiva);
        e = sistema::prova::esegui_con(programma_, {"--selftest"}, t_ / "errore.txt");
        // Sotto wine il lancio stesso non riesce di rado (stato -1, nessuna uscita: il
        // programma non è nemmeno partito); un secondo lancio dice che cosa fa il programma.
        if (e.stato == -1 && e.uscita.empty() && e.errore.empty())
            e = sistema::prova::esegui_con(programma_, {"--selftest"}, t_ / "errore.txt");
        EXPECT_EQ(e.stato, 1) << cattiva;
        EXPECT_EQ(e.uscita, "");
        EXPECT_NE(e.errore.find(
                      "avvio non riuscito: non posso preparare i file del programma nella cartella "
                      "temporanea «" +
                      percorso_utf8(cattiva) + "»"),
                  std::string::npos)
            << e.errore;
        EXPECT_NE(e.errore.find("TMP e TEMP"), std::string::npos) << e.errore;
        // Lo stesso motivo resta in installer.log, nella cartella di sempre (con un errore
        // standard non c'è casella: la casella si prova in impacchettato_wine_test.sh).
        const std::string registro = binario::testo_di(
            sistema::leggi_file(t_ / "Dati locali" / "scrivolante" / "marvolen" / "installer.log"));
        EXPECT_NE(registro.find("avvio non riuscito: non posso preparare i file del programma "
                                "nella cartella temporanea «" +
                                percorso_utf8(cattiva) + "»"),
                  std::string::npos)
            << registro;
    }
}

TEST(ImpacchettatoWindows, EUnProgrammaGraficoCheNonApreUnaConsole) {
    // La scelta del sottosistema: al doppio clic nessuna finestra di console. Le prove qui
    // sopra mostrano che --selftest raggiunge lo stesso un tubo.
    const Byte eseguibile = sistema::leggi_file(MARVOLEN_ITA_PROVA);
    binario::Cursore c(eseguibile, "programma");
    if (binario::testo_di(c.byte(2)) != "MZ") GTEST_SKIP() << "non è un eseguibile di Windows";
    c.vai(0x3c);
    const std::uint32_t pe = c.u32_le();
    c.vai(pe);
    ASSERT_EQ(binario::testo_di(c.byte(4)), std::string("PE\0\0", 4));
    c.vai(pe + 4 + 20 + 68);
    EXPECT_EQ(c.u16_le(), 2) << "IMAGE_SUBSYSTEM_WINDOWS_GUI";
}

}  // namespace
