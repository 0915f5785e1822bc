#include "installer/ricerca.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "fucina/prova_fucina.h"
#include "piattaforma/sistema/ambiente.h"
#include "piattaforma/sistema/cartelle.h"
#include "piattaforma/sistema/file.h"
#include "piattaforma/sistema/percorso.h"
#include "piattaforma/sistema/prova_supporto.h"
#include "piattaforma/sistema/prova_variabile.h"
#include "piattaforma/sistema/registro_prova.h"

namespace {

namespace fs = std::filesystem;
using sistema::percorso_da_utf8;
using sistema::percorso_utf8;

void scrivi(const fs::path& p, std::string_view t) {
    fs::create_directories(p.parent_path());
    sistema::scrivi_file_atomico(p, binario::byte_di(t));
}

// Una cartella dei dati che passa la firma (file vuoti: la firma non li apre).
fs::path finto_gioco(const fs::path& radice, std::string_view nome_dati = "MARVOLEN_Data") {
    const fs::path d = radice / percorso_da_utf8(nome_dati);
    for (const char* n : {"sharedassets0.assets", "level0", "resources.assets", "Managed/Assembly-CSharp.dll"})
        scrivi(d / percorso_da_utf8(n), "");
    return d;
}

// Un percorso nella forma dei file dei negozi su Windows (barre rovesciate) e nella sua
// forma raddoppiata di libraryfolders.vdf.
std::string testo_percorso(const fs::path& p) { return percorso_utf8(p); }
using sistema::prova::raddoppiato;

using sistema::prova::Variabile;

TEST(Firma, SoloITreContenitoriEAssemblyComeFile) {
    const fs::path t = sistema::cartella_temporanea("ricerca-");
    const fs::path d = finto_gioco(t / "radice", "Copia spostata");
    EXPECT_TRUE(installer::e_cartella_dati(d));
    EXPECT_FALSE(installer::e_cartella_dati(std::nullopt));
    EXPECT_FALSE(installer::e_cartella_dati(fs::path()));
    for (const char* togli : {"level0", "Managed/Assembly-CSharp.dll"}) {
        SCOPED_TRACE(togli);
        const fs::path p = d / percorso_da_utf8(togli);
        sistema::rimuovi_file(p);
        EXPECT_FALSE(installer::e_cartella_dati(d));
        fs::create_directory(p);  // una cartella al posto del file non basta
        EXPECT_FALSE(installer::e_cartella_dati(d));
        fs::remove(p);
        scrivi(p, "");
        EXPECT_TRUE(installer::e_cartella_dati(d));
    }
    sistema::rimuovi_albero(t, {});
}

TEST(Firma, DatiDiERadiceDi) {
    const fs::path t = sistema::cartella_temporanea("ricerca-");
    const fs::path d = finto_gioco(t / "Gioco");
    const fs::path altra = finto_gioco(t / "Altro", "Dati rinominati");
    EXPECT_EQ(installer::dati_di(t / "Gioco"), d);
    EXPECT_EQ(installer::dati_di(d), d);
    EXPECT_EQ(installer::dati_di(altra), altra);
    EXPECT_EQ(installer::dati_di(t / "Altro"), std::nullopt);  // la radice cerca solo MARVOLEN_Data
    EXPECT_EQ(installer::dati_di(fs::path()), std::nullopt);
    EXPECT_EQ(installer::dati_di(std::nullopt), std::nullopt);
    EXPECT_EQ(installer::radice_di(d), t / "Gioco");
    EXPECT_EQ(installer::radice_di(d / ""), t / "Gioco");
    EXPECT_TRUE(installer::radice_di(fs::path("MARVOLEN_Data")).is_absolute());
    sistema::rimuovi_albero(t, {});
}

TEST(Vdf, LeRigheConPath) {
    struct Caso {
        const char* nome;
        std::string testo;
        std::vector<std::string> percorsi;
    };
    const std::vector<Caso> casi = {
        {"barre raddoppiate",
         "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"D:\\\\Games\"\n\t}\n}\n",
         {"D:\\Games"}},
        {"tre barre: una coppia e una sola", "\"path\" \"a\\\\\\b\"", {"a\\\\b"}},
        {"meno di tre doppi apici: saltata", "\"path\" D:\\Games\n\"path\"", {}},
        {"tre doppi apici e nulla dopo: il quarto pezzo e' vuoto", "\"path\" \"", {""}},
        {"tre apici: il quarto pezzo arriva a fine riga", "\"path\" \"C:\\\\Steam", {"C:\\Steam"}},
        {"solo CR", "\"path\" \"/a\"\r\"path\" \"/b\"\r", {"/a", "/b"}},
        {"CR LF e ripetizioni non tolte", "\"path\" \"/a\"\r\n\"path\" \"/a\"\r\n", {"/a", "/a"}},
        {"UTF-8 non valido tolto", "\"path\" \"/m\xffn\xc3\x28t\xc3\xa8\"", {"/mn(tè"}},
        {"la parola path fuori dagli apici non conta",
         "path \"x\" \"y\" \"z\"\n\"Path\" \"a\" \"b\"",
         {}},
        {"nessun fine riga", "", {}},
        // Come Steam scrive i nomi con un doppio apice: "\"" dentro il valore.
        {"doppio apice scritto \\\"",
         "\t\t\"path\"\t\t\"/giochi/\\\"Lib\\\" 2\"\n",
         {"/giochi/\"Lib\" 2"}},
        {"barra rovesciata prima di un doppio apice scritto",
         "\"path\" \"D:\\\\Il \\\"mio\\\"\\\\Steam\"",
         {"D:\\Il \"mio\"\\Steam"}},
        {"\\\\ in coda chiude il valore", "\"path\" \"C:\\\\\" \"dopo\"", {"C:\\"}},
        {"\\\" in coda senza apice di chiusura: fino a fine riga", "\"path\" \"a\\\"", {"a\""}},
        {"dopo il valore chiuso il resto della riga non conta", "\"path\" \"/a\" \"/b\"", {"/a"}},
        {"altre sequenze restano come sono", "\"path\" \"C:\\n\\t\\x\"", {"C:\\n\\t\\x"}},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(c.nome);
        EXPECT_EQ(installer::_percorsi_vdf(c.testo), c.percorsi);
    }
}

// Una casa finta: la cartella dell'utente, ProgramData, ProgramFiles e i valori del
// registro (dove c'è) puntano dentro una cartella temporanea della prova.
class Casa : public ::testing::Test {
  protected:
    void TearDown() override {
        sistema::prova::togli_registro(sistema::RadiceRegistro::utente_corrente, "Software\\Valve\\Steam",
                                       "SteamPath");
        sistema::rimuovi_albero(t_, {});
    }
    const fs::path t_ = fs::canonical(sistema::cartella_temporanea("ricerca-"));
    const fs::path casa_ = t_ / "casa";
    const fs::path dati_programmi_ = t_ / "ProgramData";
    Variabile home_{"HOME", percorso_utf8(casa_)};
    Variabile profilo_{"USERPROFILE", percorso_utf8(casa_)};
    Variabile xdg_{"XDG_CONFIG_HOME", std::nullopt};
    Variabile pd_{"ProgramData", percorso_utf8(dati_programmi_)};
    Variabile pf_{"ProgramFiles", percorso_utf8(t_ / "Programmi")};
    Variabile pf86_{"ProgramFiles(x86)", std::nullopt};
    bool registro_ = sistema::registro_disponibile();

