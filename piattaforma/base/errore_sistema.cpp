#include "piattaforma/base/errore_sistema.h"

#include <utility>

#include "piattaforma/base/percorso.h"

namespace sistema {

ErroreSistema::ErroreSistema(std::error_code codice, std::string testo)
    : std::system_error(codice), testo_(std::move(testo)) {}

void lancia(std::error_code codice, std::string_view azione,
            const std::filesystem::path& percorso) {
    std::string testo(azione);
    testo += ' ';
    testo += percorso_utf8(percorso);
    testo += ": ";
    testo += testo_errore(codice);
    throw ErroreSistema(codice, std::move(testo));
}

}  // namespace sistema
