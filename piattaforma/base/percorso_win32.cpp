#include "piattaforma/base/percorso_win32.h"

#include <windows.h>

#include "piattaforma/base/percorso.h"
#include "piattaforma/base/utf16_win32.h"

namespace sistema {

std::string percorso_utf8(const std::filesystem::path& percorso) {
    return utf16::a_utf8(percorso.native());
}

std::filesystem::path percorso_da_utf8(std::string_view testo) {
    return std::filesystem::path(utf16::da_utf8(testo));
}

namespace win32 {

std::wstring nativo(const std::filesystem::path& percorso) {
    // Sotto questa lunghezza ogni chiamata accetta il percorso così com'è; CreateDirectoryW
    // vuole spazio per un nome 8.3 (248 caratteri in tutto).
    constexpr std::size_t LUNGHEZZA_SENZA_PREFISSO = 240;
    std::wstring testo = percorso.native();
    for (auto& c : testo)
        if (c == L'/') c = L'\\';
    if (testo.size() < LUNGHEZZA_SENZA_PREFISSO || !percorso.is_absolute() ||
        testo.rfind(L"\\\\?\\", 0) == 0)
        return testo;
    // Con il prefisso Windows non normalizza più "." e "..": lo facciamo noi.
    testo = std::filesystem::path(testo).lexically_normal().native();
    if (testo.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + testo.substr(2);
    return L"\\\\?\\" + testo;
}

}  // namespace win32
}  // namespace sistema
