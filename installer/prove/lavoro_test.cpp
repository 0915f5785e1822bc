// La cartella di lavoro: collegamenti, copie di sicurezza come sorgente, la scheda, la
// rimozione a tentativi e un passo della catena che si ferma.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "installer/lavoro.h"
#include "installer/pacchetto.h"
#include "installer/prove/pacchetto_vero.h"
#include "piattaforma/base/errore.h"
#include "piattaforma/sistema/file.h"
#include "tools/applica_testo_cotto/applica_testo_cotto.h"

namespace installer::prova {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

TEST(Lavoro, CollegamentiAiFileDelGiocoEUnaCartellaVecchiaSostituita) {
    Banco b;
    fs::remove(b.dati() / "sharedassets0.assets.resS");
    fs::create_directories(b.dati() / "_it_lavoro" / "vecchio");
    const fs::path lavoro = prepara_lavoro(b.dati(), false);
    EXPECT_FALSE(fs::exists(lavoro / "vecchio"));
    for (const auto& n : CONTENITORI)
        EXPECT_TRUE(sistema::stesso_file(lavoro / std::string(n), b.dati() / std::string(n))) << n;
    EXPECT_TRUE(sistema::stesso_file(lavoro / "globalgamemanagers.assets",
                                     b.dati() / "globalgamemanagers.assets"));
    EXPECT_FALSE(fs::exists(lavoro / "sharedassets0.assets.resS"));
    EXPECT_EQ(pulisci_lavoro(b.dati()), std::nullopt);
    EXPECT_FALSE(fs::exists(lavoro));
}

TEST(Lavoro, DalleCopieDiSicurezza) {
    Banco b;
    for (const auto& n : CONTENITORI)
        sistema::copia_con_metadati(b.dati() / std::string(n), b.dati() / (std::string(n) + ".en.bak"));
    const fs::path lavoro = prepara_lavoro(b.dati(), true);
    EXPECT_TRUE(sistema::stesso_file(lavoro / "level0", b.dati() / "level0.en.bak"));
    EXPECT_FALSE(sistema::stesso_file(lavoro / "level0", b.dati() / "level0"));
    fs::remove(b.dati() / "level0.en.bak");
    try {
        prepara_lavoro(b.dati(), true);
        FAIL();
    } catch (const ErroreValore& e) {
        EXPECT_STREQ(e.what(), "manca level0.en.bak: non posso ricostruire dall'originale.");
    }
    EXPECT_FALSE(fs::exists(lavoro / "cotto"));
}

TEST(Lavoro, SchedaDiClassificazione) {
    ordered_json t = ordered_json::parse(R"({
        "campi": ["chiave", "testo", "it"],
        "righe": [
            {"chiave": "a", "testo": "due\tparti", "it": "con \"virgolette\"", "extra": "via"},
            {"chiave": "b", "testo": null},
            {"chiave": "c", "testo": "", "it": "a\ncapo"}
        ]})");
    EXPECT_EQ(scheda_classificazione(t),
              "chiave\ttesto\tit\n"
              "a\t\"due\tparti\"\t\"con \"\"virgolette\"\"\"\n"
              "b\t\t\n"
              "c\t\t\"a\ncapo\"\n");
    t["righe"][0]["it"] = 3;
    EXPECT_THROW(scheda_classificazione(t), ErroreValore);
    EXPECT_THROW(scheda_classificazione(ordered_json::parse(R"({"campi": "x", "righe": []})")),
                 ErroreValore);
}

TEST(Lavoro, RimozioneAQuattroTentativiPoiIlTesto) {
    Banco b;
    fs::create_directories(b.dati() / "_it_lavoro");
    File bloccato;
    bloccato.sonda = [](Operazione o, const fs::path&) {
        if (o == Operazione::togli) throw std::runtime_error("file aperto da un altro programma");
    };
    std::vector<long> attese;
    const auto t = pulisci_lavoro(b.dati(), bloccato,
                                  [&](std::chrono::milliseconds a) { attese.push_back(a.count()); });
    EXPECT_THAT(attese, ::testing::ElementsAre(300, 600, 900, 1200));
    ASSERT_TRUE(t);
    EXPECT_THAT(*t, ::testing::StartsWith("non sono riuscito a togliere la cartella temporanea "));
    EXPECT_THAT(*t, ::testing::EndsWith(
                        "_it_lavoro (file aperto da un altro programma): puoi cancellarla a mano, "
                        "non serve al gioco."));
    EXPECT_EQ(pulisci_lavoro(b.dati()), std::nullopt);
    EXPECT_EQ(pulisci_lavoro(b.dati()), std::nullopt);  // nessuna cartella: niente da dire
}

TEST(Lavoro, IlPassoDelleEtichetteCheSiFerma) {
    Banco b;
    for (auto& r : b.pacchetto["testo_cotto"]["righe"])
        if (r.contains("it") && r["it"].is_string() && !r["it"].get<std::string>().empty())
            r["it"] = "\xee\x80\x80";  // un carattere che nessun font del gioco disegna
    const fs::path lavoro = prepara_lavoro(b.dati(), false);
    try {
        costruisci(b.dati(), b.pacchetto, lavoro, [](const std::string&) {});
        FAIL();
    } catch (const applica_testo_cotto::Fermo& e) {
        // Il fermo arriva con il cancello e il motivo, che il rifiuto dell'installazione mostra.
        EXPECT_EQ(e.cancello(), "font");
        EXPECT_THAT(e.what(), ::testing::HasSubstr("non disegna U+E000"));
    }
    EXPECT_EQ(pulisci_lavoro(b.dati()), std::nullopt);
    EXPECT_EQ(b.stato("steam"), "originali");
}

}  // namespace
}  // namespace installer::prova
