#include <windows.h>

#include "piattaforma/sistema/blocco.h"
#include "piattaforma/sistema/errore_sistema.h"
#include "piattaforma/sistema/percorso_win32.h"
#include "piattaforma/sistema/riprova.h"

namespace sistema {

namespace fs = std::filesystem;

struct Blocco::Stato {
    HANDLE h = INVALID_HANDLE_VALUE;
};

namespace {

HANDLE apri(const fs::path& p, DWORD accesso) {
    // Nessuna condivisione: finché la maniglia è viva nessun altro apre il file; alla
    // chiusura (anche di un processo ucciso) il sistema lo cancella.
    return CreateFileW(win32::nativo(p).c_str(), accesso, 0, nullptr, OPEN_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
}

}  // namespace

std::optional<Blocco> Blocco::prendi(const fs::path& percorso, std::chrono::milliseconds pazienza) {
    return dettaglio::riprova_con_pazienza(pazienza, [&](bool ultimo) -> std::optional<Blocco> {
        HANDLE h = apri(percorso, GENERIC_READ | GENERIC_WRITE | DELETE);
        if (h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED) {
            // Un file del blocco in sola lettura (lasciato da chi l'ha copiato così): via
            // l'attributo, e si riprova una volta.
            const DWORD a = GetFileAttributesW(win32::nativo(percorso).c_str());
            if (a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY) &&
                (a & FILE_ATTRIBUTE_READONLY) &&
                SetFileAttributesW(win32::nativo(percorso).c_str(), a & ~FILE_ATTRIBUTE_READONLY))
                h = apri(percorso, GENERIC_READ | GENERIC_WRITE | DELETE);
            else if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY))
                SetLastError(ERROR_DIRECTORY);
            else
                SetLastError(ERROR_ACCESS_DENIED);
        }
        if (h != INVALID_HANDLE_VALUE) {
            auto s = std::make_unique<Stato>();
            s->h = h;
            return Blocco(std::move(s));
        }
        const std::error_code e = ultimo_errore();
        // ERROR_ACCESS_DENIED arriva anche per un file in cancellazione (appena lasciato):
        // si riprova; a pazienza finita è un rifiuto vero.
        if ((e.value() != ERROR_SHARING_VIOLATION && e.value() != ERROR_ACCESS_DENIED) ||
            (ultimo && e.value() == ERROR_ACCESS_DENIED))
            lancia(e, "non riesco ad aprire il file di blocco", percorso);
        return std::nullopt;
    });
}

Blocco::Blocco(std::unique_ptr<Stato> stato) : stato_(std::move(stato)) {}
Blocco::Blocco(Blocco&& altro) noexcept : stato_(std::move(altro.stato_)) {}

Blocco& Blocco::operator=(Blocco&& altro) noexcept {
    if (this != &altro) {
        Blocco vecchio(std::move(*this));  // lasciato all'uscita
        stato_ = std::move(altro.stato_);
    }
    return *this;
}

Blocco::~Blocco() {
    if (stato_ && stato_->h != INVALID_HANDLE_VALUE) CloseHandle(stato_->h);
}

bool tenuto(const fs::path& percorso) noexcept {
    try {
        HANDLE h = CreateFileW(win32::nativo(percorso).c_str(), GENERIC_READ,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            CloseHandle(h);
            return false;
        }
        return GetLastError() == ERROR_SHARING_VIOLATION;
    } catch (...) {
        return false;
    }
}

}  // namespace sistema
