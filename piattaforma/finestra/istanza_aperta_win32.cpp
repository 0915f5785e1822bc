// La seconda istanza su Windows: la finestra della prima davanti, o la casella.
#include <windows.h>

#include "piattaforma/finestra/classe_win32.h"
#include "piattaforma/finestra/finestra.h"
#include "piattaforma/sistema/uscita.h"
#include "piattaforma/sistema/utf16_win32.h"

namespace finestra {

bool porta_davanti_istanza_aperta(const std::string& testo, const std::string& titolo,
                                  const std::string& titolo_finestra) {
    try {
        // Con il titolo: la finestra di questo programma, non quella di un altro
        // installatore fatto con lo stesso strato.
        const std::wstring t = sistema::utf16::da_utf8(titolo_finestra);
        if (HWND w = FindWindowW(CLASSE_FINESTRA, t.empty() ? nullptr : t.c_str())) {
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
