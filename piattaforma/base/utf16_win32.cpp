#include "piattaforma/base/utf16_win32.h"

#include <windows.h>

#include <climits>
#include <stdexcept>

namespace sistema::utf16 {

std::wstring da_utf8(std::string_view testo) {
    if (testo.empty()) return {};
    if (testo.size() > static_cast<std::size_t>(INT_MAX))
        throw std::length_error("testo troppo lungo per la conversione in UTF-16");
    const int n = static_cast<int>(testo.size());
    const int lunghezza = MultiByteToWideChar(CP_UTF8, 0, testo.data(), n, nullptr, 0);
    std::wstring risultato(static_cast<std::size_t>(lunghezza), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, testo.data(), n, risultato.data(), lunghezza);
    return risultato;
}

std::string a_utf8(std::wstring_view testo) {
    if (testo.empty()) return {};
    if (testo.size() > static_cast<std::size_t>(INT_MAX / 3))
        throw std::length_error("testo troppo lungo per la conversione in UTF-8");
    const int n = static_cast<int>(testo.size());
    const int lunghezza =
        WideCharToMultiByte(CP_UTF8, 0, testo.data(), n, nullptr, 0, nullptr, nullptr);
    std::string risultato(static_cast<std::size_t>(lunghezza), '\0');
    WideCharToMultiByte(CP_UTF8, 0, testo.data(), n, risultato.data(), lunghezza, nullptr, nullptr);
    return risultato;
}

}  // namespace sistema::utf16
