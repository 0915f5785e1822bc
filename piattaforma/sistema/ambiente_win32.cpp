#include <windows.h>

#include <vector>

#include "piattaforma/sistema/ambiente.h"
#include "piattaforma/sistema/errore_sistema.h"
#include "piattaforma/sistema/percorso.h"
#include "piattaforma/sistema/utf16_win32.h"

namespace sistema {

namespace fs = std::filesystem;

std::optional<std::string> variabile_ambiente(std::string_view nome) {
    const std::wstring n = utf16::da_utf8(nome);
    std::vector<wchar_t> buffer(256);
    for (;;) {
        SetLastError(ERROR_SUCCESS);
        const DWORD r =
            GetEnvironmentVariableW(n.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
        if (r == 0) {
            // 0 vale sia per "non c'è" sia per "c'è ed è vuota".
            if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
            return std::string();
        }
        if (r < buffer.size()) return utf16::a_utf8(std::wstring_view(buffer.data(), r));
        buffer.resize(r);  // r è la dimensione necessaria, terminatore compreso
    }
}

void imposta_variabile_ambiente(std::string_view nome, const std::optional<std::string>& valore) {
    const std::wstring n = utf16::da_utf8(nome);
    std::wstring v;
    if (valore) v = utf16::da_utf8(*valore);
    if (!SetEnvironmentVariableW(n.c_str(), valore ? v.c_str() : nullptr))
        lancia(ultimo_errore(), "non riesco a impostare la variabile d'ambiente",
               percorso_da_utf8(nome));
}

fs::path cartella_utente() {
    if (auto profilo = variabile_ambiente("USERPROFILE"); profilo && !profilo->empty())
        return percorso_da_utf8(*profilo);
    auto disco = variabile_ambiente("HOMEDRIVE");
    auto cartella = variabile_ambiente("HOMEPATH");
    if (disco && cartella && !cartella->empty()) return percorso_da_utf8(*disco + *cartella);
    lancia(std::error_code(ERROR_ENVVAR_NOT_FOUND, std::system_category()),
           "non trovo la cartella dell'utente:", "USERPROFILE");
}

fs::path cartella_stato_utente() {
    return cartella_utente();
}

fs::path cartella_programma() {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD n =
            GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) lancia(ultimo_errore(), "non trovo il mio eseguibile", fs::path());
        if (n < buffer.size()) return fs::path(std::wstring(buffer.data(), n)).parent_path();
        // Troncato: si riprova con più spazio (i percorsi lunghi arrivano a 32767).
        if (buffer.size() >= 32768)
            lancia(std::error_code(ERROR_INSUFFICIENT_BUFFER, std::system_category()),
                   "non trovo il mio eseguibile", fs::path());
        buffer.resize(buffer.size() * 4);
    }
}

bool sotto_wine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace sistema
