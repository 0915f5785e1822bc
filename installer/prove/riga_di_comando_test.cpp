// La riga di comando del motore: uso sbagliato, gioco non trovato, rifiuti, riuscita con
// avvisi, la sola verifica.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "installer/prove/pacchetto_vero.h"
#include "installer/riga_di_comando.h"
#include "piattaforma/sistema/ambiente.h"
#include "piattaforma/sistema/percorso.h"
#include "piattaforma/sistema/uscita.h"

namespace installer::prova {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

struct Esito {
    int stato;
    std::vector<std::string> righe;
};

Esito esegui(const std::vector<std::string>& argomenti, const Opzioni& o = {}) {
    std::ostringstream uscita;
    int stato;
    {
        sistema::DeviaUscita devia(uscita);
        stato = riga_di_comando(argomenti, o);
    }
    std::vector<std::string> righe;
    std::istringstream in(uscita.str());
    for (std::string r; std::getline(in, r);) righe.push_back(r);
    return {stato, righe};
}

TEST(RigaDiComando, UsoSbagliatoEAiuto) {
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"--boh"}, {"cartella"}, {"--gioco"}, {"--disinstalla", "--verifica"}}) {
        const auto e = esegui(args);
        EXPECT_EQ(e.stato, 2) << args[0];
        EXPECT_TRUE(e.righe.empty()) << args[0];
    }
    const auto aiuto = esegui({"-h"});
    EXPECT_EQ(aiuto.stato, 0);
    EXPECT_THAT(aiuto.righe.front(), ::testing::StartsWith("uso: installer"));
}

TEST(RigaDiComando, CartellaCheNonEIlGioco) {
    Banco b;
    const std::string altrove = sistema::percorso_utf8(b.copia.cartella());
    const auto e = esegui({"--gioco", altrove}, b.opzioni());
    EXPECT_EQ(e.stato, 1);
    EXPECT_THAT(e.righe, ElementsAre("gioco: " + altrove, "",
                                     "VERDETTO: installazione NON riuscita - non trovo i file del "
                                     "gioco (la cartella \"MARVOLEN_Data\") qui."));
}

TEST(RigaDiComando, DisinstallaSuUnaCopiaMaiTradotta) {
    Banco b;
    const auto e = esegui({"--disinstalla", "--gioco", sistema::percorso_utf8(b.copia.gioco())},
                          b.opzioni());
    EXPECT_EQ(e.stato, 1);
    EXPECT_EQ(e.righe.back(),
              "VERDETTO: disinstallazione NON riuscita - la traduzione non risulta installata qui.");
}

TEST(RigaDiComando, VerificaPoiInstallaConAvvisiPoiDisinstalla) {
    Banco b;
    const std::string gioco = sistema::percorso_utf8(b.copia.gioco());
    const auto v = esegui({"--verifica", "--gioco", gioco}, b.opzioni());
    EXPECT_EQ(v.stato, 0);
    EXPECT_EQ(v.righe.back(),
              "VERDETTO: verifica riuscita - la traduzione si installa su questa copia; non ho "
              "scritto niente.");
    EXPECT_EQ(b.stato("steam"), "originali");
    EXPECT_EQ(impronte_file(b.dati(), ".en.bak").at("level0"), std::nullopt);
    EXPECT_TRUE(avanzi(b.dati()).empty());

    ASSERT_EQ(esegui({"--gioco", gioco}, b.opzioni()).stato, 0);
    const auto di_nuovo = esegui({"--gioco=" + gioco}, b.opzioni());
    EXPECT_EQ(di_nuovo.stato, 0);
    const auto n = di_nuovo.righe.size();
    ASSERT_GE(n, 3u);
    EXPECT_EQ(di_nuovo.righe[n - 3],
              "attenzione: la traduzione risultava gia' installata: la rifaccio da capo.");
    EXPECT_EQ(di_nuovo.righe[n - 2], "");
    EXPECT_EQ(di_nuovo.righe[n - 1], "VERDETTO: installazione riuscita");

    const auto d = esegui({"--gioco", gioco, "--disinstalla"}, b.opzioni());
    EXPECT_EQ(d.stato, 0);
    EXPECT_EQ(d.righe.back(), "VERDETTO: disinstallazione riuscita");
    EXPECT_EQ(b.stato("steam"), "originali");
}

TEST(RigaDiComando, VerificaCheNonPassa) {
    Banco b;
    b.pacchetto["edizioni"]["steam"]["patch"]["level0"] = std::string(64, '0');
    const auto v = esegui({"--verifica", "--gioco", sistema::percorso_utf8(b.copia.gioco())},
                          b.opzioni());
    EXPECT_EQ(v.stato, 1);
    ASSERT_GE(v.righe.size(), 2u);
    EXPECT_THAT(v.righe[v.righe.size() - 2], ::testing::StartsWith(
                                    "VERDETTO: verifica NON riuscita - quello che ho ricostruito "
                                    "non combacia con la versione provata (level0)."));
    EXPECT_TRUE(avanzi(b.dati()).empty());
}

TEST(RigaDiComando, GuastoImprevistoSenzaVerdetto) {
    Banco b;
    b.pacchetto.erase("edizioni");
    const auto e = esegui({"--gioco", sistema::percorso_utf8(b.copia.gioco())}, b.opzioni());
    EXPECT_EQ(e.stato, 1);
    for (const auto& r : e.righe) EXPECT_THAT(r, ::testing::Not(::testing::StartsWith("VERDETTO")));
}

}  // namespace
}  // namespace installer::prova

namespace installer::prova {
namespace {

// Senza --gioco (o con --gioco vuoto) si cerca; in una casa vuota non c'è niente.
TEST(RigaDiComando, NessunGiocoDaNessunaParte) {
    const fs::path casa = fs::temp_directory_path() / "casa-vuota-installer";
    fs::create_directories(casa);
    std::map<std::string, std::optional<std::string>> prima;
    for (const char* v : {"HOME", "USERPROFILE", "XDG_CONFIG_HOME", "ProgramData", "ProgramFiles",
                          "ProgramFiles(x86)"}) {
        prima[v] = sistema::variabile_ambiente(v);
        sistema::imposta_variabile_ambiente(v, sistema::percorso_utf8(casa));
    }
    const auto senza = esegui({});
    const auto vuota = esegui({"--gioco", ""});
    for (const auto& [v, valore] : prima) sistema::imposta_variabile_ambiente(v, valore);
    fs::remove_all(casa);
    for (const auto& e : {senza, vuota}) {
        EXPECT_EQ(e.stato, 2);
        EXPECT_THAT(e.righe,
                    ElementsAre("VERDETTO: non ho trovato MARVOLEN. Passa la cartella con --gioco."));
    }
}

}  // namespace
}  // namespace installer::prova
