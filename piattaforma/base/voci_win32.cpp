#include <windows.h>

#include "piattaforma/base/percorso.h"
#include "piattaforma/base/percorso_win32.h"
#include "piattaforma/base/voci.h"

namespace sistema {
namespace {

namespace fs = std::filesystem;

std::error_code codice(DWORD c) {
    return std::error_code(static_cast<int>(c), std::system_category());
}

// Gli attributi della voce stessa (un collegamento non si segue); falso se non c'è o
// non si può esaminare.
bool attributi(const fs::path& p, WIN32_FILE_ATTRIBUTE_DATA& dati) noexcept {
    try {
        return GetFileAttributesExW(win32::nativo(p).c_str(), GetFileExInfoStandard, &dati) != 0;
    } catch (...) {
        return false;
    }
}

// Gli attributi di ciò a cui la voce porta, seguendo collegamenti e giunzioni: si apre
// la voce (senza diritti, con ogni condivisione) e si chiede al file aperto.
bool attributi_seguiti(const fs::path& p, BY_HANDLE_FILE_INFORMATION& info) noexcept {
    try {
        HANDLE h = CreateFileW(win32::nativo(p).c_str(), 0,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (h == INVALID_HANDLE_VALUE) return false;
        const bool ok = GetFileInformationByHandle(h, &info) != 0;
        CloseHandle(h);
        return ok;
    } catch (...) {
        return false;
    }
}

// Vero e gli attributi in `a` della voce o, se è un collegamento, di ciò a cui porta.
bool attributi_finali(const fs::path& p, DWORD& a) noexcept {
    WIN32_FILE_ATTRIBUTE_DATA dati{};
    if (!attributi(p, dati)) return false;
    a = dati.dwFileAttributes;
    if (!(a & FILE_ATTRIBUTE_REPARSE_POINT)) return true;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!attributi_seguiti(p, info)) return false;
    a = info.dwFileAttributes;
    return true;
}

bool e_file_regolare(DWORD a) {
    return !(a & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE));
}

}  // namespace

bool esiste(const fs::path& percorso) noexcept {
    WIN32_FILE_ATTRIBUTE_DATA dati{};
    return attributi(percorso, dati);
}

bool e_file(const fs::path& percorso) noexcept {
    DWORD a = 0;
    return attributi_finali(percorso, a) && e_file_regolare(a);
}

bool e_file_vero(const fs::path& percorso) noexcept {
    WIN32_FILE_ATTRIBUTE_DATA dati{};
    return attributi(percorso, dati) && e_file_regolare(dati.dwFileAttributes) &&
           !(dati.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

bool e_cartella(const fs::path& percorso) noexcept {
    DWORD a = 0;
    return attributi_finali(percorso, a) && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool e_cartella_vera(const fs::path& percorso) noexcept {
    WIN32_FILE_ATTRIBUTE_DATA dati{};
    return attributi(percorso, dati) && (dati.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
           !(dati.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

std::optional<std::uintmax_t> dimensione_file(const fs::path& percorso) noexcept {
    WIN32_FILE_ATTRIBUTE_DATA dati{};
    if (!attributi(percorso, dati)) return std::nullopt;
    if (!(dati.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        if (!e_file_regolare(dati.dwFileAttributes)) return std::nullopt;
        return (static_cast<std::uintmax_t>(dati.nFileSizeHigh) << 32) | dati.nFileSizeLow;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!attributi_seguiti(percorso, info) || !e_file_regolare(info.dwFileAttributes))
        return std::nullopt;
    return (static_cast<std::uintmax_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
}

std::vector<fs::path> elenca_cartella(const fs::path& cartella, std::error_code& errore) {
    errore.clear();
    std::vector<fs::path> voci;
    std::wstring modello = win32::nativo(cartella);
    if (modello.empty()) {
        errore = codice(ERROR_PATH_NOT_FOUND);
        return voci;
    }
    if (modello.back() != L'\\') modello += L'\\';
    modello += L'*';
    WIN32_FIND_DATAW trovata{};
    HANDLE h = FindFirstFileExW(modello.c_str(), FindExInfoBasic, &trovata, FindExSearchNameMatch,
                                nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD c = GetLastError();
        // Una cartella vuota senza "." né ".." (la radice di un volume) non è un guasto.
        if (c == ERROR_FILE_NOT_FOUND && e_cartella(cartella)) return voci;
        errore = codice(c == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : c);
        return voci;
    }
    do {
        const std::wstring_view nome(trovata.cFileName);
        if (nome == L"." || nome == L"..") continue;
        try {
            voci.push_back(cartella / fs::path(std::wstring(nome)));
        } catch (...) {
            FindClose(h);
            throw;
        }
    } while (FindNextFileW(h, &trovata));
    const DWORD c = GetLastError();
    FindClose(h);
    if (c != ERROR_NO_MORE_FILES) {
        errore = codice(c);
        voci.clear();
    }
    return voci;
}

bool crea_cartella(const fs::path& percorso, std::error_code& errore) {
    errore.clear();
    if (CreateDirectoryW(win32::nativo(percorso).c_str(), nullptr)) return true;
    const DWORD c = GetLastError();
    if (c == ERROR_ALREADY_EXISTS && e_cartella(percorso)) return false;
    errore = codice(c);
    return false;
}

void crea_cartelle(const fs::path& percorso, std::error_code& errore) {
    errore.clear();
    if (percorso.empty() || e_cartella(percorso)) return;
    // Dal basso verso l'alto finché una cartella c'è; poi si creano dall'alto.
    const fs::path genitore = percorso.parent_path();
    if (!genitore.empty() && genitore != percorso && !e_cartella(genitore)) {
        crea_cartelle(genitore, errore);
        if (errore) return;
    }
    crea_cartella(percorso, errore);
}

}  // namespace sistema
