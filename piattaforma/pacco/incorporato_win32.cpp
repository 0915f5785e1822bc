#include <windows.h>

#include "piattaforma/pacco/incorporato.h"

namespace pacco {

VistaByte pacco_incorporato() noexcept {
    // Le risorse del modulo restano mappate finché vive il processo: nessuna copia.
    HRSRC risorsa = FindResourceW(nullptr, L"MARVOLEN_PACCO", MAKEINTRESOURCEW(10) /* RT_RCDATA */);
    if (risorsa == nullptr) return {};
    HGLOBAL caricata = LoadResource(nullptr, risorsa);
    const DWORD misura = SizeofResource(nullptr, risorsa);
    if (caricata == nullptr || misura == 0) return {};
    const void* dati = LockResource(caricata);
    if (dati == nullptr) return {};
    return VistaByte(static_cast<const std::uint8_t*>(dati), misura);
}

}  // namespace pacco
