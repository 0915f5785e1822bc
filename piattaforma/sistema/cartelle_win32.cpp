#include <windows.h>

#include <stdexcept>
#include <string>

#include "piattaforma/sistema/cartelle.h"
#include "piattaforma/sistema/cartelle_piattaforma.h"
#include "piattaforma/sistema/casuale.h"
#include "piattaforma/sistema/errore_sistema.h"
#include "piattaforma/sistema/percorso.h"
#include "piattaforma/sistema/percorso_win32.h"
#include "piattaforma/sistema/utf16_win32.h"

namespace sistema {

namespace fs = std::filesystem;

fs::path cartella_temporanea(std::string_view prefisso) {
    if (prefisso.find_first_of("/\\:") != std::string_view::npos ||
        prefisso.find('\0') != std::string_view::npos)
        throw std::invalid_argument("cartella_temporanea: il prefisso non è un nome semplice");
    wchar_t buffer[MAX_PATH + 2];
    const DWORD n = GetTempPathW(MAX_PATH + 2, buffer);
    if (n == 0 || n > MAX_PATH + 1)
        lancia(ultimo_errore(), "non trovo la cartella temporanea del sistema", fs::path());
    const fs::path base(std::wstring(buffer, n));
    for (int i = 0; i < dettaglio::TENTATIVI_NOME; ++i) {
        const fs::path cartella =
            base / utf16::da_utf8(std::string(prefisso) + dettaglio::esadecimale_casuale(8));
        if (CreateDirectoryW(win32::nativo(cartella).c_str(), nullptr)) return cartella;
        const DWORD codice = GetLastError();
        if (codice != ERROR_ALREADY_EXISTS && codice != ERROR_FILE_EXISTS)
            lancia(std::error_code(static_cast<int>(codice), std::system_category()),
                   "non riesco a creare", cartella);
    }
    lancia(std::error_code(ERROR_ALREADY_EXISTS, std::system_category()),
           "non trovo un nome libero per una cartella temporanea in", base);
}

namespace dettaglio {

TipoVoce tipo_voce(const fs::path& percorso) noexcept {
    try {
        const DWORD a = GetFileAttributesW(win32::nativo(percorso).c_str());
        if (a == INVALID_FILE_ATTRIBUTES) return TipoVoce::assente;
        if (!(a & FILE_ATTRIBUTE_DIRECTORY)) return TipoVoce::altro;
        // Una giunzione o un collegamento a una cartella: si toglie lui, non il bersaglio.
        return (a & FILE_ATTRIBUTE_REPARSE_POINT) ? TipoVoce::cartella_collegata
                                                  : TipoVoce::cartella;
    } catch (...) {
        return TipoVoce::assente;
    }
}

std::optional<std::string> togli_voce(const fs::path& percorso, TipoVoce tipo) {
    const std::wstring w = win32::nativo(percorso);
    const bool cartella = tipo == TipoVoce::cartella || tipo == TipoVoce::cartella_collegata;
    auto togli = [&]() -> DWORD {
        if (cartella ? RemoveDirectoryW(w.c_str()) : DeleteFileW(w.c_str())) return ERROR_SUCCESS;
        const DWORD codice = GetLastError();
        return (codice == ERROR_FILE_NOT_FOUND || codice == ERROR_PATH_NOT_FOUND) ? ERROR_SUCCESS
                                                                                  : codice;
    };
    DWORD codice = togli();
    if (codice == ERROR_SUCCESS) return std::nullopt;
    const DWORD attributi = GetFileAttributesW(w.c_str());
    if (codice == ERROR_ACCESS_DENIED && attributi != INVALID_FILE_ATTRIBUTES &&
        (attributi & FILE_ATTRIBUTE_READONLY)) {
        SetFileAttributesW(w.c_str(), attributi & ~FILE_ATTRIBUTE_READONLY);
        codice = togli();
        if (codice == ERROR_SUCCESS) return std::nullopt;
    }
    return "non riesco a togliere " + percorso_utf8(percorso) + ": " +
           testo_errore(std::error_code(static_cast<int>(codice), std::system_category()));
}

void apri_cartella(const fs::path&) noexcept {}

}  // namespace dettaglio
}  // namespace sistema
