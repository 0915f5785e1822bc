#include "piattaforma/sistema/chiave_percorso.h"

#include <windows.h>

#include <string>

namespace sistema {

std::string chiave_percorso(const std::filesystem::path& percorso) {
    std::error_code ec;
    std::filesystem::path assoluto = std::filesystem::absolute(percorso, ec);
    if (ec) assoluto = percorso;
    std::wstring w = assoluto.lexically_normal().make_preferred().wstring();
    for (auto& c : w)
        if (c == L'/') c = L'\\';
    while (w.size() > 3 && w.back() == L'\\') w.pop_back();
    // Minuscole come le confronta il file system (regole invarianti della lingua).
    if (!w.empty()) {
        int n = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, w.data(),
                              static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr, 0);
        if (n > 0) {
            std::wstring basse(static_cast<std::size_t>(n), L'\0');
            LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, w.data(),
                          static_cast<int>(w.size()), basse.data(), n, nullptr, nullptr, 0);
            w = std::move(basse);
        }
    }
    if (w.empty()) return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0,
                                nullptr, nullptr);
    std::string s(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr,
                            nullptr);
    return s;
}

}  // namespace sistema
