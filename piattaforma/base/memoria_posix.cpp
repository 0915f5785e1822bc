#include <sys/mman.h>

#include <cstdint>

#include "piattaforma/base/memoria.h"

namespace binario {

void consiglia_pagine_grandi(void* dati, std::size_t misura) noexcept {
#ifdef MADV_HUGEPAGE
    if (!dati || misura < SOGLIA_BUFFER_GRANDE) return;
    // Solo la parte allineata a 2 MB: è lì che il sistema può mettere pagine grandi, e
    // i bordi restano della mappatura com'è.
    constexpr std::uintptr_t PAGINA_GRANDE = std::uintptr_t{2} << 20;
    const auto inizio = reinterpret_cast<std::uintptr_t>(dati);
    const std::uintptr_t da = (inizio + PAGINA_GRANDE - 1) & ~(PAGINA_GRANDE - 1);
    const std::uintptr_t a = (inizio + misura) & ~(PAGINA_GRANDE - 1);
    // Un rifiuto (kernel senza pagine grandi trasparenti) lascia le pagine piccole.
    if (a > da) ::madvise(reinterpret_cast<void*>(da), a - da, MADV_HUGEPAGE);
#else
    (void)dati;
    (void)misura;
#endif
}

}  // namespace binario