    fs::path manifesti() const { return dati_programmi_ / "Epic" / "EpicGamesLauncher" / "Data" / "Manifests"; }
    void manifesto(const std::string& nome, const std::string& json) { scrivi(manifesti() / percorso_da_utf8(nome), json); }
    std::string luogo(const fs::path& p) const {
        // Un testo JSON con il percorso: le barre rovesciate vanno raddoppiate.
        return nlohmann::json(percorso_utf8(p)).dump();
    }
};

TEST_F(Casa, ManifestiDiEpicEdElencoDelLauncher) {
    fs::create_directories(manifesti());
    manifesto("B.ITEM", "{\"InstallLocation\": " + luogo(t_ / "B") + "}");
    manifesto("A.item", "{\"InstallLocation\": " + luogo(t_ / "A") + ", \"DisplayName\": \"x\"}");
    manifesto("C.item", "{\"InstallLocation\": \"\"}");
    manifesto("D.item", "non JSON");
    manifesto("E.item", "[1, 2]");
    manifesto("F.item", "{\"InstallLocation\": 7}");
    manifesto("G.item", "{\"InstallLocation\": \"\xff\"}");
    manifesto("H.txt", "{\"InstallLocation\": " + luogo(t_ / "H") + "}");
    fs::create_directories(manifesti() / "I.item");  // una cartella: non si legge, si salta
    scrivi(dati_programmi_ / "Epic" / "UnrealEngineLauncher" / "LauncherInstalled.dat",
           "{\"InstallationList\": [3, {\"InstallLocation\": " + luogo(t_ / "L1") +
               "}, {\"InstallLocation\": null}, [], {\"InstallLocation\": " + luogo(t_ / "L2") + "}]}");
    EXPECT_EQ(installer::_installazioni_epic(),
              (std::vector<fs::path>{t_ / "A", t_ / "B", t_ / "L1", t_ / "L2"}));

    scrivi(dati_programmi_ / "Epic" / "UnrealEngineLauncher" / "LauncherInstalled.dat", "{\"altro\": 1}");
    EXPECT_EQ(installer::_installazioni_epic().size(), 2u);
    scrivi(dati_programmi_ / "Epic" / "UnrealEngineLauncher" / "LauncherInstalled.dat",
           "{\"InstallationList\": {\"InstallLocation\": \"/x\"}}");
    EXPECT_EQ(installer::_installazioni_epic().size(), 2u);
}

TEST_F(Casa, UnLibraryfoldersGrandeSiLeggeFinoInFondo) {
    const fs::path steam = t_ / "Steam";
    std::string vdf(50u * 1024 * 1024, 'x');
    for (std::size_t i = 4096; i < vdf.size(); i += 4096) vdf[i] = '\n';
    vdf += "\n\"path\"\t\"" + raddoppiato(t_ / "In fondo") + "\"\n";
    scrivi(steam / "steamapps" / "libraryfolders.vdf", vdf);
    EXPECT_EQ(installer::_librerie_di(steam), (std::vector<fs::path>{steam, t_ / "In fondo"}));
    // Uno che non si apre (una cartella al suo posto) dà solo la cartella di Steam.
    sistema::rimuovi_file(steam / "steamapps" / "libraryfolders.vdf");
    fs::create_directory(steam / "steamapps" / "libraryfolders.vdf");
    EXPECT_EQ(installer::_librerie_di(steam), std::vector<fs::path>{steam});
}

TEST_F(Casa, UnaLibreriaConUnDoppioApiceNelNomeSiTrova) {
    // Windows non ammette doppi apici nei nomi; Linux sì, e Steam li scrive come \".
    if (registro_) GTEST_SKIP() << "solo dove un nome puo' avere un doppio apice";
    const fs::path steam = casa_ / ".local" / "share" / "Steam";
    const fs::path libreria = t_ / percorso_da_utf8("La \"mia\" libreria\\2");
    scrivi(steam / "steamapps" / "libraryfolders.vdf",
           "\"libraryfolders\"\n{\n\t\"1\"\n\t{\n\t\t\"path\"\t\t\"" + raddoppiato(libreria) +
               "\"\n\t\t\"label\"\t\t\"\"\n\t}\n}\n");
    EXPECT_EQ(installer::_librerie_di(steam), (std::vector<fs::path>{steam, libreria}));
    const fs::path gioco = finto_gioco(libreria / "steamapps" / "common" / "MARVOLEN");
    EXPECT_EQ(installer::trova_gioco(), gioco);
}

TEST_F(Casa, SenzaNullaDaTrovareLaRispostaENulla) {
    fs::create_directories(casa_ / "Desktop" / "Qualcosa");
    fs::create_directories(t_ / "Programmi" / "Epic Games");
    EXPECT_EQ(installer::trova_gioco(), std::nullopt);
}

TEST_F(Casa, LeRadiciDiRipiegoUnSoloLivelloSotto) {
    fs::create_directories(casa_ / "Desktop");
    fs::create_directories(casa_ / "Downloads");
    fs::create_directories(t_ / "Programmi" / "Epic Games");
    finto_gioco(casa_ / "Desktop" / "Cartella" / "Troppo in fondo");
    const fs::path gioco = finto_gioco(t_ / "Programmi" / "Epic Games" / "MARVOLEN");
    finto_gioco(t_ / "Programmi" / "Zeta");
    EXPECT_EQ(installer::trova_gioco(), gioco);
    const fs::path scaricato = finto_gioco(casa_ / "Downloads" / "MARVOLEN v1.2");
    EXPECT_EQ(installer::trova_gioco(), scaricato);
}

TEST_F(Casa, SuLinuxSteamFlatpakConUnaSecondaUnitaEHeroic) {
    if (registro_) GTEST_SKIP() << "solo dove non c'e' il registro di Windows";
    // Steam in Flatpak, con ~/.steam/steam che punta a lui: si legge una volta sola.
    const fs::path steam = casa_ / ".var" / "app" / "com.valvesoftware.Steam" / ".local" / "share" / "Steam";
    const fs::path unita = t_ / "run" / "media" / "deck" / "Scheda SD";
    scrivi(steam / "steamapps" / "libraryfolders.vdf",
           "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"" + percorso_utf8(steam) +
               "\"\n\t}\n\t\"1\"\n\t{\n\t\t\"path\"\t\t\"" + percorso_utf8(unita) + "\"\n\t}\n}\n");
    fs::create_directories(casa_ / ".steam");
    fs::create_directory_symlink(steam, casa_ / ".steam" / "steam");
    EXPECT_EQ(installer::_cartelle_steam_linux(), std::vector<fs::path>{casa_ / ".steam" / "steam"});
    EXPECT_EQ(installer::_librerie_steam_linux(), (std::vector<fs::path>{casa_ / ".steam" / "steam", unita}));
    EXPECT_EQ(installer::trova_gioco(), std::nullopt);

    // Heroic (Flatpak): installed.json da nome dell'applicazione a record.
    const fs::path heroic = casa_ / ".var" / "app" / "com.heroicgameslauncher.hgl" / "config" / "heroic" /
                            "legendaryConfig" / "legendary" / "installed.json";
    scrivi(heroic, "{\"Fiore\": {\"app_name\": \"Fiore\", \"install_path\": " + luogo(t_ / "Heroic" / "MARVOLEN") +
                       ", \"title\": \"MARVOLEN\"}, \"Strano\": 5, \"Vuoto\": {\"install_path\": \"\"}}");
    const fs::path da_heroic = finto_gioco(t_ / "Heroic" / "MARVOLEN");
    EXPECT_EQ(installer::_installazioni_heroic(), std::vector<fs::path>{t_ / "Heroic" / "MARVOLEN"});
    EXPECT_EQ(installer::trova_gioco(), da_heroic);

    // La libreria sulla scheda viene prima di Heroic, e ~/Games è una radice di ripiego.
    const fs::path da_steam = finto_gioco(unita / "steamapps" / "common" / "MARVOLEN");
    EXPECT_EQ(installer::trova_gioco(), da_steam);
    sistema::rimuovi_albero(t_ / "Heroic", {});
    sistema::rimuovi_albero(unita, {});
    const fs::path da_giochi = finto_gioco(casa_ / "Games" / "marvolen");
    EXPECT_EQ(installer::trova_gioco(), da_giochi);

    // L'ordine dei candidati: le librerie di Steam, poi Heroic; il programma prima di loro.
    finto_gioco(unita / "steamapps" / "common" / "MARVOLEN");
    scrivi(heroic, "{\"Fiore\": {\"install_path\": " + luogo(t_ / "Heroic" / "MARVOLEN") + "}}");
    const auto candidati = installer::_candidati();
    const std::vector<fs::path> attesi = {
        sistema::cartella_programma() / "MARVOLEN_Data", sistema::cartella_programma(),
        unita / "steamapps" / "common" / "MARVOLEN" / "MARVOLEN_Data", t_ / "Heroic" / "MARVOLEN" / "MARVOLEN_Data"};
    EXPECT_EQ(candidati, attesi);
}

TEST_F(Casa, SuWindowsSteamDalRegistroConUnaSecondaLibreriaEdEpic) {
    if (!registro_) GTEST_SKIP() << "serve il registro di Windows (sotto wine)";
    const fs::path steam = t_ / "Steam";
    const fs::path seconda = t_ / percorso_da_utf8("Librerìa Sèconda");
    sistema::prova::scrivi_registro(sistema::RadiceRegistro::utente_corrente, "Software\\Valve\\Steam",
                                    "SteamPath", testo_percorso(steam));
    scrivi(steam / "steamapps" / "libraryfolders.vdf",
           "\"libraryfolders\"\r\n{\r\n\t\"0\"\r\n\t{\r\n\t\t\"path\"\t\t\"" + raddoppiato(steam) +
               "\"\r\n\t}\r\n\t\"1\"\r\n\t{\r\n\t\t\"path\"\t\t\"" + raddoppiato(seconda) + "\"\r\n\t}\r\n}\r\n");
    EXPECT_EQ(installer::_librerie_steam(), (std::vector<fs::path>{steam, steam, seconda}));
    EXPECT_EQ(installer::trova_gioco(), std::nullopt);

    // Un'altra copia da Epic: il manifesto nella ProgramData della prova.
    const fs::path da_epic = finto_gioco(t_ / "Epic" / "Fiore");
    manifesto("abc.item", "{\"InstallLocation\": " + luogo(t_ / "Epic" / "Fiore") + "}");
    EXPECT_EQ(installer::trova_gioco(), da_epic);

    // Il gioco forgiato nella seconda libreria, accanto a un altro gioco: vince Steam.
    auto copia = fucina::prova::CopiaProva::nuova();
    fs::create_directories(seconda / "steamapps" / "common" / "Altro gioco");
    fs::create_directories(seconda / "steamapps" / "common" / "MARVOLEN");
    fs::rename(copia.dati(), seconda / "steamapps" / "common" / "MARVOLEN" / "MARVOLEN_Data");
    EXPECT_EQ(installer::trova_gioco(), seconda / "steamapps" / "common" / "MARVOLEN" / "MARVOLEN_Data");
}

TEST_F(Casa, SuWindowsSenzaProgramDataSiCercaInCProgramData) {
    if (!registro_) GTEST_SKIP() << "serve Windows (sotto wine)";
    Variabile senza{"ProgramData", std::nullopt};
    // Si toglie tutto ciò che la prova crea sotto C:\ProgramData.
    const fs::path epic = "C:\\ProgramData\\Epic";
    const bool c_era = fs::exists(epic);
    const fs::path c = epic / "EpicGamesLauncher" / "Data" / "Manifests" / "marvolen-prova.item";
    scrivi(c, "{\"InstallLocation\": " + luogo(t_ / "Da C") + "}");
    const auto luoghi = installer::_installazioni_epic();
    sistema::rimuovi_file(c);
    if (!c_era) sistema::rimuovi_albero(epic, {});
    EXPECT_NE(std::find(luoghi.begin(), luoghi.end(), t_ / "Da C"), luoghi.end());
}

}  // namespace
