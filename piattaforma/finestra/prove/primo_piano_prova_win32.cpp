// Per le prove sotto wine: scrive il titolo (UTF-8) della finestra che Windows tiene in
// primo piano, o niente se nessuna lo è. Sotto Xvfb senza gestore di finestre il fuoco di
// X non segue il primo piano di Windows: la prova chiede a Windows.
#include <windows.h>

#include <cstdio>
#include <string>

#include "piattaforma/sistema/utf16_win32.h"

int main() {
    HWND w = GetForegroundWindow();
    if (!w) return 0;
    wchar_t titolo[512] = {};
    GetWindowTextW(w, titolo, 512);
    const std::string t = sistema::utf16::a_utf8(titolo);
    std::fwrite(t.data(), 1, t.size(), stdout);
    std::fputc('\n', stdout);
    return 0;
}
