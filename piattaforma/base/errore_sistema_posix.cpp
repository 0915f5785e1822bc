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

}  // namespace sistema
