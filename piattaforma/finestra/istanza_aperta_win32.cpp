// La seconda istanza su Windows: la finestra della prima davanti, o la casella.
#include <windows.h>

#include "piattaforma/finestra/classe_win32.h"
#include "piattaforma/finestra/finestra.h"
#include "piattaforma/sistema/uscita.h"

namespace finestra {

bool porta_davanti_istanza_aperta(const std::string& testo, const std::string& titolo) {
    try {
        if (HWND w = FindWindowW(CLASSE_FINESTRA, nullptr)) {
            // Chi è appena stato avviato dalla persona può dare il primo piano: lo dà al
            // processo della finestra, così anche la sua risposta (la finestra che si
            // ripristina e si attiva) non viene fermata dal sistema.
            DWORD processo = 0;
            GetWindowThreadProcessId(w, &processo);
            if (processo != 0) AllowSetForegroundWindow(processo);
            if (IsIconic(w)) ShowWindow(w, SW_RESTORE);
            SetForegroundWindow(w);
            return true;
        }
        if (!sistema::errore_standard_presente())
            casella_messaggio(testo, titolo, STILE_INFORMAZIONE);
    } catch (...) {
    }
    return false;
}

}  // namespace finestra
