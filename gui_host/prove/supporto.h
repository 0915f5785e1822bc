// Aiuti delle prove della finestra: una cartella temporanea con il registro dentro, lo
// stato del processo rimesso all'avvio, una configurazione scritta al volo, una finestra
// finta che raccoglie le righe mandate alla pagina.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "gui_host/finestra.h"
#include "gui_host/stato.h"

namespace gui_host::prova {

// Ogni prova parte da uno stato pulito, con SV_COLLATERALI su una cartella sua.
class Ambiente : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Scrive `testo` in `nome` dentro la cartella della prova e ne dà il percorso.
    std::filesystem::path scrivi(const std::string& nome, const std::string& testo) const;
    // Imposta la configurazione (senza passare da leggi_config).
    static void configura(const Json& cfg);
    // Il contenuto di installer.log ("" se non c'è).
    static std::string registro();

    std::filesystem::path cartella;
};

// Una finestra finta: ogni script mandato alla pagina finisce in `script`; il dialogo
// delle cartelle risponde `scelte` (o lancia se `dialogo_rotto`); chiuderla la conta.
struct FinestraFinta {
    std::mutex serratura;
    std::vector<std::string> script;
    std::vector<std::string> scelte;
    bool dialogo_rotto = false;
    int chiusure = 0;  // quante volte chi la usa l'ha chiusa

    // La registra come finestra aperta finché vive l'oggetto che ne tiene la copia.
    void apri();
    std::vector<std::string> raccolti();
};

}  // namespace gui_host::prova
