#include "piattaforma/base/memoria.h"

namespace binario {

// Su Windows le pagine grandi vogliono un privilegio che un programma dell'utente non ha:
// i buffer restano a pagine normali.
void consiglia_pagine_grandi(void*, std::size_t) noexcept {}

}  // namespace binario
