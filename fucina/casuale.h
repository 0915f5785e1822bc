// Un generatore pseudo-casuale piccolo e uguale su ogni piattaforma (splitmix64):
// la fucina non usa le distribuzioni della libreria standard, che cambiano da una
// libreria all'altra, così la stessa semente dà gli stessi byte ovunque.
#pragma once

#include <cstdint>
#include <span>

namespace fucina {

class Casuale {
  public:
    explicit Casuale(std::uint64_t seme) : stato_(seme) {}
    std::uint64_t prossimo() {
        std::uint64_t z = (stato_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Un intero in [0, n). REQUIRES: n > 0. (Lo scarto del modulo non conta qui.)
    std::uint64_t sotto(std::uint64_t n) { return prossimo() % n; }
    void riempi(std::span<std::uint8_t> dove) {
        std::size_t i = 0;
        for (; i + 8 <= dove.size(); i += 8) {
            std::uint64_t v = prossimo();
            for (int k = 0; k < 8; ++k) dove[i + k] = static_cast<std::uint8_t>(v >> (8 * k));
        }
        std::uint64_t v = prossimo();
        for (; i < dove.size(); ++i, v >>= 8) dove[i] = static_cast<std::uint8_t>(v);
    }

  private:
    std::uint64_t stato_;
};

}  // namespace fucina
