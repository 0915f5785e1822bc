// Ciò che la finestra offre al resto della shell, dietro un'interfaccia sostituibile: la
// shell non tiene mai un riferimento alla finestra, la chiede ogni volta a
// _finestra(). Finché non c'è una finestra (le modalità senza finestra, l'avvio, le
// prove) _finestra() è nulla: il registro dal vivo va all'uscita standard e la scelta
// della cartella non si può aprire.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace gui_host {

struct Finestra {
    // Esegue un pezzo di script nella pagina; si può chiamare da qualunque filo. Deve
    // solo affidare lo script al filo della finestra, senza aspettarlo: il registro la
    // chiama mentre tiene la serratura dell'uscita del processo, e il filo della finestra
    // potrebbe star stampando. Un guasto si segnala lanciando (chi chiama lo ingoia).
    std::function<void(const std::string& script)> esegui_script;
    // Apre il dialogo di scelta di una cartella e dà le cartelle scelte (vuoto se
    // l'utente ha annullato). Un guasto nell'aprirlo si segnala lanciando.
    std::function<std::vector<std::string>()> scegli_cartella;
    // Quando c'è, il registro dal vivo consegna qui ogni riga (con la sua classe o
    // nulla) invece di farla scrivere da uno script: la pagina nel browser riceve le righe
    // come eventi. Come esegui_script: non aspetta, e un guasto si segnala lanciando.
    std::function<void(const std::string& riga, const std::optional<std::string>& classe)>
        aggiungi_riga;
    // Chiude la finestra (il programma poi finisce); da qualunque filo. Vuota: non si può.
    std::function<void()> chiudi;
};

// La finestra aperta, o nulla.
std::shared_ptr<const Finestra> _finestra();

// Registra la finestra quando si apre, e nulla quando si chiude.
void imposta_finestra(std::shared_ptr<const Finestra> f);

}  // namespace gui_host
