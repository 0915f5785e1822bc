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

namespace {

bool con_prefisso_dispositivo(std::wstring_view t) {
    return t.size() >= 4 && (t[0] == L'\\' || t[0] == L'/') && (t[1] == L'\\' || t[1] == L'/') &&
           (t[2] == L'?' || t[2] == L'.') && (t[3] == L'\\' || t[3] == L'/');
}

}  // namespace

std::filesystem::path forma_lunga(const std::filesystem::path& percorso) {
    const std::wstring& testo = percorso.native();
    // Un carattere nullo tronca il testo per ogni chiamata W: niente da risolvere.
    if (testo.empty() || testo.find(L'\0') != std::wstring::npos) return percorso;
    if (con_prefisso_dispositivo(testo)) {
        // "\\?\" vuole soli "\": Windows non tocca più niente di ciò che segue.
        std::wstring t = testo;
        for (auto& c : t)
            if (c == L'/') c = L'\\';
        return std::filesystem::path(std::move(t));
    }
    // GetFullPathNameW risolve come ogni chiamata W senza prefisso (cartella corrente,
    // "/" e "\", "." e "..", punti e spazi in coda ai nomi): la forma lunga nomina così
    // lo stesso file che il percorso corto nominerebbe. La versione W non ha il limite
    // di MAX_PATH.
    std::wstring pieno(testo.size() + MAX_PATH, L'\0');
    DWORD n =
        GetFullPathNameW(testo.c_str(), static_cast<DWORD>(pieno.size()), pieno.data(), nullptr);
    if (n >= pieno.size()) {  // troppo piccolo: n è la misura che serve
        pieno.assign(n, L'\0');
        n = GetFullPathNameW(testo.c_str(), static_cast<DWORD>(pieno.size()), pieno.data(),
                             nullptr);
    }
    if (n == 0 || n >= pieno.size()) return percorso;  // lo dirà la chiamata che lo riceve
    pieno.resize(n);
    if (con_prefisso_dispositivo(pieno)) return std::filesystem::path(std::move(pieno));
    if (pieno.rfind(L"\\\\", 0) == 0)
        return std::filesystem::path(L"\\\\?\\UNC\\" + pieno.substr(2));
    return std::filesystem::path(L"\\\\?\\" + pieno);
}

namespace win32 {

std::wstring nativo(const std::filesystem::path& percorso) {
    return forma_lunga(percorso).native();
}

}  // namespace win32
}  // namespace sistema
