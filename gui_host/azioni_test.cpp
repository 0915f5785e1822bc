#include "gui_host/azioni.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "gui_host/pagina_browser.h"
#include "gui_host/prove/supporto.h"
#include "gui_host/registro.h"
#include "piattaforma/base/errore.h"
#include "piattaforma/sistema/ambiente.h"
#include "piattaforma/sistema/percorso.h"
#include "piattaforma/sistema/uscita.h"
#include "piattaforma/testo/testo.h"

namespace gui_host {
namespace {

namespace fs = std::filesystem;
using installa_gui::Adattatore;
using installa_gui::Avvisi;
using installa_gui::Cartella;
using installa_gui::Risposta;
using prova::FinestraFinta;

// Un adattatore di prova: ogni operazione fa ciò che la prova le dice e conta le
// chiamate.
struct Finto {
    std::function<Risposta(const Cartella&, Avvisi&)> controlla;
    std::function<Risposta(const Cartella&, Avvisi&)> installa = [](const Cartella&, Avvisi&) {
        return Risposta();
    };
    std::function<Risposta(const Cartella&)> disinstalla = [](const Cartella&) {
        return Risposta();
    };
    std::function<Cartella()> trova;
    // Con `situazione` l'adattatore è tipizzato: installa e disinstalla mandano i fatti
    // di `fatti` e rispondono con `rifiuto_tipizzato`.
    std::function<std::optional<installa_gui::Fatto>(const Cartella&)> situazione;
    std::vector<installa_gui::Fatto> fatti;
    Risposta rifiuto_tipizzato;
    std::atomic<int> controlli{0}, installazioni{0}, ricerche{0};

    void usa() {
        Adattatore a;
        if (controlla)
            a.controlla_gioco = [this](const Cartella& g, Avvisi& av) {
                ++controlli;
                return controlla(g, av);
            };
        if (trova)
            a.trova_gioco = [this] {
                ++ricerche;
                return trova();
            };
        a.installa = [this](const Cartella& g, Avvisi& av) {
            ++installazioni;
            return installa(g, av);
        };
        a.disinstalla = [this](const Cartella& g) { return disinstalla(g); };
        if (situazione) {
            a.situazione = [this](const Cartella& g) { return situazione(g); };
            a.installa_tipizzata = [this](const Cartella&, Avvisi&,
                                          const installa_gui::Fatti& manda) {
                ++installazioni;
                for (const auto& f : fatti) manda(f);
                return rifiuto_tipizzato;
            };
            a.disinstalla_tipizzata = [this](const Cartella&, const installa_gui::Fatti& manda) {
                for (const auto& f : fatti) manda(f);
                return rifiuto_tipizzato;
            };
        }
        imposta_adattatore(std::make_shared<const Adattatore>(std::move(a)));
    }
};

class Azioni : public prova::Ambiente {
  protected:
    void SetUp() override {
        Ambiente::SetUp();
        configura({{"nome", "MARVOLEN"}, {"marcatore_installata", "_it_traduzione.json"}});
    }

    // Esegue l'azione dalla pagina finta e dà l'esito; le righe dal vivo in `righe`.
    Json esegui(const std::string& azione) {
        FinestraFinta f;
        f.apri();
        const Json esito = Api().esegui(azione);
        imposta_finestra(nullptr);
        righe = f.raccolti();
        return esito;
    }

    static std::string riga(const std::string& linea, bool err = false) {
        return "window.aggiungiLog(" + testo::json_stringa_ascii(linea) + ", " +
               (err ? "\"err\"" : "null") + ")";
    }

