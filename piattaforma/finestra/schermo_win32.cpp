// La scala dello schermo per la finestra su Windows (schermo_win32.h).
#include "piattaforma/finestra/schermo_win32.h"

namespace finestra::schermo {

namespace {

// Le funzioni dei DPI per schermo esistono solo da Windows 10: si cercano a tempo di
// esecuzione, e dove mancano si ripiega su quelle di sistema.
template <class F>
F funzione_user32(const char* nome) {
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    return user32 ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(user32, nome)))
                  : nullptr;
}

unsigned dpi_finestra(HWND h) {
    using Dpi = UINT(WINAPI*)(HWND);
    if (auto dpi = funzione_user32<Dpi>("GetDpiForWindow"))
        if (const UINT d = dpi(h)) return d;
    unsigned d = geometria::DPI_BASE;
    if (HDC dc = GetDC(h)) {
        d = static_cast<unsigned>(GetDeviceCaps(dc, LOGPIXELSX));
        ReleaseDC(h, dc);
    }
    return d ? d : geometria::DPI_BASE;
}

geometria::Rettangolo rettangolo(const RECT& r) {
    return {r.left, r.top, r.right, r.bottom};
}

}  // namespace

// Il processo disegna da sé a ogni scala, schermo per schermo. Il manifesto del programma
// per i giocatori lo dice già (e allora questa chiamata non cambia nulla); qui vale per
// gli eseguibili che non lo portano.
void dpi_per_schermo() {
    using Contesto = BOOL(WINAPI*)(HANDLE);
    if (auto imposta = funzione_user32<Contesto>("SetProcessDpiAwarenessContext")) {
        // DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2 (-4), poi la prima versione (-3).
        if (imposta(reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-4))) ||
            imposta(reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-3))))
            return;
        if (GetLastError() == ERROR_ACCESS_DENIED) return;  // già deciso (dal manifesto)
    }
    SetProcessDPIAware();
}

// L'area di lavoro dello schermo dove sta il cursore (dove la persona guarda).
geometria::Rettangolo area_sotto_il_cursore() {
    POINT p{};
    GetCursorPos(&p);
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (GetMonitorInfoW(MonitorFromPoint(p, MONITOR_DEFAULTTONEAREST), &info))
        return rettangolo(info.rcWork);
    RECT r{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &r, 0);
    return rettangolo(r);
}

// Il rettangolo della finestra: l'interno è la misura della pagina in DIP portata ai DPI
// della finestra, la cornice quella di quei DPI; al centro dell'area.
geometria::Rettangolo posto_iniziale(HWND h, DWORD stile, const geometria::Rettangolo& area,
                                     int larghezza, int altezza) {
    const unsigned dpi = dpi_finestra(h);
    RECT r{0, 0, geometria::a_pixel(larghezza, dpi), geometria::a_pixel(altezza, dpi)};
    using Adatta = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
    if (auto adatta = funzione_user32<Adatta>("AdjustWindowRectExForDpi"))
        adatta(&r, stile, FALSE, 0, dpi);
    else
        AdjustWindowRectEx(&r, stile, FALSE, 0);
    return geometria::al_centro(area, r.right - r.left, r.bottom - r.top);
}

}  // namespace finestra::schermo
