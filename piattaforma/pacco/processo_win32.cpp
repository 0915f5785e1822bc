/*
 * Answers on Windows the questions the unpacking folder depends on: who this process is, whether
 * another one has ended, where temporary files go, and whether a new folder could be made. A
 * process is known by its number together with its creation time, because Windows reuses numbers.
 * Whenever the system gives no clear answer, processo_finito says false, so the folder of a
 * process that may be alive is kept.
 */
#include <windows.h>

#include "piattaforma/pacco/scompattamento.h"
#include "piattaforma/sistema/errore_sistema.h"
#include "piattaforma/sistema/percorso_win32.h"

namespace pacco {

namespace fs = std::filesystem;

namespace {

// Joins the two halves into one integer: high 1 and low 5 give 4294967301.
std::uint64_t numero_di(const FILETIME& t) {
    return (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

}  // namespace

IdentitaProcesso questo_processo() {
    FILETIME creato, finito, nucleo, utente;
    if (!GetProcessTimes(GetCurrentProcess(), &creato, &finito, &nucleo, &utente))
        sistema::lancia(sistema::ultimo_errore(), "non riesco a leggere l'ora d'avvio del processo",
                        fs::path());
    return {GetCurrentProcessId(), numero_di(creato)};
}

bool processo_finito(const IdentitaProcesso& p) noexcept {
    // The number comes from a folder name and may exceed 32 bits; without this check the cast
    // would turn 4294967297 into process 1.
    if (p.pid > 0xffffffffu) return true;
    HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(p.pid));
    if (h == nullptr) return GetLastError() == ERROR_INVALID_PARAMETER;  // nessun processo così
    FILETIME creato, finito, nucleo, utente;
    DWORD codice = 0;
    bool risposta = false;
    // A process object can outlast its process while someone holds a handle to it, so a successful
    // OpenProcess doesn't prove it is running.
    if (GetExitCodeProcess(h, &codice) && codice != STILL_ACTIVE)
        risposta = true;
    else if (GetProcessTimes(h, &creato, &finito, &nucleo, &utente))
        risposta = numero_di(creato) != p.inizio;
    CloseHandle(h);
    return risposta;
}

fs::path cartella_temporanea_utente() {
    wchar_t buffer[MAX_PATH + 2];
    const DWORD n = GetTempPathW(MAX_PATH + 2, buffer);
    // On success n excludes the terminator; if the buffer is too small, it is the size required,
    // so the text can be used only up to MAX_PATH + 1.
    if (n == 0 || n > MAX_PATH + 1)
        sistema::lancia(sistema::ultimo_errore(), "non trovo la cartella temporanea dell'utente",
                        fs::path());
    fs::path p(std::wstring(buffer, n));
    // GetTempPathW finisce con un separatore: via, così il percorso si mostra pulito.
    if (!p.has_filename()) p = p.parent_path();
    return p;
}

namespace dettaglio {

bool crea_cartella_privata(const fs::path& percorso) {
    if (CreateDirectoryW(sistema::win32::nativo(percorso).c_str(), nullptr)) return true;
    // Saved at once, because the attribute query below can overwrite the thread's last error.
    const DWORD codice = GetLastError();
    if (codice == ERROR_ALREADY_EXISTS) {
        const DWORD a = GetFileAttributesW(sistema::win32::nativo(percorso.parent_path()).c_str());
        if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY)) return false;
    }
    sistema::lancia(std::error_code(static_cast<int>(codice), std::system_category()),
                    "non riesco a creare", percorso);
}

}  // namespace dettaglio
}  // namespace pacco
