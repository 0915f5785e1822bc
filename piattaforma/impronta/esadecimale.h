// I 32 byte di un riassunto in esadecimale minuscolo. Solo per i sorgenti di questo modulo.
#pragma once

#include <cstdint>
#include <string>

namespace impronta::dettaglio {

inline std::string esadecimale(const std::uint8_t* byte, std::size_t n) {
    static constexpr char CIFRE[] = "0123456789abcdef";
    std::string testo(2 * n, '0');
    for (std::size_t i = 0; i < n; ++i) {
        testo[2 * i] = CIFRE[byte[i] >> 4];
        testo[2 * i + 1] = CIFRE[byte[i] & 0xf];
    }
    return testo;
}

}  // namespace impronta::dettaglio
