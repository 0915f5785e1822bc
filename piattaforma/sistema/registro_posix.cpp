#include "piattaforma/sistema/registro.h"

namespace sistema {

// Fuori da Windows non c'è registro: i valori dei negozi semplicemente non si trovano.
bool registro_disponibile() { return false; }

std::optional<std::string> leggi_registro(RadiceRegistro, std::string_view, std::string_view) {
    return std::nullopt;
}

}  // namespace sistema
