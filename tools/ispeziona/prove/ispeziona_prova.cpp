#include "tools/ispeziona/ispeziona.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "piattaforma/prova/uscita.h"
#include "piattaforma/asset/alberi_incorporati.h"
#include "piattaforma/asset/albero_oggetto.h"
#include "piattaforma/asset/contenitore.h"
#include "piattaforma/asset/costruttore.h"
#include "piattaforma/sistema/cartelle.h"
#include "piattaforma/sistema/file.h"
#include "piattaforma/sistema/percorso.h"
#include "piattaforma/sistema/prova_supporto.h"
#include "piattaforma/sistema/uscita.h"

namespace {

namespace fs = std::filesystem;

using prova::Esito;

Esito lancia(const std::vector<std::string>& argomenti) {
    return prova::lancia(ispeziona::esegui, argomenti);
}

fs::path reali() {
    return fs::path(MARVOLEN_CONDIVISO) / "unity" / "reali" / "popping-mascots";
}

class FileVeri : public ::testing::TestWithParam<const char*> {};

TEST_P(FileVeri, OgniControlloTieneEIlSalvataggioEIdentico) {
    if (!fs::is_directory(reali())) GTEST_SKIP() << "dati condivisi assenti";
    auto e = lancia({sistema::percorso_utf8(reali() / GetParam())});
    EXPECT_EQ(e.codice, 0) << e.uscita;
    EXPECT_NE(e.uscita.find("salvataggio identico"), std::string::npos) << e.uscita;
    // Ogni script risolto: "N script risolti su N".
    auto p = e.uscita.find(" script risolti su ");
    ASSERT_NE(p, std::string::npos);
    auto inizio = e.uscita.rfind(", ", p) + 2;
    std::string risolti = e.uscita.substr(inizio, p - inizio);
    std::string su = e.uscita.substr(p + 19, e.uscita.find(',', p) - p - 19);
    EXPECT_EQ(risolti, su) << e.uscita;
}

INSTANTIATE_TEST_SUITE_P(PoppingMascots, FileVeri,
                         ::testing::Values("globalgamemanagers", "globalgamemanagers.assets",
                                           "level0", "resources.assets", "sharedassets0.assets"));

TEST(Ispeziona, UnUsoSbagliatoEsceConDue) {
    EXPECT_EQ(lancia({}).codice, 2);
    EXPECT_EQ(lancia({"a", "b"}).codice, 2);
    EXPECT_EQ(lancia({"a", "--gioco"}).codice, 2);
    EXPECT_EQ(lancia({"--sconosciuta", "a"}).codice, 2);
}

TEST(Ispeziona, UnContenitoreRovinatoOSenzaFratelliEsceConUno) {
    if (!fs::is_directory(reali())) GTEST_SKIP() << "dati condivisi assenti";
    fs::path d = sistema::cartella_temporanea("ispeziona-prova-");
    // level0 da solo: gli script stanno in globalgamemanagers.assets, che qui manca. Una
    // copia, non un collegamento: sotto wine la cancellazione di un collegamento rende per
    // un attimo inapribile lo stesso file sotto l'altro nome, che le prove accanto leggono.
    sistema::scrivi_file_atomico(d / "level0", sistema::leggi_file(reali() / "level0"));
    auto e = lancia({sistema::percorso_utf8(d / "level0")});
    EXPECT_EQ(e.codice, 1);
    EXPECT_NE(e.uscita.find("script non risolto"), std::string::npos) << e.uscita;
    EXPECT_NE(e.uscita.find("salvataggio identico"), std::string::npos) << e.uscita;

    // Troncato: non si apre nemmeno.
    Byte dati = sistema::leggi_file(reali() / "level0");
    dati.resize(dati.size() / 2);
    sistema::scrivi_file_atomico(d / "globalgamemanagers", dati);
    e = lancia({sistema::percorso_utf8(d / "globalgamemanagers")});
    EXPECT_EQ(e.codice, 1);
    EXPECT_EQ(e.uscita.rfind("FERMO: ", 0), 0u) << e.uscita;
    sistema::rimuovi_albero(d, {});
}

// Un contenitore che il sistema non lascia leggere è una riga "ERRORE: " con il motivo del
// sistema, uno rovinato una riga "FERMO: "; entrambi escono con 1, mai con un'eccezione.
TEST(Ispeziona, IlleggibileEErroreRovinatoEFermo) {
    const fs::path d = sistema::cartella_temporanea("ispeziona-prova-");
    fs::create_directory(d / "level0");
    sistema::scrivi_file_atomico(d / "rovinato", Byte(40, 0x11));
    sistema::scrivi_file_atomico(d / "bloccato", Byte(40, 0x11));
    struct Caso {
        fs::path file;
        const char* inizio;
    };
    std::vector<Caso> casi = {{d / "level0", "ERRORE: "}, {d / "rovinato", "FERMO: "}};
    auto blocco = sistema::prova::blocca_lettura(d / "bloccato");
    if (blocco) casi.push_back({d / "bloccato", "ERRORE: "});
    for (const Caso& c : casi) {
        const auto e = lancia({sistema::percorso_utf8(c.file)});
        EXPECT_EQ(e.codice, 1) << e.uscita;
        EXPECT_EQ(e.uscita.rfind(c.inizio, 0), 0u) << e.uscita;
        EXPECT_NE(e.uscita.find(sistema::percorso_utf8(c.file)), std::string::npos) << e.uscita;
    }
    blocco.reset();
    sistema::rimuovi_albero(d, {});
}

Byte scrivi_con(const char* classe, const nlohmann::ordered_json& v) {
    asset::AlberoTipo albero(std::shared_ptr<void>(), asset::albero_incorporato(classe));
    return asset::scrivi_oggetto(*asset::prepara_piano(albero), v, classe);
}

nlohmann::ordered_json mono(std::int32_t file, std::int64_t path, const std::string& nome) {
    return {{"m_GameObject", {{"m_FileID", 0}, {"m_PathID", 0}}},
            {"m_Enabled", 1},
            {"m_Script", {{"m_FileID", file}, {"m_PathID", path}}},
            {"m_Name", nome}};
}

// Una radice di gioco con la cartella Managed vuota e, nella cartella dei dati, level0
// con i due esterni di ogni scena vera più quello del gioco e i MonoBehaviour dati
// come (file_id, path_id) di m_Script.
struct GiocoFinto {
    fs::path radice = sistema::cartella_temporanea("ispeziona-gioco-");
    fs::path dati = radice / "Finto_Data";
    explicit GiocoFinto(const std::vector<std::pair<std::int32_t, std::int64_t>>& script) {
        fs::create_directories(dati / "Managed");
        asset::Costruttore k;
        asset::TipoSerializzato mb;
        mb.class_id = asset::CLASSE_MONOBEHAVIOUR;
        const auto t = k.aggiungi_tipo(mb);
        k.aggiungi_esterno({"", {}, 0, "globalgamemanagers.assets"});
        k.aggiungi_esterno({"", {}, 0, "Library/unity default resources"});
        k.aggiungi_esterno({"", {}, 0, "Resources/unity_builtin_extra"});
        std::int64_t id = 1;
        for (const auto& [file, path] : script)
            k.aggiungi_oggetto(id++, t, scrivi_con("MonoBehaviour", mono(file, path, "o")));
        sistema::scrivi_file_atomico(dati / "level0", k.salva());
        asset::Costruttore g;
        asset::TipoSerializzato ms;
        ms.class_id = asset::CLASSE_MONOSCRIPT;
        g.aggiungi_tipo(ms);
        sistema::scrivi_file_atomico(dati / "globalgamemanagers.assets", g.salva());
    }
    ~GiocoFinto() { sistema::rimuovi_albero(radice, {}); }
    Esito ispeziona() const {
        return lancia(
            {sistema::percorso_utf8(dati / "level0"), "--gioco", sistema::percorso_utf8(radice)});
    }
};

TEST(Ispeziona, UnoScriptMancanteSiLeggeConLaParteComuneENonEUnGuasto) {
    GiocoFinto g({{0, 0}, {0, 0}});
    auto e = g.ispeziona();
    EXPECT_EQ(e.codice, 0) << e.uscita;
    EXPECT_NE(e.uscita.find("2 letti per albero, 2 identici riscritti, 0 senza albero, 0 script "
                            "risolti su 0, 2 script mancanti, 0 in risorse del player assenti, "
                            "salvataggio identico"),
              std::string::npos)
        << e.uscita;
}

TEST(Ispeziona, UnoScriptInUnaRisorsaDelPlayerAssenteSiNominaSenzaGuasto) {
    GiocoFinto g({{0, 0}, {3, 11}});
    auto e = g.ispeziona();
    EXPECT_EQ(e.codice, 0) << e.uscita;
    EXPECT_NE(e.uscita.find("path_id 2 (MonoBehaviour): script in una risorsa del player che non "
                            "c'è: 'unity_builtin_extra' (cercata in " +
                            sistema::percorso_utf8(fs::absolute(g.dati) / "Resources") + ")"),
              std::string::npos)
        << e.uscita;
    EXPECT_NE(e.uscita.find("0 script risolti su 1, 1 script mancanti, 1 in risorse del player "
                            "assenti"),
              std::string::npos)
        << e.uscita;
}

TEST(Ispeziona, GliScriptCheDovevanoRisolversiSonoGuasti) {
    // Nel fratello che c'è ma non ha l'oggetto, e in un fratello che manca.
    GiocoFinto g({{0, 0}, {1, 11}});
    auto e = g.ispeziona();
    EXPECT_EQ(e.codice, 1) << e.uscita;
    EXPECT_NE(e.uscita.find("path_id 2 (MonoBehaviour): script non risolto: <script irrisolto>"),
              std::string::npos)
        << e.uscita;
    fs::remove(g.dati / "globalgamemanagers.assets");
    e = g.ispeziona();
    EXPECT_EQ(e.codice, 1) << e.uscita;
    EXPECT_NE(
        e.uscita.find("script non risolto: manca il file esterno 'globalgamemanagers.assets'"),
        std::string::npos)
        << e.uscita;
}

}  // namespace
