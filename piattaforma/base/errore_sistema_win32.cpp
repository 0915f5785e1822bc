#include <windows.h>

#include <string>

#include "piattaforma/base/errore_sistema.h"
#include "piattaforma/base/utf16_win32.h"

namespace sistema {

std::error_code ultimo_errore() {
    return {static_cast<int>(GetLastError()), std::system_category()};
}

std::string testo_errore(std::error_code codice) {
    std::string testo;
    if (codice.category() == std::system_category()) {
        // Il testo del sistema, nella lingua dell'utente (su un Windows italiano è italiano).
        wchar_t* buffer = nullptr;
        DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                     FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, static_cast<DWORD>(codice.value()), 0,
                                 reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
        if (n > 0 && buffer != nullptr) testo = utf16::a_utf8(std::wstring_view(buffer, n));
        if (buffer != nullptr) LocalFree(buffer);
        if (testo.empty()) testo = "errore di sistema " + std::to_string(codice.value());
    } else {
        testo = codice.message();
    }
    while (!testo.empty() && (testo.back() == '\n' || testo.back() == '\r' || testo.back() == '.' ||
                              testo.back() == ' '))
        testo.pop_back();
    return testo;
}

Negazione negazione(std::error_code codice) noexcept {
    if (!codice) return Negazione::nessuna;
    if (codice.category() != std::system_category()) return dettaglio::negazione_generica(codice);
    switch (static_cast<DWORD>(codice.value())) {
        case ERROR_ACCESS_DENIED:
        case ERROR_PRIVILEGE_NOT_HELD:
            return Negazione::permessi;
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_USER_MAPPED_FILE:
            return Negazione::in_uso;
        case ERROR_WRITE_PROTECT:
            return Negazione::sola_lettura;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return Negazione::disco_pieno;
        default:
            return Negazione::nessuna;
    }
}

}  // namespace sistema
