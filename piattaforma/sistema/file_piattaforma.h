// Le primitive di file che file.cpp compone, una per piattaforma.
#pragma once

#include <filesystem>
#include <system_error>

namespace sistema::dettaglio {

// Crea il collegamento fisico `destinazione` -> `origine`; il codice d'errore se il
// sistema lo rifiuta, un codice nullo se riesce.
std::error_code collega(const std::filesystem::path& origine,
                        const std::filesystem::path& destinazione) noexcept;

// Vero se al percorso c'è qualcosa (anche un collegamento simbolico rotto).
bool esiste_voce(const std::filesystem::path& percorso) noexcept;

}  // namespace sistema::dettaglio
