#include "piattaforma/sistema/casuale.h"

#include "piattaforma/sistema/file.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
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

namespace {
std::mutex& serratura_segno() {
    static auto* s = new std::mutex;
    return *s;
}
std::string& segno() {
    static auto* s = new std::string;
    return *s;
}
}  // namespace

std::filesystem::path accanto(const std::filesystem::path& percorso) {
    std::string coda = ".";
    {
        const std::lock_guard<std::mutex> chiave(serratura_segno());
        coda.append(segno());
    }
    coda.append(esadecimale_casuale(8)).append(".tmp");
    std::filesystem::path nome = percorso.filename();
    nome += coda;
    return percorso.parent_path() / nome;
}

}  // namespace sistema::dettaglio

namespace sistema {

void imposta_segno_accanto(std::string_view s) {
    const std::lock_guard<std::mutex> chiave(dettaglio::serratura_segno());
    dettaglio::segno() = std::string(s);
}

}  // namespace sistema
