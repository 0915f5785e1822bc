#include <windows.h>

#include <algorithm>
#include <limits>

#include "piattaforma/base/errore_sistema.h"
#include "piattaforma/base/lettura.h"
#include "piattaforma/base/percorso_win32.h"

namespace sistema {

namespace {

// ReadFile lavora a DWORD: i pezzi restano sotto 1 GiB.
constexpr std::size_t MASSIMO_PER_CHIAMATA = std::size_t{1} << 30;

HANDLE maniglia(std::intptr_t m) {
    return reinterpret_cast<HANDLE>(m);
}

}  // namespace

FileInLettura::FileInLettura(const std::filesystem::path& percorso) : percorso_(percorso) {
    // Senza FILE_FLAG_BACKUP_SEMANTICS una cartella non si apre (accesso negato).
    HANDLE h =
        CreateFileW(win32::nativo(percorso).c_str(), GENERIC_READ,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE) lancia(ultimo_errore(), "non riesco ad aprire", percorso);
    maniglia_ = reinterpret_cast<std::intptr_t>(h);
    LARGE_INTEGER misura{};
    if (GetFileType(h) == FILE_TYPE_DISK) {
        if (!GetFileSizeEx(h, &misura)) {
            const auto codice = ultimo_errore();
            CloseHandle(h);
            lancia(codice, "non riesco a leggere", percorso);
        }
        if (misura.QuadPart > 0) dimensione_ = static_cast<std::uint64_t>(misura.QuadPart);
    }
}

FileInLettura::~FileInLettura() {
    CloseHandle(maniglia(maniglia_));
}

std::size_t FileInLettura::leggi(std::uint8_t* dove, std::size_t quanti) {
    std::size_t fatti = 0;
    while (fatti < quanti) {
        DWORD letti = 0;
        const DWORD chiesti = static_cast<DWORD>(std::min(quanti - fatti, MASSIMO_PER_CHIAMATA));
        if (!ReadFile(maniglia(maniglia_), dove + fatti, chiesti, &letti, nullptr)) {
            // La fine di una pipe chiusa dall'altra parte è la fine del file.
            if (GetLastError() == ERROR_BROKEN_PIPE) break;
            lancia(ultimo_errore(), "non riesco a leggere", percorso_);
        }
        if (letti == 0) break;
        fatti += letti;
    }
    return fatti;
}

void FileInLettura::vai(std::uint64_t posizione) {
    LARGE_INTEGER dove;
    dove.QuadPart = static_cast<LONGLONG>(posizione);
    if (posizione > static_cast<std::uint64_t>(std::numeric_limits<LONGLONG>::max()) ||
        !SetFilePointerEx(maniglia(maniglia_), dove, nullptr, FILE_BEGIN))
        lancia(ultimo_errore(), "non riesco a spostarmi nel file", percorso_);
}

}  // namespace sistema
