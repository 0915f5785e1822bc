#include <cerrno>
#include <cstring>

#include "piattaforma/base/errore_sistema.h"

namespace sistema {

std::error_code ultimo_errore() {
    return {errno, std::system_category()};
}

std::string testo_errore(std::error_code codice) {
    std::string testo = codice.message();
    while (!testo.empty() && (testo.back() == '\n' || testo.back() == '.')) testo.pop_back();
    return testo;
}

Negazione negazione(std::error_code codice) noexcept {
    // Su POSIX i codici del sistema sono quelli generici.
    if (!codice) return Negazione::nessuna;
    return dettaglio::negazione_generica(std::error_code(codice.value(), std::generic_category()));
}

}  // namespace sistema
