#include "piattaforma/sistema/registro.h"

#include <gtest/gtest.h>

#include "piattaforma/sistema/registro_prova.h"

namespace {

using sistema::RadiceRegistro;

// Toglie alla fine della prova il valore che la prova ha scritto.
struct ValoreDiProva {
    RadiceRegistro radice;
    std::string chiave, valore;
    ~ValoreDiProva() { sistema::prova::togli_registro(radice, chiave, valore); }
};

TEST(Registro, FuoriDaWindowsNonCeENonSiTrovaNulla) {
    if (sistema::registro_disponibile()) GTEST_SKIP() << "qui c'e' il registro";
    EXPECT_EQ(sistema::leggi_registro(RadiceRegistro::utente_corrente, "Software\\Valve\\Steam",
                                      "SteamPath"),
              std::nullopt);
}

TEST(Registro, UnValoreDiTestoNonAsciiSiRileggeInUtf8) {
    if (!sistema::registro_disponibile()) GTEST_SKIP() << "nessun registro";
    ValoreDiProva v{RadiceRegistro::utente_corrente, "Software\\MarvolenProva\\Lettura", "Cartella"};
    const std::string dati = "D:\\Giochi\\Città «è» ✓";
    sistema::prova::scrivi_registro(v.radice, v.chiave, v.valore, dati);
    EXPECT_EQ(sistema::leggi_registro(v.radice, v.chiave, v.valore), dati);
    // Un testo vuoto è un valore che c'è.
    sistema::prova::scrivi_registro(v.radice, v.chiave, v.valore, "");
    EXPECT_EQ(sistema::leggi_registro(v.radice, v.chiave, v.valore), "");
}

TEST(Registro, UnaChiaveOUnValoreCheMancanoDannoNulla) {
    if (!sistema::registro_disponibile()) GTEST_SKIP() << "nessun registro";
    ValoreDiProva v{RadiceRegistro::utente_corrente, "Software\\MarvolenProva\\Mancante", "C'e'"};
    sistema::prova::scrivi_registro(v.radice, v.chiave, v.valore, "x");
    EXPECT_EQ(sistema::leggi_registro(v.radice, v.chiave, "Non c'e'"), std::nullopt);
    EXPECT_EQ(sistema::leggi_registro(v.radice, "Software\\MarvolenProva\\Nessuna", "C'e'"),
              std::nullopt);
}

TEST(Registro, IlValoreDellaVistaA32BitSiTrovaPerPrimo) {
    if (!sistema::registro_disponibile()) GTEST_SKIP() << "nessun registro";
    // Per un programma a 64 bit la vista a 32 bit di HKLM\SOFTWARE è SOFTWARE\WOW6432Node:
    // un valore scritto solo lì si trova chiedendo SOFTWARE\..., e vince su quello della
    // vista a 64 bit.
    ValoreDiProva a32{RadiceRegistro::macchina_locale, "SOFTWARE\\WOW6432Node\\MarvolenProva",
                      "Vista"};
    ValoreDiProva a64{RadiceRegistro::macchina_locale, "SOFTWARE\\MarvolenProva", "Vista"};
    sistema::prova::scrivi_registro(a64.radice, a64.chiave, a64.valore, "64");
    EXPECT_EQ(sistema::leggi_registro(a64.radice, a64.chiave, a64.valore), "64");
    sistema::prova::scrivi_registro(a32.radice, a32.chiave, a32.valore, "32");
    EXPECT_EQ(sistema::leggi_registro(a64.radice, a64.chiave, a64.valore), "32");
    // Chi deve vedere ogni dichiarazione le ha entrambe, vista per vista.
    using Viste = std::array<std::optional<std::string>, sistema::VISTE_REGISTRO>;
    EXPECT_EQ(sistema::leggi_registro_in_ogni_vista(a64.radice, a64.chiave, a64.valore),
              (Viste{"32", "64", "64"}));
    EXPECT_EQ(sistema::leggi_registro_in_ogni_vista(a64.radice, a64.chiave, "Nessuno"), Viste{});
}

}  // namespace
