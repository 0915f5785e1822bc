#include <stdexcept>

#include "piattaforma/sistema/registro_prova.h"

namespace sistema::prova {

void scrivi_registro(RadiceRegistro, std::string_view, std::string_view, std::string_view) {
    throw std::logic_error("scrivi_registro: qui non c'e' un registro di Windows");
}

void togli_registro(RadiceRegistro, std::string_view, std::string_view) {}

}  // namespace sistema::prova
