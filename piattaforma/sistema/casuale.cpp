#include "piattaforma/sistema/casuale.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <random>
#include <thread>

namespace sistema::dettaglio {

std::string esadecimale_casuale(std::size_t cifre) {
    thread_local std::mt19937_64 generatore = [] {
        std::random_device sorgente;
        std::seed_seq semi{
            sorgente(), sorgente(),
            static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()),
            static_cast<unsigned>(std::hash<std::thread::id>{}(std::this_thread::get_id()))};
        return std::mt19937_64(semi);
    }();
    static constexpr char CIFRE[] = "0123456789abcdef";
    std::string testo;
    testo.reserve(cifre);
    std::uint64_t riserva = 0;
    for (std::size_t i = 0; i < cifre; ++i) {
        if (i % 16 == 0) riserva = generatore();
        testo.push_back(CIFRE[riserva & 0xf]);
        riserva >>= 4;
    }
    return testo;
}

std::filesystem::path accanto(const std::filesystem::path& percorso) {
    std::string coda = ".";
    coda.append(esadecimale_casuale(8)).append(".tmp");
    std::filesystem::path nome = percorso.filename();
    nome += coda;
    return percorso.parent_path() / nome;
}

}  // namespace sistema::dettaglio
