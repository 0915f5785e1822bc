#include "piattaforma/sistema/registro.h"

namespace sistema {

// Fuori da Windows non c'è registro: i valori dei negozi semplicemente non si trovano.
bool registro_disponibile() {
    return false;
}

std::optional<std::string> leggi_registro(RadiceRegistro, std::string_view, std::string_view) {
    return std::nullopt;
}

std::array<std::optional<std::string>, VISTE_REGISTRO> leggi_registro_in_ogni_vista(
    RadiceRegistro, std::string_view, std::string_view) {
    return {};
}

}  // namespace sistema
