#include "piattaforma/base/memoria.h"

#include <stdexcept>

namespace binario {

Buffer::Buffer(std::size_t misura)
    // new senza () : gli elementi non sono inizializzati, quindi niente azzeramento.
    : dati_(misura ? new std::uint8_t[misura] : nullptr), misura_(misura) {
    consiglia_pagine_grandi(dati_.get(), misura_);
}

void Buffer::accorcia(std::size_t misura) {
    if (misura > misura_) throw std::out_of_range("Buffer::accorcia oltre la misura");
    misura_ = misura;
}

void riserva_grande(Byte& b, std::size_t misura) {
    if (misura <= b.capacity()) return;
    if (misura < SOGLIA_BUFFER_GRANDE) {
        b.reserve(misura);
        return;
    }
    // Il blocco nuovo si consiglia prima che la copia dei byte vecchi lo tocchi.
    Byte nuovo;
    nuovo.reserve(misura);
    consiglia_pagine_grandi(nuovo.data(), misura);
    nuovo.insert(nuovo.end(), b.begin(), b.end());
    b = std::move(nuovo);
}

}  // namespace binario
