#include <cerrno>

#include "piattaforma/sistema/errore_sistema.h"
#include "piattaforma/sistema/rilancio.h"

namespace sistema {

bool rilancio_disponibile() noexcept {
    return false;
}

bool rilancio_amministratore_possibile() noexcept {
    return false;
}

EsitoRilancio rilancia_come_amministratore(const std::vector<std::string>&) {
    lancia(std::error_code(ENOTSUP, std::system_category()), "non so riavviare come amministratore",
           std::filesystem::path());
}

}  // namespace sistema
