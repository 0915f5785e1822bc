// La riga di comando del riavvio come amministratore: ogni argomento torna com'era quando
// Windows la rilegge (CommandLineToArgvW), anche con spazi, virgolette e barre rovesce in
// fondo. Su Linux si controlla la forma; sotto Windows (wine) anche la rilettura.
#include "piattaforma/sistema/rilancio.h"

#include <gtest/gtest.h>

#include "piattaforma/sistema/errore_sistema.h"

#ifdef _WIN32
#include <windows.h>

#include <shellapi.h>

#include "piattaforma/sistema/utf16_win32.h"
#endif

namespace sistema {
namespace {

TEST(Rilancio, OgniArgomentoTornaComEra) {
    struct Caso {
        std::vector<std::string> argomenti;
        std::string riga;
    };
    const std::vector<Caso> casi{
        {{"--gioco", "C:\\Program Files\\Epic Games\\MARVOLEN"},
         R"("--gioco" "C:\Program Files\Epic Games\MARVOLEN")"},
        // Una cartella che finisce con la barra: la barra raddoppia prima della virgoletta.
        {{"C:\\Giochi\\"}, R"("C:\Giochi\\")"},
        {{"a\"b", "c\\\"d", ""}, R"("a\"b" "c\\\"d" "")"},
        {{"\\\\server\\quota\\città è"}, R"("\\server\quota\città è")"},
    };
    for (const auto& c : casi) {
        const std::string riga = riga_per_windows(c.argomenti);
        EXPECT_EQ(riga, c.riga);
#ifdef _WIN32
        int n = 0;
        const std::wstring intera = L"programma.exe " + utf16::da_utf8(riga);
        LPWSTR* letti = CommandLineToArgvW(intera.c_str(), &n);
        ASSERT_NE(letti, nullptr);
        std::vector<std::string> riletti;
        for (int i = 1; i < n; ++i) riletti.push_back(utf16::a_utf8(letti[i]));
        LocalFree(letti);
        EXPECT_EQ(riletti, c.argomenti) << riga;
#endif
    }
}

TEST(Rilancio, SoloWindowsSaRiavviareComeAmministratore) {
#ifndef _WIN32
    EXPECT_FALSE(rilancio_disponibile());
    EXPECT_FALSE(rilancio_amministratore_possibile());
    EXPECT_THROW(rilancia_come_amministratore({}), ErroreSistema);
#else
    EXPECT_TRUE(rilancio_disponibile());
#endif
}

}  // namespace
}  // namespace sistema