    std::vector<std::string> righe;
    Finto finto;
};

TEST_F(Azioni, DisinstallaRiuscitaERifiutata) {
    finto.usa();
    Json esito = esegui("disinstalla");
    // Dopo i membri del record, il resoconto della sezione, per "Copia il resoconto".
    EXPECT_EQ(esito["resoconto"].get<std::string>().rfind("===== ", 0), 0u);
    EXPECT_NE(esito["resoconto"].get<std::string>().find("Ripristino i file originali"),
              std::string::npos);
    esito.erase("resoconto");
    EXPECT_EQ(esito, (Json{{"ok", true},
                           {"messaggio", "<b>Fatto.</b> Il gioco è tornato com'era."},
                           {"registro", sistema::percorso_utf8(percorso_registro())}}));
    EXPECT_EQ(righe, std::vector<std::string>{riga("Ripristino i file originali…")});

    finto.disinstalla = [](const Cartella&) { return Risposta("non trovo le copie di sicurezza"); };
    esito = esegui("disinstalla");
    EXPECT_FALSE(esito["ok"].get<bool>());
    EXPECT_EQ(esito["messaggio"], "<b>Non fatto.</b> non trovo le copie di sicurezza");
    EXPECT_EQ(righe.back(), riga("non trovo le copie di sicurezza", true));
}

TEST_F(Azioni, UnControlloRifiutatoMostraPrimaGliAvvisiENonInstalla) {
    finto.controlla = [](const Cartella&, Avvisi& a) {
        a.push_back("copia strana");
        return Risposta("questa non sembra la cartella");
    };
    finto.usa();
    const Json esito = esegui("installa");
    EXPECT_EQ(esito["messaggio"], "<b>Non fatto.</b> questa non sembra la cartella");
    EXPECT_EQ(righe, (std::vector<std::string>{riga("Attenzione: copia strana"),
                                               riga("questa non sembra la cartella", true)}));
    EXPECT_EQ(finto.installazioni, 0);
}

TEST_F(Azioni, GliAvvisiDelControlloSiMostranoUnaVoltaEQuelliDelMotoreDopo) {
    finto.controlla = [](const Cartella&, Avvisi& a) {
        a.push_back("i file di questa copia non sono quelli delle edizioni che conosco");
        return Risposta();
    };
    finto.installa = [](const Cartella&, Avvisi& a) {
        EXPECT_EQ(a.size(), 1u);
        sistema::stampa("Verifico il catalogo inglese…");
        sistema::scrivi("   \n");
        a.push_back("uso le copie di sicurezza");
        return Risposta();
    };
    finto.usa();
    for (const char* azione : {"installa", "reinstalla", "qualunque"}) {
        const Json esito = esegui(azione);
        EXPECT_TRUE(esito["ok"].get<bool>());
        EXPECT_EQ(esito["messaggio"],
                  "<b>Fatto.</b> Avvia il gioco e scegli <b>Italiano</b> dal menu della lingua.");
        EXPECT_EQ(righe, (std::vector<std::string>{
                             riga("Attenzione: i file di questa copia non sono quelli delle "
                                  "edizioni che conosco"),
                             riga("Costruisco la traduzione dai tuoi file e la verifico…"),
                             riga("Verifico il catalogo inglese…"),
                             riga("Attenzione: uso le copie di sicurezza")}))
            << azione;
    }
    // Anche il file di registro ha il racconto catturato, con la riga di chiusura.
    const std::string r = registro();
    EXPECT_NE(r.find("\nVerifico il catalogo inglese…"), std::string::npos);
    EXPECT_NE(r.find("ESITO {\"ok\": true"), std::string::npos);
}

TEST_F(Azioni, UnMessaggioFattoConHtmlSiAggiungeInvariato) {
    configura({{"nome", "MARVOLEN"}, {"messaggio_fatto", "Scegli <i>Italiano</i> & gioca."}});
    finto.usa();
    EXPECT_EQ(esegui("installa")["messaggio"], "<b>Fatto.</b> Scegli <i>Italiano</i> & gioca.");
}

TEST_F(Azioni, IlTestoDErroreDellAdattatoreArrivaAlMessaggioSenzaMarcatureAttive) {
    const std::string ostile = "C:\\Giochi\\<img src=x onerror=\"alert('x')\"> & co\nriga due";
    finto.installa = [&](const Cartella& g, Avvisi&) {
        return Risposta("non riesco a scrivere in " + g.value_or("?"));
    };
    finto.usa();
    imposta_gioco(ostile);
    const Json esito = esegui("installa");
    EXPECT_EQ(esito["messaggio"],
              "<b>Non fatto.</b> non riesco a scrivere in C:\\Giochi\\&lt;img src=x onerror=&quot;"
              "alert(&#39;x&#39;)&quot;&gt; &amp; co\nriga due");
    // Il registro resta testo semplice: la riga d'errore è quella dell'adattatore.
    EXPECT_EQ(
        righe[righe.size() - 2],
        riga("non riesco a scrivere in C:\\Giochi\\<img src=x onerror=\"alert('x')\"> & co", true));
}

TEST_F(Azioni, UnGuastoCheSfuggeAllAdattatoreEImprevistoConDueRigheDErrore) {
    finto.installa = [](const Cartella&, Avvisi&) -> Risposta {
        try {
            throw std::runtime_error("disco pieno");
        } catch (...) {
            std::throw_with_nested(std::logic_error("scrittura interrotta"));
        }
    };
    finto.usa();
    const Json esito = esegui("installa");
    EXPECT_FALSE(esito["ok"].get<bool>());
    EXPECT_EQ(esito["messaggio"],
              "<b>Non fatto.</b> Errore imprevisto — il gioco non dovrebbe essere stato toccato.");
    EXPECT_EQ(righe, (std::vector<std::string>{
                         riga("Costruisco la traduzione dai tuoi file e la verifico…"),
                         riga("std::logic_error: scrittura interrotta", true),
                         riga("std::logic_error: scrittura interrotta", true),
                         riga("causato da std::runtime_error: disco pieno", true)}));
    const std::string r = registro();
    EXPECT_NE(r.find("scrittura interrotta"), std::string::npos);
    EXPECT_NE(r.find("causato da std::runtime_error: disco pieno"), std::string::npos);
    EXPECT_NE(r.find("ESITO {\"ok\": false"), std::string::npos);
}

TEST_F(Azioni, UnInterruzioneOUnLavoroSenzaEsitoDannoIlMessaggioConIlRegistro) {
    finto.installa = [](const Cartella&, Avvisi&) -> Risposta { throw 7; };
    finto.usa();
    const std::string percorso = sistema::percorso_utf8(percorso_registro());
    Json esito = esegui("installa");
    EXPECT_FALSE(esito["ok"].get<bool>());
    EXPECT_NE(esito["messaggio"].get<std::string>().find("<b>" + percorso + "</b>"),
              std::string::npos);
    EXPECT_EQ(esito["messaggio"], _interrotto());

    esito = _esegui_con("installa", [] { return std::optional<Json>(); });
    esito.erase("resoconto");
    EXPECT_EQ(esito, (Json{{"ok", false}, {"messaggio", _interrotto()}, {"registro", percorso}}));

    configura({{"nome", "MARVOLEN"}, {"testi", {{"interrotto", "fermo senza segnaposto"}}}});
    EXPECT_EQ(_esegui_con("installa", [] { return std::optional<Json>(); })["messaggio"],
              "fermo senza segnaposto");
    configura({{"nome", "MARVOLEN"}, {"testi", {{"interrotto", "vedi %s."}}}});
    EXPECT_EQ(_interrotto(), "vedi " + percorso + ".");
}

TEST_F(Azioni, LaDemoRecitaSenzaToccareLAdattatore) {
    configura({{"nome", "MARVOLEN"},
               {"testi", {{"disinstallata", "sostituito"}, {"fatto", "fatto sostituito"}}}});
    finto.controlla = [](const Cartella&, Avvisi&) { return Risposta(); };
    finto.usa();
    imposta_demo(true);
    Json esito = esegui("disinstalla");
    EXPECT_EQ(esito["messaggio"], "<b>Fatto.</b> Il gioco è tornato com'era.");
    EXPECT_EQ(righe.size(), 4u);
    esito = esegui("installa");
    EXPECT_EQ(esito["messaggio"], "fatto sostituito");
    EXPECT_EQ(righe.size(), 6u);
    EXPECT_EQ(righe.back(), riga("(demo: nessun file è stato toccato)"));
    EXPECT_EQ(finto.controlli + finto.installazioni, 0);
}

TEST_F(Azioni, ApriConsegnaSoloIndirizziWeb) {
    std::vector<std::string> aperti;
    imposta_apertura_indirizzi([&](std::string_view u) { aperti.emplace_back(u); });
    for (const char* u : {"https://esempio.it/x", "HTTP://esempio.it", "file:///etc/passwd",
                          "C:\\Windows\\system32\\calc.exe", "javascript:alert(1)", "", "httpx://a",
                          "https://utente:parola@esempio.it/", "https://esempio.it/\r\n--x",
                          "https://esempio.it/\xe2\x80\xaegpj.exe"})
        EXPECT_TRUE(Api().apri(u)) << u;
    EXPECT_EQ(aperti, (std::vector<std::string>{"https://esempio.it/x", "HTTP://esempio.it"}));
    imposta_apertura_indirizzi(
        [](std::string_view) { throw std::runtime_error("nessun browser"); });
    EXPECT_TRUE(Api().apri("https://esempio.it"));
}

// ---------------------------------------------------------------------------
// Il record dello stato

TEST_F(Azioni, SenzaCartellaLaRicercaSiRipeteFinchéNonTrova) {
    finto.trova = [] { return Cartella(); };
    finto.usa();
    Json r = Api().info();
    EXPECT_EQ(r["percorso"], nullptr);
    EXPECT_EQ(r["mancante"], false);
    EXPECT_EQ(r["stato"], "non");
    Api().info();
    EXPECT_EQ(finto.ricerche, 2);

    // I membri, nell'ordine.
    std::vector<std::string> chiavi;
    for (const auto& [k, v] : r.items()) chiavi.push_back(k);
    EXPECT_EQ(chiavi, (std::vector<std::string>{
                          "nome", "sviluppatore", "versione", "immagine", "registro", "testi",
                          "percorso", "mancante", "stato", "diritti", "versione_installata",
                          "versione_pacchetto", "ultimo_rifiuto", "recapito_resoconto"}));

    const std::string trovata = sistema::percorso_utf8(cartella);
    finto.trova = [&] { return Cartella(trovata); };
    EXPECT_EQ(Api().info()["percorso"], trovata);
    Api().info();
    EXPECT_EQ(finto.ricerche, 3);
}

TEST_F(Azioni, LoStatoSecondoMarcatoriEGiudizioDellAdattatore) {
    finto.controlla = [](const Cartella&, Avvisi& a) {
        a.push_back("Aggiornamento consigliato");
        return Risposta();
    };
    finto.usa();
    const fs::path dir = cartella / "gioco";
    fs::create_directories(dir / "_cartella_marcatore");
    imposta_gioco(sistema::percorso_utf8(dir));
    Json r = _stato();
    EXPECT_EQ(r["stato"], "aggiornabile");
    EXPECT_EQ(r["mancante"], false);

    // Un marcatore che è una cartella non conta; un file sì, dato da solo o in elenco.
    configura({{"nome", "MARVOLEN"}, {"marcatore_installata", "_cartella_marcatore"}});
    EXPECT_EQ(_stato()["stato"], "aggiornabile");
    scrivi("gioco/_it_traduzione.json", "{}");
    const int prima = finto.controlli;
    for (const Json& m :
         {Json("_it_traduzione.json"), Json::array({"altro", "_it_traduzione.json"})}) {
        configura({{"nome", "MARVOLEN"}, {"marcatore_installata", m}});
        r = _stato();
        EXPECT_EQ(r["stato"], "installata");
        EXPECT_EQ(r["mancante"], false);
    }
    // Con il marcatore l'adattatore è chiesto lo stesso: i file del gioco possono non
    // portare più la traduzione.
    EXPECT_EQ(finto.controlli, prima + 2);
    const std::vector<std::pair<std::string, std::string>> giudizi = {
        {"il gioco e' stato aggiornato dopo l'installazione: installala di nuovo",
         "da_reinstallare"},
        {"la traduzione non e' piu' installata: i file sono gli originali", "non"},
        {"il gioco e' stato aggiornato solo in parte", "installata"},
    };
    for (const auto& [avviso, atteso] : giudizi) {
        finto.controlla = [avviso = avviso](const Cartella&, Avvisi& a) {
            a.push_back(avviso);
            return Risposta("un rifiuto non rende mancante una cartella con il marcatore");
        };
        r = _stato();
        EXPECT_EQ(r["stato"], atteso) << avviso;
        EXPECT_EQ(r["mancante"], false);
    }

    // Una cartella rifiutata può essere ancora aggiornabile.
    configura({{"nome", "MARVOLEN"}, {"marcatore_installata", "manca"}});
    finto.controlla = [](const Cartella&, Avvisi& a) {
        a.push_back("i file NON SONO QUELLI che conosco");
        return Risposta("non è il gioco");
    };
    r = _stato();
    EXPECT_EQ(r["mancante"], true);
    EXPECT_EQ(r["stato"], "aggiornabile");

    // Un guasto del controllo si ingoia.
    finto.controlla = [](const Cartella&, Avvisi&) -> Risposta { throw std::runtime_error("x"); };
    EXPECT_EQ(_stato()["stato"], "non");
}

// Con il lato tipizzato lo stato viene dai campi della situazione: gli avvisi del
// controllo, qualunque cosa dicano, non decidono più niente.
TEST_F(Azioni, LoStatoTipizzatoVieneDaiCampiNonDalleFrasi) {
    finto.controlla = [](const Cartella&, Avvisi& a) {
        a.push_back("i file NON SONO QUELLI che conosco, aggiornata dopo l'installazione");
        return Risposta();
    };
    installa_gui::Fatto sit;
    finto.situazione = [&](const Cartella&) { return std::optional<installa_gui::Fatto>(sit); };
    finto.usa();
    const fs::path dir = cartella / "gioco";
    fs::create_directories(dir);
    imposta_gioco(sistema::percorso_utf8(dir));
    const auto con = [](installa_gui::Fatto f, const installa_gui::Fatto& piu) {
        for (const auto& [k, v] : piu.items()) f[k] = v;
        return f;
    };
    const installa_gui::Fatto base = {
        {"errore", nullptr},           {"installata", false},
        {"provenienza", nullptr},      {"superata", false},
        {"edizione", "originale"},     {"diritti", nullptr},
        {"occupata", false},           {"versione_installata", nullptr},
        {"versione_pacchetto", "1.2"}, {"confronto_versioni", nullptr}};
    const installa_gui::Fatto nostra = {{"installata", true},
                                        {"provenienza", "nostra"},
                                        {"versione_installata", "1.2"},
                                        {"confronto_versioni", 0}};
    struct Caso {
        const char* nome;
        bool marcatore;  // il marcatore di gui.json c'è
        installa_gui::Fatto piu;
        const char* stato;
    };
    const std::vector<Caso> casi = {
        {"originale", false, {}, "non"},
        {"sconosciuta", false, {{"edizione", "sconosciuta"}}, "aggiornabile"},
        {"installata", true, nostra, "installata"},
        {"marcatore senza traduzione",
         true,
         {{"installata", true}, {"provenienza", "inglese"}},
         "non"},
        {"superata dal negozio",
         true,
         {{"installata", true}, {"provenienza", "inglese"}, {"superata", true}},
         "da_reinstallare"},
        {"aggiornata in parte", true, con(nostra, {{"provenienza", "mista"}}),
         "aggiornata_in_parte"},
        {"versione nuova disponibile", true,
         con(nostra, {{"versione_installata", "1.0"}, {"confronto_versioni", -1}}),
         "aggiornamento_disponibile"},
        {"installata una più nuova", true,
         con(nostra, {{"versione_installata", "2.0"}, {"confronto_versioni", 1}}), "piu_recente"},
        {"occupata vince", true, con(nostra, {{"occupata", true}, {"provenienza", "mista"}}),
         "occupata"},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(c.nome);
        std::error_code ec;
        fs::remove(dir / "_it_traduzione.json", ec);
        if (c.marcatore) scrivi("gioco/_it_traduzione.json", "{}");
        sit = con(base, c.piu);
        const Json r = _stato();
        EXPECT_EQ(r["stato"], c.stato);
        EXPECT_EQ(r["mancante"], false);
        EXPECT_EQ(r["versione_pacchetto"], "1.2");
        EXPECT_EQ(r["versione_installata"], sit["versione_installata"]);
    }
    EXPECT_EQ(finto.controlli, 0);  // lo stato non ha chiesto il giudizio a parole

    // I diritti dai loro campi; una cartella che non è il gioco è mancante.
    sit = con(
        base,
        {{"diritti",
          {{"motivo", "in_uso"}, {"messaggio", "chiudi il gioco"}, {"amministratore", false}}}});
    Json r = _stato();
    EXPECT_EQ(
        r["diritti"],
        (Json{{"messaggio", "chiudi il gioco"}, {"amministratore", false}, {"motivo", "in_uso"}}));
    std::error_code ec;
    fs::remove(dir / "_it_traduzione.json", ec);
    sit = con(base, {{"errore", "non e' il gioco"}, {"edizione", nullptr}});
    r = _stato();
    EXPECT_EQ(r["mancante"], true);
    EXPECT_EQ(r["stato"], "non");
    // Una situazione che non si legge (un guasto) lascia il marcatore dire com'è.
    finto.situazione = [](const Cartella&) -> std::optional<installa_gui::Fatto> {
        throw std::runtime_error("x");
    };
    EXPECT_EQ(_stato()["stato"], "non");
}

// Con il lato tipizzato l'esito porta il genere del rifiuto, la barra riceve
// l'avanzamento, e lo stato ricorda l'ultimo rifiuto su questa cartella.
TEST_F(Azioni, LEsitoTipizzatoPortaIlGenereEAvanzaLaBarra) {
    installa_gui::Fatto sit{{"edizione", "sconosciuta"}, {"versione_pacchetto", "1.2"}};
    finto.situazione = [&](const Cartella&) { return std::optional<installa_gui::Fatto>(sit); };
    finto.fatti = {{{"fase", "inglese"}, {"fatti", 0}, {"totale", 1}},
                   {{"fase", "scrittura"}, {"fatti", 4}, {"totale", 4}},
                   {{"rifiuto", "inglese_cambiato"}}};
    finto.rifiuto_tipizzato = "il testo inglese e' cambiato: 5 voci";
    finto.usa();
    imposta_gioco(sistema::percorso_utf8(cartella));
    Json esito = esegui("installa");
    EXPECT_EQ(esito["ok"], false);
    EXPECT_EQ(esito["rifiuto"], "inglese_cambiato");
    EXPECT_EQ(esito["resoconto"].get<std::string>().rfind("===== ", 0), 0u);
    // La sezione intera, come nel file: chiusa dalla sua riga ESITO.
    EXPECT_NE(esito["resoconto"].get<std::string>().find("\nESITO {\"ok\": false"),
              std::string::npos);
    std::size_t barre = 0;
    for (const auto& riga : righe)
        if (riga.find("scrittura") != std::string::npos &&
            riga.find("\"avanzamento\")") != std::string::npos)
            ++barre;
    EXPECT_EQ(barre, 1u) << testo::unisci(righe, "\n");
    EXPECT_EQ(_stato()["ultimo_rifiuto"], "inglese_cambiato");
    // Quando i file del gioco cambiano (il negozio rimette gli originali) il rifiuto di
    // allora non vale più; finché restano come allora, sì.
    sit["edizione"] = "originale";
    EXPECT_EQ(_stato()["ultimo_rifiuto"], nullptr);
    sit["edizione"] = "sconosciuta";
    EXPECT_EQ(_stato()["ultimo_rifiuto"], "inglese_cambiato");
    // Il registro ha una sola riga ESITO, senza la sezione dentro.
    const std::string log = registro();
    EXPECT_EQ(log.find("ESITO"), log.rfind("ESITO"));
    EXPECT_EQ(log.find("\"resoconto\""), std::string::npos);

    // Riuscita: nessun genere, e l'ultimo rifiuto è dimenticato.
    finto.fatti = {{{"rifiuto", "nessuno"}}};
    finto.rifiuto_tipizzato = std::nullopt;
    esito = esegui("disinstalla");
    EXPECT_EQ(esito["ok"], true);
    EXPECT_EQ(esito["rifiuto"], nullptr);
    EXPECT_EQ(_stato()["ultimo_rifiuto"], nullptr);
}

TEST_F(Azioni, UnaCartellaSparitaEMancanteSenzaChiedereAllAdattatore) {
    finto.controlla = [](const Cartella&, Avvisi&) { return Risposta(); };
    finto.usa();
    imposta_gioco(sistema::percorso_utf8(cartella / "non-esiste"));
    const Json r = _stato();
    EXPECT_EQ(r["mancante"], true);
    EXPECT_EQ(r["stato"], "non");
    EXPECT_EQ(finto.controlli, 0);

    // Senza controlla_gioco una cartella che esiste non è mai mancante.
    Finto senza;
    senza.usa();
    imposta_gioco(sistema::percorso_utf8(cartella));
    EXPECT_EQ(_stato()["mancante"], false);
}

TEST_F(Azioni, SenzaNomeOMarcatoreIlRecordNonSiPuoCostruire) {
    finto.usa();
    configura({{"marcatore_installata", "m"}});
    EXPECT_THROW(_stato(), ErroreValore);
    configura({{"nome", "MARVOLEN"}});
    EXPECT_NO_THROW(_stato());  // nessuna cartella: il marcatore non serve
    imposta_gioco(sistema::percorso_utf8(cartella));
    EXPECT_THROW(_stato(), ErroreValore);
}

TEST_F(Azioni, LaSceltaDellaCartellaDalDialogo) {
    finto.usa();
    imposta_gioco("prima");
    FinestraFinta f;
    f.apri();
    EXPECT_EQ(Api().scegli_cartella(), nullptr);  // annullato
    EXPECT_EQ(Api().info()["percorso"], "prima");
    f.dialogo_rotto = true;
    EXPECT_EQ(Api().scegli_cartella(), nullptr);
    f.dialogo_rotto = false;
    f.scelte = {sistema::percorso_utf8(cartella), "seconda"};
    EXPECT_EQ(Api().scegli_cartella()["percorso"], sistema::percorso_utf8(cartella));
    EXPECT_EQ(gioco(), sistema::percorso_utf8(cartella));
    imposta_finestra(nullptr);
}

TEST_F(Azioni, LaCartellaScrittaNellaPaginaNelBrowser) {
    finto.usa();
    imposta_gioco("prima");
    const std::string qui = sistema::percorso_utf8(cartella);
    // Spazi e virgolette intorno, come da un gestore di file, se ne vanno.
    EXPECT_EQ(imposta_cartella_scritta(Json::array({"  '" + qui + "'\n"}))["percorso"], qui);
    EXPECT_EQ(gioco(), qui);
    EXPECT_EQ(imposta_cartella_scritta(Json::array({"\"" + qui + "\""}))["percorso"], qui);
    const std::string casa = sistema::percorso_utf8(sistema::cartella_utente());
    EXPECT_EQ(imposta_cartella_scritta(Json::array({"~/Giochi/MARVOLEN"}))["percorso"],
              casa + "/Giochi/MARVOLEN");
    // Ciò che non è un percorso assoluto non cambia la cartella attuale.
    imposta_gioco("prima");
    for (const std::string& sbagliato :
         {std::string(""), std::string("   "), std::string("relativa/MARVOLEN"),
          std::string("~utente/x"), std::string(5000, 'a')})
        EXPECT_THROW(imposta_cartella_scritta(Json::array({sbagliato})), ErroreValore) << sbagliato;
    EXPECT_THROW(imposta_cartella_scritta(Json::array({1})), ErroreValore);
    EXPECT_EQ(gioco(), "prima");
}

// ---------------------------------------------------------------------------
// Le chiamate della pagina e la chiusura durante un'azione

TEST_F(Azioni, LeChiamateDellaPaginaPerNomeConArgomentiControllati) {
    finto.usa();
    imposta_demo(true);
    std::vector<std::string> aperti;
    imposta_apertura_indirizzi([&](std::string_view u) { aperti.emplace_back(u); });
    EXPECT_EQ(chiama("info", Json::array())["nome"], "MARVOLEN");
    EXPECT_EQ(chiama("apri", Json::array({"https://scrivolante.it"})), true);
    EXPECT_EQ(aperti, std::vector<std::string>{"https://scrivolante.it"});
    EXPECT_EQ(chiama("esegui", Json::array({"disinstalla"}))["ok"], true);
    EXPECT_EQ(chiama("scegli_cartella", Json::array()), nullptr);  // nessuna finestra: annullato

    // Un'azione sconosciuta non diventa un'installazione; argomenti sbagliati non
    // arrivano all'operazione.
    const std::string sezioni_prima = registro();
    for (const auto& [op, args] : std::vector<std::pair<std::string, Json>>{
             {"esegui", Json::array({"formatta"})},
             {"esegui", Json::array()},
             {"esegui", Json::array({1})},
             {"esegui", Json::array({"installa", "disinstalla"})},
             {"apri", Json::array()},
             {"cancella", Json::array()},
             {"", Json::array()}}) {
        SCOPED_TRACE(op + " " + args.dump());
        EXPECT_THROW(chiama(op, args), ErroreValore);
    }
    EXPECT_EQ(registro(), sezioni_prima);
    EXPECT_EQ(aperti.size(), 1u);
}

TEST_F(Azioni, AspettaAzioniTornaSoloDopoLaChiusuraDelRegistro) {
    aspetta_azioni();  // nessuna azione: torna subito
    std::promise<void> via;
    std::shared_future<void> segnale = via.get_future().share();
    std::thread pagina([segnale] {
        _esegui_con("installa", [segnale]() -> std::optional<Json> {
            _log("scrivo i file del gioco");
            segnale.wait();
            _log("ultimo file scritto");
            return Json{{"ok", true}, {"messaggio", "fatto"}};
        });
    });
    // La finestra si chiude mentre l'azione scrive.
    while (registro().find("scrivo i file del gioco") == std::string::npos)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    auto attesa = std::async(std::launch::async, [] { aspetta_azioni(); });
    EXPECT_EQ(attesa.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    via.set_value();
    attesa.get();
    // Quando l'attesa finisce la sezione è chiusa con il suo esito.
    const std::string r = registro();
    EXPECT_NE(r.find("ultimo file scritto"), std::string::npos);
    EXPECT_NE(r.find("ESITO {\"ok\": true"), std::string::npos) << r;
    EXPECT_FALSE(registro_aperto());
    pagina.join();
}

}  // namespace
}  // namespace gui_host
