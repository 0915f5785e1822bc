#include "gui_host/config.h"

#include <gtest/gtest.h>

#include "gui_host/azioni.h"
#include "gui_host/prove/supporto.h"
#include "piattaforma/sistema/ambiente.h"
#include "piattaforma/sistema/errore_sistema.h"
#include "piattaforma/sistema/percorso.h"
#include "piattaforma/testo/testo.h"
#include "piattaforma/base/errore.h"
#include "piattaforma/sistema/uscita.h"

namespace gui_host {
namespace {

namespace fs = std::filesystem;
using installa_gui::Avvisi;

class Config : public prova::Ambiente {};

TEST_F(Config, OgniConfigurazioneMalformataDaUnErroreChiaro) {
    const struct {
        const char* testo;
        const char* parola;  // nel messaggio
    } casi[] = {
        {"", "non è JSON valido"},
        {"{\"nome\": ", "non è JSON valido"},
        {"{\"nome\": \"\xff\"}", "non è JSON valido"},
        {"[1, 2]", "un oggetto JSON"},
        {"\"testo\"", "un oggetto JSON"},
        {"{\"nome\": 3}", "«nome» deve essere un testo"},
        {"{\"nome\": \"x\", \"marcatore_installata\": 5}", "«marcatore_installata»"},
        {"{\"marcatore_installata\": [\"a\", 1]}", "«marcatore_installata»"},
        {"{\"testi\": [\"a\"]}", "«testi»"},
        {"{\"testi\": {\"fatto\": 1}}", "«testi»"},
        {"{\"path_extra\": \"cartella\"}", "«path_extra»"},
        {"{\"immagine\": 12}", "«immagine»"},
        {"{\"installer\": null}", "«installer»"},
        {"{\"attesa_finestra\": 0}", "«attesa_finestra»"},
        {"{\"attesa_finestra\": 601}", "«attesa_finestra»"},
        {"{\"attesa_finestra\": 2.5}", "«attesa_finestra»"},
        {"{\"attesa_finestra\": \"15\"}", "«attesa_finestra»"},
    };
    for (const auto& c : casi) {
        try {
            interpreta_config(c.testo);
            ADD_FAILURE() << "accettato: " << c.testo;
        } catch (const ErroreValore& e) {
            EXPECT_NE(std::string(e.what()).find(c.parola), std::string::npos) << e.what();
        }
    }
    // I vuoti e i null ammessi.
    EXPECT_NO_THROW(interpreta_config(
        "{\"nome\": \"x\", \"testi\": null, \"slug\": null, \"immagine\": null, \"path_extra\": [],"
        " \"altro\": [1, {}], \"attesa_finestra\": 600}"));
}

TEST_F(Config, UnFileMancanteOUnAdattatoreIntrovabileFermanoLAvvio) {
    EXPECT_THROW(leggi_config(cartella / "manca.json", cartella, false), sistema::ErroreSistema);
    const auto p = scrivi("gui.json", "{\"nome\": \"X\"}");
    EXPECT_THROW(leggi_config(p, cartella, true), ErroreValore);   // manca modulo_import
    EXPECT_THROW(leggi_config(p, cartella, false), ErroreValore);  // manca installer
    scrivi("gui.json", "{\"nome\": \"X\", \"modulo_import\": \"altro\"}");
    EXPECT_THROW(leggi_config(p, cartella, true), ErroreValore);
    scrivi("gui.json", "{\"nome\": \"X\", \"installer\": \"non_c_e.so\"}");
    EXPECT_THROW(leggi_config(p, cartella, false), sistema::ErroreSistema);
    EXPECT_EQ(configurazione(), nullptr);

    // Il programma impacchettato trova l'adattatore per nome.
    scrivi("gui.json", "{\"nome\": \"X\", \"modulo_import\": \"prova\"}");
    leggi_config(p, cartella, true);
    ASSERT_NE(adattatore(), nullptr);
    EXPECT_EQ((*configurazione())["nome"], "X");
}

TEST_F(Config, LImmagineDiventaUnIndirizzoData) {
    scrivi("img/testa.png", "PNG");
    scrivi("img/testa.xyzsconosciuta", "abc");
    fs::create_directories(cartella / "img" / "cartella.png");
    EXPECT_EQ(immagine_data(cartella / "img" / "testa.png"), "data:image/png;base64,UE5H");
    EXPECT_EQ(immagine_data(cartella / "img" / "testa.xyzsconosciuta"), "data:image/jpeg;base64,YWJj");
    EXPECT_EQ(immagine_data(cartella / "img" / "cartella.png"), std::nullopt);
    EXPECT_EQ(immagine_data(cartella / "img" / "manca.png"), std::nullopt);

    const fs::path grande = scrivi("img/grande.jpg", "");
    fs::resize_file(grande, std::uintmax_t{200} << 20);
    EXPECT_THROW(immagine_data(grande), ErroreValore);

    // Percorso relativo alla base; un'immagine mancante lascia null nel record.
    const auto p = scrivi("gui.json", "{\"nome\": \"X\", \"modulo_import\": \"prova\", \"immagine\": \"img/testa.png\"}");
    leggi_config(p, cartella, true);
    EXPECT_EQ(_stato()["immagine"], "data:image/png;base64,UE5H");
    scrivi("gui.json", "{\"nome\": \"X\", \"modulo_import\": \"prova\", \"immagine\": \"img/manca.png\"}");
    leggi_config(p, cartella, true);
    EXPECT_EQ(_stato()["immagine"], nullptr);
}

TEST_F(Config, ITestiSostituitiEQuelliPredefiniti) {
    EXPECT_EQ(_t("attenzione"), "Attenzione: ");  // nessuna configurazione
    configura({{"nome", "X"}, {"testi", {{"attenzione", ""}, {"fatto", "Ecco."}}}});
    EXPECT_EQ(_t("attenzione"), "");
    EXPECT_EQ(_t("fatto"), "Ecco.");
    EXPECT_EQ(_t("non_fatto"), "<b>Non fatto.</b> ");
    EXPECT_EQ(_stato()["testi"], (Json{{"attenzione", ""}, {"fatto", "Ecco."}}));
    for (const Json& vuoto : {Json(nullptr), Json::object()}) {
        configura({{"nome", "X"}, {"testi", vuoto}});
        EXPECT_EQ(_t("fatto"), "<b>Fatto.</b> Avvia il gioco e scegli <b>Italiano</b> dal menu della lingua.");
        EXPECT_EQ(_stato()["testi"], Json::object());
    }
    EXPECT_NE(_t("interrotto").find(std::string(SITO_AUTORI)), std::string::npos);
}

// L'adattatore caricato da una libreria dinamica, attraverso l'ingresso in C.
TEST_F(Config, LAdattatoreDiUnaLibreriaAttraversaIlConfineInC) {
    // Assoluto anche sotto wine, dove il percorso della build non ha la lettera del disco.
    const std::string libreria = sistema::percorso_utf8(fs::absolute(ADATTATORE_PROVA));
    const auto p = scrivi("gui.json", "{\"nome\": \"X\", \"installer\": " + testo::json_riga(Json(libreria)) +
                                          ", \"path_extra\": [\"\", \"librerie\"]}");
    leggi_config(p, cartella, false);
    const auto a = adattatore();
    ASSERT_NE(a, nullptr);
    ASSERT_TRUE(a->trova_gioco && a->controlla_gioco);

    sistema::imposta_variabile_ambiente("ADATTATORE_PROVA_GIOCO", "trovata");
    EXPECT_EQ(a->trova_gioco(), "trovata");
    sistema::imposta_variabile_ambiente("ADATTATORE_PROVA_GIOCO", std::nullopt);
    EXPECT_EQ(a->trova_gioco(), std::nullopt);

    // Avvisi in coda, racconto sull'uscita di questo lato, rifiuto come testo.
    std::vector<std::string> uscita;
    Avvisi avvisi{"già qui"};
    {
        sistema::DeviaUscita cattura([&](std::string_view t) { uscita.emplace_back(t); });
        EXPECT_EQ(a->installa(std::string("altrove"), avvisi), "rifiuto: altrove");
        EXPECT_EQ(a->disinstalla(std::string("bene")), std::nullopt);
    }
    EXPECT_EQ(avvisi, (Avvisi{"già qui", "avviso di installa"}));
    EXPECT_EQ(uscita, (std::vector<std::string>{"racconto di installa\n", "racconto di disinstalla\n"}));
    EXPECT_EQ(a->disinstalla(std::nullopt), "nessuna cartella");

    // Un guasto rinasce con il suo tipo; un'interruzione resta un'interruzione.
    try {
        a->controlla_gioco(std::string("guasto"), avvisi);
        ADD_FAILURE();
    } catch (const installa_gui::GuastoAdattatore& g) {
        EXPECT_EQ(g.tipo(), "std::runtime_error");
        EXPECT_STREQ(g.what(), "rotto dentro");
        EXPECT_EQ(installa_gui::tipo_guasto(g), "std::runtime_error");
    }
    EXPECT_THROW(a->disinstalla(std::string("interruzione")), installa_gui::InterruzioneAdattatore);
}

}  // namespace
}  // namespace gui_host
