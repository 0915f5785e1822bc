#include "piattaforma/sistema/ambiente.h"

#ifdef _WIN32
#include <windows.h>
#endif

#include <gtest/gtest.h>

#include "piattaforma/sistema/percorso.h"

namespace {

namespace fs = std::filesystem;

// Rimette una variabile d'ambiente com'era alla fine della prova.
class VariabileSalvata {
  public:
    explicit VariabileSalvata(std::string nome)
        : nome_(std::move(nome)), valore_(sistema::variabile_ambiente(nome_)) {}
    ~VariabileSalvata() { sistema::imposta_variabile_ambiente(nome_, valore_); }

  private:
    std::string nome_;
    std::optional<std::string> valore_;
};

TEST(Ambiente, ImpostaLeggeETogliUnaVariabileNonAscii) {
    VariabileSalvata salvata("MARVOLEN_PROVA_À");
    sistema::imposta_variabile_ambiente("MARVOLEN_PROVA_À", "città «è» ✓");
    EXPECT_EQ(sistema::variabile_ambiente("MARVOLEN_PROVA_À"), "città «è» ✓");
    sistema::imposta_variabile_ambiente("MARVOLEN_PROVA_À", std::string());
    EXPECT_EQ(sistema::variabile_ambiente("MARVOLEN_PROVA_À"), "");
    sistema::imposta_variabile_ambiente("MARVOLEN_PROVA_À", std::nullopt);
    EXPECT_EQ(sistema::variabile_ambiente("MARVOLEN_PROVA_À"), std::nullopt);
    // Un valore più lungo del primo buffer di lettura.
    const std::string lungo(5000, 'x');
    sistema::imposta_variabile_ambiente("MARVOLEN_PROVA_À", lungo);
    EXPECT_EQ(sistema::variabile_ambiente("MARVOLEN_PROVA_À"), lungo);
}

TEST(Ambiente, LaCartellaUtenteVieneDallAmbiente) {
    // HOME su POSIX, USERPROFILE su Windows: si impostano entrambe.
    VariabileSalvata home("HOME"), profilo("USERPROFILE");
    const fs::path attesa = fs::temp_directory_path() / sistema::percorso_da_utf8("utènte");
    sistema::imposta_variabile_ambiente("HOME", sistema::percorso_utf8(attesa));
    sistema::imposta_variabile_ambiente("USERPROFILE", sistema::percorso_utf8(attesa));
    EXPECT_EQ(sistema::cartella_utente(), attesa);
}

TEST(Ambiente, LaCartellaDelloStatoSegueXdgSuLinuxELaCasaSuWindows) {
    VariabileSalvata home("HOME"), profilo("USERPROFILE"), xdg("XDG_STATE_HOME");
    const fs::path casa = fs::temp_directory_path() / sistema::percorso_da_utf8("casa è");
    sistema::imposta_variabile_ambiente("HOME", sistema::percorso_utf8(casa));
    sistema::imposta_variabile_ambiente("USERPROFILE", sistema::percorso_utf8(casa));
    const fs::path stato = fs::temp_directory_path() / "stato";
#ifdef _WIN32
    sistema::imposta_variabile_ambiente("XDG_STATE_HOME", sistema::percorso_utf8(stato));
    EXPECT_EQ(sistema::cartella_stato_utente(), casa);
#else
    sistema::imposta_variabile_ambiente("XDG_STATE_HOME", std::nullopt);
    EXPECT_EQ(sistema::cartella_stato_utente(), casa / ".local" / "state");
    // Un valore vuoto o relativo non vale.
    sistema::imposta_variabile_ambiente("XDG_STATE_HOME", std::string());
    EXPECT_EQ(sistema::cartella_stato_utente(), casa / ".local" / "state");
    sistema::imposta_variabile_ambiente("XDG_STATE_HOME", std::string("relativa/stato"));
    EXPECT_EQ(sistema::cartella_stato_utente(), casa / ".local" / "state");
    sistema::imposta_variabile_ambiente("XDG_STATE_HOME", sistema::percorso_utf8(stato));
    EXPECT_EQ(sistema::cartella_stato_utente(), stato);
#endif
}

TEST(Ambiente, LaCartellaDelProgrammaContieneQuestoEseguibile) {
    const fs::path cartella = sistema::cartella_programma();
    EXPECT_TRUE(cartella.is_absolute()) << cartella;
    EXPECT_TRUE(fs::is_regular_file(cartella / NOME_ESEGUIBILE)) << cartella;
}

}  // namespace

// Sotto wine il programma lo sa; un segno indipendente dalla ntdll è la chiave del
// registro in cui wine tiene le sue impostazioni, che Windows non ha.
TEST(Ambiente, SottoWineSoloQuandoWineCE) {
#ifdef _WIN32
    HKEY chiave = nullptr;
    const bool wine =
        RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Wine", 0, KEY_READ, &chiave) == ERROR_SUCCESS;
    if (chiave) RegCloseKey(chiave);
    EXPECT_EQ(sistema::sotto_wine(), wine);
#else
    EXPECT_FALSE(sistema::sotto_wine());
#endif
}
