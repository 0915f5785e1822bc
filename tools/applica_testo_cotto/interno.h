// Ciò che i file del passo dei testi cotti condividono fra loro e nessun altro usa.
#pragma once

#include <cstddef>
#include <string>

#include "tools/applica_testo_cotto/applica_testo_cotto.h"

namespace applica_testo_cotto::interno {

// Quanti elementi mostrano i messaggi degli elenchi più corti.
inline constexpr std::size_t PRIMI_SEI = 6;

// Il valore di una colonna (vuoto se la riga non la ha).
inline const std::string& campo(const Riga& r, const std::string& nome) {
    static const std::string vuoto;
    auto it = r.find(nome);
    return it == r.end() ? vuoto : it->second;
}

}  // namespace applica_testo_cotto::interno
