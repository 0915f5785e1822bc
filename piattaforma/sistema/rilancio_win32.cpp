// windows.h prima di shellapi.h, che ne usa le macro.
#include <windows.h>

#include <shellapi.h>

#include <string>

#include "piattaforma/sistema/errore_sistema.h"
#include "piattaforma/sistema/rilancio.h"
#include "piattaforma/sistema/utf16_win32.h"

namespace sistema {

bool rilancio_disponibile() noexcept {
    return true;
}

bool rilancio_amministratore_possibile() noexcept {
    HANDLE gettone = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &gettone)) return true;
    TOKEN_ELEVATION elevazione{};
    DWORD misura = 0;
    const BOOL ok =
        GetTokenInformation(gettone, TokenElevation, &elevazione, sizeof elevazione, &misura);
    CloseHandle(gettone);
    // Senza risposta dal sistema si offre il riavvio: al peggio Windows non chiede niente.
    return !ok || elevazione.TokenIsElevated == 0;
}

EsitoRilancio rilancia_come_amministratore(const std::vector<std::string>& argomenti) {
    std::wstring eseguibile(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n =
            GetModuleFileNameW(nullptr, eseguibile.data(), static_cast<DWORD>(eseguibile.size()));
        if (n == 0)
            lancia(ultimo_errore(), "non trovo il percorso di questo programma",
                   std::filesystem::path());
        if (n < eseguibile.size()) {
            eseguibile.resize(n);
            break;
        }
        eseguibile.resize(eseguibile.size() * 2);
    }
    const std::wstring parametri = utf16::da_utf8(riga_per_windows(argomenti));

    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC;
    info.lpVerb = L"runas";
    info.lpFile = eseguibile.c_str();
    info.lpParameters = parametri.c_str();
    info.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExW(&info)) {
        const DWORD codice = GetLastError();
        if (codice == ERROR_CANCELLED) return EsitoRilancio::rifiutato;
        lancia(std::error_code(static_cast<int>(codice), std::system_category()),
               "non riesco a riavviare come amministratore", std::filesystem::path(eseguibile));
    }
    if (info.hProcess != nullptr) CloseHandle(info.hProcess);
    return EsitoRilancio::avviato;
}

}  // namespace sistema
