// Le scritture sui due flussi veri del processo, una per piattaforma. Solo per uscita.cpp
// e i suoi sorgenti di piattaforma.
#pragma once

#include <string_view>

namespace sistema::dettaglio {

// Scrivono `testo` sull'uscita o sull'errore standard vero; ogni guasto è ingoiato.
void scrivi_uscita_vera(std::string_view testo) noexcept;
void scrivi_errore_vero(std::string_view testo) noexcept;
bool errore_presente() noexcept;

void prepara_console_piattaforma() noexcept;

}  // namespace sistema::dettaglio
