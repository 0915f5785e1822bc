#include <windows.h>

#include "piattaforma/sistema/errore_sistema.h"
#include "piattaforma/sistema/percorso_win32.h"
#include "piattaforma/sistema/scrivibile.h"

namespace sistema {

void controlla_scrittura_cartella(const std::filesystem::path& cartella) {
    // FILE_ADD_FILE e FILE_DELETE_CHILD sono i diritti che servono per creare, rinominare
    // e togliere i file dentro; l'apertura non cambia niente.
    HANDLE h = CreateFileW(win32::nativo(cartella).c_str(),
                           FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_DELETE_CHILD,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        lancia(ultimo_errore(), "non posso scrivere nella cartella", cartella);
    CloseHandle(h);
    // Un disco protetto dalla scrittura lascia aprire la cartella: lo dice il volume.
    DWORD bandiere = 0;
    std::wstring radice(MAX_PATH + 1, L'\0');
    if (GetVolumePathNameW(win32::nativo(cartella).c_str(), radice.data(),
                           static_cast<DWORD>(radice.size())) &&
        GetVolumeInformationW(radice.c_str(), nullptr, 0, nullptr, nullptr, &bandiere, nullptr,
                              0) &&
        (bandiere & FILE_READ_ONLY_VOLUME))
        lancia({ERROR_WRITE_PROTECT, std::system_category()}, "non posso scrivere nella cartella",
               cartella);
}

}  // namespace sistema
