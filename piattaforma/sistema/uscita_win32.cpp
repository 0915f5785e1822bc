#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "piattaforma/sistema/uscita_piattaforma.h"
#include "piattaforma/sistema/utf16_win32.h"

namespace sistema::dettaglio {
namespace {

// WriteConsoleW rifiuta i pezzi troppo grandi su alcune versioni di Windows.
constexpr DWORD PEZZO_CONSOLE = 8192;

void scrivi_console(HANDLE h, std::string_view testo) {
    const std::wstring largo = utf16::da_utf8(testo);
    std::size_t fatto = 0;
    while (fatto < largo.size()) {
        DWORD n = static_cast<DWORD>(std::min<std::size_t>(largo.size() - fatto, PEZZO_CONSOLE));
        // Non spezzare una coppia di surrogati fra due chiamate.
        if (fatto + n < largo.size() && n > 1 && IS_HIGH_SURROGATE(largo[fatto + n - 1])) --n;
        DWORD scritti = 0;
        if (!WriteConsoleW(h, largo.data() + fatto, n, &scritti, nullptr) || scritti == 0) return;
        fatto += scritti;
    }
}

void scrivi_byte(HANDLE h, std::string_view testo) {
    std::size_t fatto = 0;
    while (fatto < testo.size()) {
        DWORD n = static_cast<DWORD>(std::min<std::size_t>(testo.size() - fatto, 1u << 30));
        DWORD scritti = 0;
        if (!WriteFile(h, testo.data() + fatto, n, &scritti, nullptr) || scritti == 0) return;
        fatto += scritti;
    }
}

void scrivi_su(DWORD quale, std::FILE* flusso_crt, std::string_view testo) noexcept {
    if (testo.empty()) return;
    try {
        // Ciò che altri hanno lasciato nel buffer della libreria C esce per primo.
        std::fflush(flusso_crt);
        HANDLE h = GetStdHandle(quale);
        if (h == nullptr || h == INVALID_HANDLE_VALUE) return;  // programma senza console
        DWORD modo = 0;
        if (GetConsoleMode(h, &modo))
            scrivi_console(h, testo);
        else
            scrivi_byte(h, testo);  // tubo o file: i byte UTF-8 passano invariati
    } catch (...) {
    }
}

}  // namespace

void scrivi_uscita_vera(std::string_view testo) noexcept {
    scrivi_su(STD_OUTPUT_HANDLE, stdout, testo);
}
void scrivi_errore_vero(std::string_view testo) noexcept {
    scrivi_su(STD_ERROR_HANDLE, stderr, testo);
}

bool errore_presente() noexcept {
    HANDLE h = GetStdHandle(STD_ERROR_HANDLE);
    return h != nullptr && h != INVALID_HANDLE_VALUE && GetFileType(h) != FILE_TYPE_UNKNOWN;
}

void prepara_console_piattaforma() noexcept {
    // Un programma del sottosistema grafico (il programma impacchettato) avviato da una
    // console senza redirezioni non ha uscite: si aggancia alla console di chi l'ha
    // avviato, così --help e --selftest si leggono lì. Un tubo o un file ereditati restano
    // come sono; senza una console da cui è partito (il doppio clic) non cambia nulla.
    const auto vuota = [](HANDLE h) { return h == nullptr || h == INVALID_HANDLE_VALUE; };
    if (vuota(GetStdHandle(STD_OUTPUT_HANDLE)) && vuota(GetStdHandle(STD_ERROR_HANDLE)) &&
        GetConsoleWindow() == nullptr && AttachConsole(ATTACH_PARENT_PROCESS)) {
        HANDLE console =
            CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        if (!vuota(console)) {
            SetStdHandle(STD_OUTPUT_HANDLE, console);
            SetStdHandle(STD_ERROR_HANDLE, console);
        }
    }
    // Per chi scrive byte direttamente sulla console (la libreria C, i messaggi d'uso
    // del lettore della riga di comando): senza, l'UTF-8 esce come code page OEM.
    // Senza console la chiamata fallisce e non importa.
    SetConsoleOutputCP(CP_UTF8);
}

}  // namespace sistema::dettaglio
