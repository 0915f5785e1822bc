// L'installazione sul gioco forgiato: la strada intera (prima installazione,
// reinstallazione, gioco rimesso a posto dal negozio, disinstallazione), la tabella
// delle decisioni riga per riga, i rifiuti prima di scrivere e gli ingressi sbagliati.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "installer/diagnosi.h"
#include "installer/disinstalla.h"
#include "installer/installa.h"
#include "installer/pacchetto.h"
#include "installer/prove/pacchetto_vero.h"
#include "piattaforma/sistema/errore_sistema.h"
#include "piattaforma/sistema/file.h"
#include "piattaforma/sistema/percorso.h"

namespace installer::prova {
namespace {

namespace fs = std::filesystem;
using fucina::Edizione;
using nlohmann::ordered_json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

const std::string GIA = "la traduzione risultava gia' installata: la rifaccio da capo.";
const std::string AGGIORNATO =
    "i tre file del gioco non sono quelli che avevo scritto io: il gioco e' stato aggiornato (o "
    "rimesso a posto) dopo l'installazione. Ricostruisco dai file di adesso e rifaccio le copie "
    "di sicurezza.";

// Le righe che cominciano con uno dei prefissi, nell'ordine in cui arrivano.
std::vector<std::string> con_prefissi(const std::vector<std::string>& righe,
                                      const std::vector<std::string>& prefissi) {
    std::vector<std::string> r;
    for (const auto& riga : righe)
        for (const auto& p : prefissi)
            if (riga.rfind(p, 0) == 0) r.push_back(p);
    return r;
}

void copia_sopra(const fs::path& da, const fs::path& a) { sistema::copia_con_metadati(da, a); }

void scrivi_testo(const fs::path& p, const std::string& t) {
    sistema::scrivi_file_atomico(p, binario::byte_di(t));
}

class Strada : public ::testing::TestWithParam<std::pair<Edizione, std::string>> {};

TEST_P(Strada, PrimaInstallazioneReinstallazioneNegozioEDisinstallazione) {
    const auto [edizione, id] = GetParam();
    Banco b(edizione);
    const std::string nome = nome_edizione(b.pacchetto, id);

    // Prima installazione.
    ASSERT_EQ(b.installa(), std::nullopt);
    EXPECT_TRUE(b.avvisi.empty());
    EXPECT_EQ(b.righe.front(), "Riconosciuta la tua copia: " + nome + ".");
    EXPECT_THAT(con_prefissi(b.righe, {"Riconosciuta", "Il testo inglese della tua copia e' quello giusto: 16 file,",
                                       "Leggo il catalogo inglese", "  sharedassets0.assets: 16 TextAsset,",
                                       "Riscrivo le voci gia' pronte dentro level0 (ci vuole un minuto)\u2026",
                                       "Riscrivo le voci gia' pronte dentro resources.assets",
                                       "Riscrivo le etichette cucite dentro le scene\u2026",
                                       "Rileggo i 3 contenitori che ho costruito: combaciano con la versione "
                                       "costruita e verificata in laboratorio (non ancora provata a schermo) per " + nome + ".",
                                       "Copia di sicurezza dei tre originali: fatta.",
                                       "Scritti e verificati 3 file su 3."}),
                ::testing::SizeIs(10));
    EXPECT_EQ(b.righe.back(), "Scritti e verificati 3 file su 3.");
    EXPECT_EQ(b.stato(id), "tradotti");
    EXPECT_EQ(impronte_file(b.dati(), ".en.bak"), b.originali);
    const auto m = leggi_marcatore(b.dati());
    ASSERT_TRUE(m);
    EXPECT_EQ((*m)["edizione"], id);
    EXPECT_EQ((*m)["edizione_nome"], nome);
    EXPECT_TRUE(avanzi(b.dati()).empty());

    // Di nuovo subito: dalle copie di sicurezza, che non cambiano.
    ASSERT_EQ(b.installa(), std::nullopt);
    EXPECT_THAT(b.avvisi, ElementsAre(GIA));
    EXPECT_THAT(b.righe, ::testing::Not(::testing::Contains("Copia di sicurezza dei tre originali: fatta.")));
    EXPECT_EQ(b.stato(id), "tradotti");
    EXPECT_TRUE(avanzi(b.dati()).empty());

    // Il negozio rimette l'inglese: si ricostruisce dai file di adesso.
    for (const auto& n : CONTENITORI)
        copia_sopra(b.dati() / (std::string(n) + ".en.bak"), b.dati() / std::string(n));
    ASSERT_EQ(b.installa(), std::nullopt);
    EXPECT_THAT(b.avvisi, ElementsAre(AGGIORNATO));
    EXPECT_THAT(b.righe, ::testing::Contains("Copia di sicurezza dei tre originali: fatta."));
    EXPECT_EQ(b.stato(id), "tradotti");

    // La disinstallazione rimette gli originali byte per byte e non lascia niente.
    ASSERT_EQ(b.disinstalla(), std::nullopt);
    EXPECT_THAT(b.righe, ElementsAre("Rimessi 3 file originali su 3, impronte verificate contro il "
                                     "registro d'installazione, 3 copie di sicurezza tolte."));
    EXPECT_EQ(b.stato(id), "originali");
    EXPECT_EQ(impronte_file(b.dati(), ".en.bak"),
              (std::map<std::string, std::optional<std::string>>{
                  {"level0", std::nullopt}, {"resources.assets", std::nullopt}, {"sharedassets0.assets", std::nullopt}}));
    EXPECT_FALSE(fs::exists(b.dati() / "_it_traduzione.json"));
    EXPECT_TRUE(avanzi(b.dati()).empty());

    // E senza marcatore né copie: niente da fare.
    EXPECT_EQ(b.disinstalla(), "la traduzione non risulta installata qui.");
}

INSTANTIATE_TEST_SUITE_P(Edizioni, Strada,
                         ::testing::Values(std::pair{Edizione::steam, std::string("steam")},
                                           std::pair{Edizione::epic, std::string("epic")}),
                         [](const auto& i) { return i.param.second; });

// Tabella delle decisioni, riga "installata, copie di sicurezza incomplete".
TEST(Installa, InstallataSenzaUnaCopiaDiSicurezzaNonToccaNiente) {
    Banco b;
    ASSERT_EQ(b.installa(), std::nullopt);
    fs::remove(b.dati() / "level0.en.bak");
    const auto prima = impronte_file(b.dati());
    EXPECT_EQ(b.installa(),
              "la traduzione risulta installata ma mancano le copie di sicurezza level0.en.bak: non "
              "posso ricostruire dall'originale.");
    EXPECT_EQ(impronte_file(b.dati()), prima);
    EXPECT_TRUE(avanzi(b.dati()).empty());
}

// Tabella delle decisioni, riga "installata, impronte attese assenti": un marcatore senza
// impronte_patch fa ricostruire dalle copie di sicurezza.
TEST(Installa, MarcatoreSenzaImprontePatchRicostruisceDalleCopie) {
    Banco b;
    for (const auto& n : CONTENITORI)
        copia_sopra(b.dati() / std::string(n), b.dati() / (std::string(n) + ".en.bak"));
    scrivi_testo(b.dati() / "_it_traduzione.json", R"({"versione": "vecchia"})");
    ASSERT_EQ(b.installa(), std::nullopt);
    EXPECT_THAT(b.avvisi, ElementsAre(GIA));
    EXPECT_EQ(b.stato("steam"), "tradotti");
}

// Un marcatore le cui impronte_patch sono un elenco conta come impronte attese diverse:
// si ricostruisce dai file del gioco, che sono tradotti, e il passo 7 rifiuta.
TEST(Installa, ImprontePatchElencoERifiutoDelPasso7) {
    Banco b;
    ASSERT_EQ(b.installa(), std::nullopt);
    auto m = *leggi_marcatore(b.dati());
    m["impronte_patch"] = ordered_json::array({"a", "b"});
    scrivi_testo(b.dati() / "_it_traduzione.json", m.dump());
    const auto prima = impronte_file(b.dati());
    EXPECT_THAT(b.installa().value_or(""), StartsWith("i file da cui dovrei ricostruire sono gia' tradotti"));
    EXPECT_THAT(b.avvisi, ElementsAre(AGGIORNATO));
    EXPECT_EQ(impronte_file(b.dati()), prima);
    EXPECT_TRUE(avanzi(b.dati()).empty());
}

TEST(Installa, CopieDiSicurezzaTradotteSiRifiutano) {
    Banco b;
    ASSERT_EQ(b.installa(), std::nullopt);
    for (const auto& n : CONTENITORI)
        copia_sopra(b.dati() / std::string(n), b.dati() / (std::string(n) + ".en.bak"));
    EXPECT_EQ(b.installa(),
              "i file da cui dovrei ricostruire sono gia' tradotti: non ci costruisco sopra, o la "
              "copia di sicurezza diventerebbe italiana. Rimetti gli originali (Disinstalla) e "
              "riprova.");
    EXPECT_TRUE(avanzi(b.dati()).empty());
}

TEST(Installa, EdizioneSconosciutaConLoStessoIngleseSiInstalla) {
    Banco b;
    b.pacchetto["edizioni"].erase("steam");
    ASSERT_EQ(b.installa(), std::nullopt);
    EXPECT_THAT(b.avvisi,
                ElementsAre("questa copia non e' una di quelle su cui la traduzione e' stata provata "
                            "(Epic Games Store): la installo lo stesso, ma solo se il testo che ci "
                            "trovo dentro e' esattamente quello da cui abbiamo tradotto, voce per voce."));
    EXPECT_THAT(b.righe, ::testing::Contains(
                             "Ho ricostruito 3 contenitori e ogni controllo sul contenuto e' passato. "
                             "Non avendo mai visto questa copia non posso confrontarli con una "
                             "versione provata: le impronte di partenza le ho misurate e le scrivo "
                             "accanto alle copie di sicurezza."));
    const auto m = *leggi_marcatore(b.dati());
    EXPECT_EQ(m["edizione"], "sconosciuta");
    EXPECT_EQ(m["edizione_nome"], "edizione non riconosciuta");
    // La disinstallazione usa le impronte del registro.
    ASSERT_EQ(b.disinstalla(), std::nullopt);
    EXPECT_THAT(b.righe.back(), HasSubstr("registro d'installazione"));
    EXPECT_EQ(b.stato("steam"), "originali");
}

// I rifiuti prima della scrittura: niente copie di sicurezza, niente cartella di lavoro,
// i contenitori intatti.
TEST(Installa, RifiutiPrimaDiScrivere) {
    struct Caso {
        const char* nome;
        std::function<void(ordered_json&)> cambia;
        std::string atteso;  // prefisso del testo
    };
    const std::vector<Caso> casi = {
        {"schema 1", [](ordered_json& c) { c["schema"] = 1; },
         "il testo della traduzione dentro il programma e' di un'altra versione (schema 1 invece di "
         "2): non lo applico a meta'."},
        {"schema testo", [](ordered_json& c) { c["schema"] = "2"; },
         "il testo della traduzione dentro il programma e' di un'altra versione (schema 2 invece di 2)"},
        {"schema assente", [](ordered_json& c) { c.erase("schema"); },
         "il testo della traduzione dentro il programma e' di un'altra versione (schema assente"},
        {"una voce inglese cambiata",
         [](ordered_json& c) {
             auto& rec = c["catalogo_en"].begin().value();
             rec["impronta"] = std::string(64, '0');
             rec["voci"].begin().value() = "000000000000";
         },
         "il testo inglese di questa copia non e' quello da cui abbiamo tradotto:\n  "},
        {"patch diverse",
         [](ordered_json& c) { c["edizioni"]["steam"]["patch"]["level0"] = std::string(64, '0'); },
         "quello che ho ricostruito non combacia con la versione provata (level0).\nNon scrivo niente"},
        {"patch di forma sbagliata",
         [](ordered_json& c) { c["edizioni"]["steam"]["patch"] = ordered_json::array(); },
         "quello che ho ricostruito non combacia con la versione provata (sharedassets0.assets, "
         "level0, resources.assets)."},
        {"riga della scheda con un numero",
         [](ordered_json& c) { c["testo_cotto"]["righe"][0][c["testo_cotto"]["campi"][0].get<std::string>()] = 7; },
         "la costruzione non e' riuscita: la riga 1 del testo_cotto ha nel campo"},
        {"senza catalogo", [](ordered_json& c) { c.erase("catalogo"); },
         "la costruzione non e' riuscita: il testo della traduzione non ha il membro catalogo"},
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.nome);
        Banco b;
        caso.cambia(b.pacchetto);
        EXPECT_THAT(b.installa().value_or("(riuscita)"), StartsWith(caso.atteso));
        EXPECT_EQ(b.stato("steam"), "originali");
        EXPECT_EQ(impronte_file(b.dati(), ".en.bak").at("level0"), std::nullopt);
        EXPECT_TRUE(avanzi(b.dati()).empty());
    }
}

TEST(Installa, UnaVoceInglesCambiataNominaFileEChiave) {
    Banco b;
    auto& rec = b.pacchetto["catalogo_en"].begin().value();
    const std::string file = b.pacchetto["catalogo_en"].begin().key();
    const std::string chiave = rec["voci"].begin().key();
    rec["impronta"] = std::string(64, '0');
    rec["voci"].begin().value() = "000000000000";
    EXPECT_THAT(b.installa().value_or(""),
                HasSubstr("\n  " + file + ": 1 voci con l'inglese riscritto (" + chiave + ")\n"));
}

TEST(Installa, CartellaOPacchettoMancanti) {
    Banco b;
    EXPECT_EQ(installa(std::nullopt, nullptr, [](const std::string&) {}, b.opzioni()),
              "non trovo i file del gioco (la cartella \"MARVOLEN_Data\") qui.");
    EXPECT_EQ(installa(fs::path(), nullptr, [](const std::string&) {}, b.opzioni()),
              "non trovo i file del gioco (la cartella \"MARVOLEN_Data\") qui.");
    Opzioni o = b.opzioni();
    o.pacchetto = b.copia.cartella() / "non_c_e.json";
    EXPECT_EQ(installa(b.copia.gioco(), nullptr, [](const std::string&) {}, o),
              "manca il testo della traduzione dentro il programma.");
}

TEST(Installa, PacchettoSenzaEdizioniEUnGuastoImprevisto) {
    Banco b;
    b.pacchetto.erase("edizioni");
    try {
        b.installa();
        FAIL() << "doveva fallire";
    } catch (const ErroreValore& e) {
        EXPECT_STREQ(e.what(), "il testo della traduzione non ha il membro edizioni");
    }
    EXPECT_EQ(b.stato("steam"), "originali");
}

// Ingressi sbagliati dal disco: una copia di sicurezza che è una cartella, una cartella
// di lavoro che è un file. Finiscono in un guasto imprevisto, il gioco intatto.
TEST(Installa, CopiaDiSicurezzaCartellaOLavoroFile) {
    {
        Banco b;
        fs::create_directory(b.dati() / "level0.en.bak");
        EXPECT_THROW(b.installa(), sistema::ErroreSistema);
        EXPECT_EQ(b.stato("steam"), "originali");
        EXPECT_FALSE(fs::exists(b.dati() / "_it_lavoro/level0"));
    }
    {
        Banco b;
        scrivi_testo(b.dati() / "_it_lavoro", "non una cartella");
        EXPECT_THROW(b.installa(), sistema::ErroreSistema);
        EXPECT_EQ(b.stato("steam"), "originali");
        EXPECT_EQ(impronte_file(b.dati(), ".en.bak").at("level0"), std::nullopt);
    }
}

TEST(Installa, ContenitoreInSolaLetturaSiSostituisce) {
    Banco b;
    fs::permissions(b.dati() / "level0", fs::perms::owner_read | fs::perms::group_read);
    ASSERT_EQ(b.installa(), std::nullopt);
    EXPECT_EQ(b.stato("steam"), "tradotti");
}

TEST(Installa, PercorsoConLettereAccentateESpazi) {
    Banco b;
    const fs::path altrove = b.copia.cartella() / sistema::percorso_da_utf8("MARVOLEN è qui");
    fs::rename(b.copia.gioco(), altrove);
    std::vector<std::string> avvisi;
    ASSERT_EQ(installa(altrove, &avvisi, [](const std::string&) {}, b.opzioni()), std::nullopt);
    EXPECT_EQ(disinstalla(altrove / "MARVOLEN_Data", [](const std::string&) {}, b.opzioni()),
              std::nullopt);
    EXPECT_EQ(impronte_file(altrove / "MARVOLEN_Data"), b.originali);
}

}  // namespace
}  // namespace installer::prova
