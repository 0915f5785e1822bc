// Ciò che il desktop di Linux offre al programma senza finestra: i comandi del browser e
// il dialogo delle cartelle, lanciati con un elenco di argomenti e mai attraverso una shell.
#include "piattaforma/finestra/desktop.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace finestra {
namespace {

TEST(ComandiBrowser, BrowserConSegnapostoEPiuComandiPoiXdgOpen) {
    const std::string u = "http://127.0.0.1:1/?k=ab";
    using C = std::vector<std::vector<std::string>>;
    EXPECT_EQ(comandi_browser(std::nullopt, u), (C{{"xdg-open", u}}));
    EXPECT_EQ(comandi_browser(std::string(""), u), (C{{"xdg-open", u}}));
    EXPECT_EQ(comandi_browser(std::string("firefox --new-tab:chromium %s --x"), u),
              (C{{"firefox", "--new-tab", u}, {"chromium", u, "--x"}, {"xdg-open", u}}));
    // Nessuna shell: un ';' o un '$(...)' restano argomenti.
    EXPECT_EQ(comandi_browser(std::string("apri;rm $(x)"), u),
              (C{{"apri;rm", "$(x)", u}, {"xdg-open", u}}));
}

// Un zenity finto in una cartella che è tutto il PATH: riceve il titolo come un solo
// argomento (nessuna shell lo legge) e la sua uscita diventa la cartella scelta.
TEST(DialogoDesktop, IlDialogoRiceveArgomentiEDaLaCartellaScelta) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("dialogo-finto-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto scrivi_zenity = [&](const std::string& corpo) {
        const auto z = dir / "zenity";
        FILE* f = std::fopen(z.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs(("#!/bin/sh\n" + corpo).c_str(), f);
        std::fclose(f);
        std::filesystem::permissions(z, std::filesystem::perms::owner_all);
    };
    const char* prima = std::getenv("PATH");
    const std::string path_prima = prima ? prima : "";
    ::setenv("PATH", dir.c_str(), 1);

    scrivi_zenity("for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" +
                  (dir / "argomenti").string() + "\"\nprintf '/giochi/con spazio $(x)\\n'\n");
    EXPECT_EQ(programma_dialogo_cartella(), (dir / "zenity").string());
    EXPECT_EQ(scegli_cartella_desktop("Titolo; rm -rf $HOME"),
              std::vector<std::string>{"/giochi/con spazio $(x)"});
    std::ifstream a(dir / "argomenti");
    std::stringstream argomenti;
    argomenti << a.rdbuf();
    EXPECT_NE(argomenti.str().find("\n--title=Titolo; rm -rf $HOME\n"), std::string::npos)
        << argomenti.str();
    EXPECT_NE(argomenti.str().find("--directory\n"), std::string::npos);

    // Annullato: stato 1 e nessuna scelta.
    scrivi_zenity("exit 1\n");
    EXPECT_TRUE(scegli_cartella_desktop("t").empty());

    // Nessun dialogo sulla macchina.
    std::filesystem::remove(dir / "zenity");
    EXPECT_EQ(programma_dialogo_cartella(), std::nullopt);
    EXPECT_THROW(scegli_cartella_desktop("t"), std::exception);

    ::setenv("PATH", path_prima.c_str(), 1);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace finestra
