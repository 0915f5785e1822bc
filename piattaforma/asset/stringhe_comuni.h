// La tabella delle stringhe comuni di Unity: i nomi di tipi e campi che il motore
// conosce già e che gli alberi salvati nei file citano per posizione invece di
// ripeterli. Un riferimento con il bit alto acceso punta qui (posizione nei bit
// bassi); senza quel bit punta al buffer di stringhe dell'albero.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace asset {

// Bit che, in un riferimento a stringa di un nodo, indica la tabella comune.
inline constexpr std::uint32_t RIFERIMENTO_COMUNE = 0x80000000u;

// La stringa che inizia alla posizione `posizione` della tabella comune, o
// nullopt se nessuna stringa della tabella inizia lì.
std::optional<std::string_view> stringa_comune(std::uint32_t posizione);

// La posizione di `s` nella tabella comune, o nullopt se non c'è.
std::optional<std::uint32_t> posizione_comune(std::string_view s);

}  // namespace asset
