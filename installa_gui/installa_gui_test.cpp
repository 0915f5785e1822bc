#include "installa_gui/installa_gui.h"

#include <gtest/gtest.h>

#include "fucina/prova_fucina.h"
#include "installer/diagnosi.h"
#include "installer/pacchetto.h"
#include "installer/prova_pacchetto.h"
#include "piattaforma/sistema/cartelle.h"
#include "piattaforma/sistema/file.h"
#include "piattaforma/sistema/percorso.h"

namespace installa_gui {
namespace {

namespace fs = std::filesystem;
using sistema::percorso_utf8;

const std::string NON_E_IL_GIOCO =
    "questa non sembra la cartella di MARVOLEN: non ci trovo i file del gioco (la cartella "
    "\"MARVOLEN_Data\" con dentro sharedassets0.assets, level0, resources.assets).";

class Controllo : public ::testing::Test {
  protected:
    void SetUp() override {
        risorse_ = sistema::cartella_temporanea("installa_gui_risorse");
        installer::imposta_cartella_risorse(risorse_);
        pacchetto_ = installer::prova::pacchetto_prova();
        installer::prova::scrivi_pacchetto(risorse_, pacchetto_);
    }
    void TearDown() override {
        installer::imposta_cartella_risorse(std::nullopt);
        sistema::rimuovi_albero(risorse_, sistema::ATTESE_TEMPORANEA);
    }
    fs::path risorse_;
    nlohmann::ordered_json pacchetto_;
};

TEST_F(Controllo, UnaCartellaCheNonEIlGiocoOUnPacchettoCheMancaSonoRifiuti) {
    auto copia = fucina::prova::CopiaProva::nuova();
    for (const Cartella& g : {Cartella(), Cartella(""), Cartella(percorso_utf8(risorse_)),
                              Cartella(percorso_utf8(copia.dati() / "level0"))}) {
        Avvisi avvisi;
        EXPECT_EQ(controlla_gioco(g, avvisi), NON_E_IL_GIOCO) << g.value_or("(nulla)");
        EXPECT_TRUE(avvisi.empty());
    }
    sistema::rimuovi_file(risorse_ / "traduzione.json");
    Avvisi avvisi;
    EXPECT_EQ(controlla_gioco(percorso_utf8(copia.gioco()), avvisi),
              "manca il testo della traduzione dentro il programma.");
}

TEST_F(Controllo, UnEdizioneRiconosciutaDallaRadiceODallaCartellaDeiDati) {
    for (const auto& [edizione, id] :
         {std::pair{fucina::Edizione::steam, "steam"}, std::pair{fucina::Edizione::epic, "epic"}}) {
        auto copia = fucina::prova::CopiaProva::nuova(edizione);
        for (const fs::path& g : {copia.gioco(), copia.dati()}) {
            Avvisi avvisi{"di prima"};
            EXPECT_EQ(controlla_gioco(percorso_utf8(g), avvisi), std::nullopt);
            EXPECT_EQ(avvisi,
                      (Avvisi{"di prima",
                              "riconosciuta la tua copia: " +
                                  installer::nome_edizione(pacchetto_, std::string(id)) + "."}));
        }
    }
}

TEST_F(Controllo, UnaCopiaSconosciutaElencaLeEdizioniConosciute) {
    auto copia = fucina::prova::CopiaProva::nuova();
    Byte dati = sistema::leggi_file(copia.contenitore("level0"));
    dati.push_back(0);
    sistema::scrivi_file_atomico(copia.contenitore("level0"), dati);
    Avvisi avvisi;
    EXPECT_EQ(controlla_gioco(percorso_utf8(copia.gioco()), avvisi), std::nullopt);
    ASSERT_EQ(avvisi.size(), 1u);
    const std::string nomi = installer::nome_edizione(pacchetto_, std::string("steam")) + ", " +
                             installer::nome_edizione(pacchetto_, std::string("epic"));
    EXPECT_EQ(avvisi[0],
              "i file di questa copia non sono quelli delle edizioni che conosco (" + nomi +
                  "): posso installare lo stesso, ma solo se il testo inglese che ci trovo "
                  "dentro e' esattamente quello da cui abbiamo tradotto — lo verifico voce per "
                  "voce prima di scrivere.");
}

TEST_F(Controllo, ConIlMarcatoreNienteAvvisiAncheSeIllegibile) {
    auto copia = fucina::prova::CopiaProva::nuova();
    Byte dati = sistema::leggi_file(copia.contenitore("level0"));
    dati.push_back(0);
    sistema::scrivi_file_atomico(copia.contenitore("level0"), dati);
    for (const std::string& marcatore :
         {std::string("{\"versione\": \"1\"}"), std::string("\xff non json")}) {
        sistema::scrivi_file_atomico(copia.dati() / "_it_traduzione.json",
                                     binario::byte_di(marcatore));
        Avvisi avvisi;
        EXPECT_EQ(controlla_gioco(percorso_utf8(copia.dati()), avvisi), std::nullopt);
        EXPECT_TRUE(avvisi.empty());
    }
}

// Con un marcatore che dice le impronte della traduzione, il controllo dice se i file del
// gioco la portano ancora: sono le parole da cui la shell fa lo stato.
TEST_F(Controllo, ConIlMarcatoreDiceSeIFileNonPortanoPiuLaTraduzione) {
    struct Caso {
        const char* nome;
        bool cambia_level0;    // un file che nessuno conosce (un aggiornamento)
        bool level0_tradotto;  // level0 ha l'impronta della traduzione del marcatore
        std::string parole;    // nell'unico avviso; vuoto: nessun avviso
    };
    const std::vector<Caso> casi = {
        {"gli originali", false, false, "la traduzione non e' piu' installata"},
        {"un aggiornamento", true, false, "il gioco e' stato aggiornato dopo l'installazione"},
        {"a meta'", false, true, "il gioco e' stato aggiornato solo in parte"},
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.nome);
        auto copia = fucina::prova::CopiaProva::nuova();
        if (caso.cambia_level0) {
            Byte dati = sistema::leggi_file(copia.contenitore("level0"));
            dati.push_back(0);
            sistema::scrivi_file_atomico(copia.contenitore("level0"), dati);
        }
        nlohmann::ordered_json patch = nlohmann::ordered_json::object();
        for (const auto& n : installer::CONTENITORI) patch[std::string(n)] = std::string(64, '0');
        if (caso.level0_tradotto) patch["level0"] = installer::sha(copia.contenitore("level0"));
        const nlohmann::ordered_json marcatore = {{"versione", "1"}, {"impronte_patch", patch}};
        sistema::scrivi_file_atomico(copia.dati() / "_it_traduzione.json",
                                     binario::byte_di(marcatore.dump()));
        Avvisi avvisi;
        EXPECT_EQ(controlla_gioco(percorso_utf8(copia.gioco()), avvisi), std::nullopt);
        ASSERT_EQ(avvisi.size(), 1u);
        EXPECT_NE(avvisi[0].find(caso.parole), std::string::npos) << avvisi[0];
    }
}

}  // namespace
}  // namespace installa_gui
