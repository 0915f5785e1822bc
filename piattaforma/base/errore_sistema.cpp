#include "piattaforma/base/errore_sistema.h"

#include <cerrno>
#include <utility>

#include "piattaforma/base/percorso.h"

namespace sistema {

ErroreSistema::ErroreSistema(std::error_code codice, std::string testo)
    : std::system_error(codice), testo_(std::move(testo)) {}

ErroreSistema::ErroreSistema(std::error_code codice, std::string testo,
                             std::filesystem::path percorso)
    : std::system_error(codice), testo_(std::move(testo)), percorso_(std::move(percorso)) {}

void lancia(std::error_code codice, std::string_view azione,
            const std::filesystem::path& percorso) {
    std::string testo(azione);
    testo += ' ';
    testo += percorso_utf8(percorso);
    testo += ": ";
    testo += testo_errore(codice);
    throw ErroreSistema(codice, std::move(testo), percorso);
}

namespace dettaglio {

Negazione negazione_generica(std::error_code codice) noexcept {
    if (codice == std::errc::permission_denied || codice == std::errc::operation_not_permitted)
        return Negazione::permessi;
    if (codice == std::errc::read_only_file_system) return Negazione::sola_lettura;
    if (codice == std::errc::no_space_on_device) return Negazione::disco_pieno;
#ifdef EDQUOT
    // La quota dell'utente finita: per chi scrive è lo stesso disco pieno.
    if (codice == std::error_condition(EDQUOT, std::generic_category()))
        return Negazione::disco_pieno;
#endif
    if (codice == std::errc::text_file_busy || codice == std::errc::device_or_resource_busy)
        return Negazione::in_uso;
    return Negazione::nessuna;
}

}  // namespace dettaglio
}  // namespace sistema
