#include "piattaforma/pacco/incorporato.h"

// Definiti, quando c'è, dall'oggetto che marvolen_incorpora_pacco aggiunge all'eseguibile.
// Deboli: un eseguibile senza pacco li ha nulli.
extern "C" {
extern const unsigned char marvolen_pacco_inizio[] __attribute__((weak));
extern const unsigned char marvolen_pacco_fine[] __attribute__((weak));
}

namespace pacco {

VistaByte pacco_incorporato() noexcept {
    const unsigned char* inizio = marvolen_pacco_inizio;
    const unsigned char* fine = marvolen_pacco_fine;
    if (inizio == nullptr || fine == nullptr || fine <= inizio) return {};
    return VistaByte(inizio, static_cast<std::size_t>(fine - inizio));
}

}  // namespace pacco
