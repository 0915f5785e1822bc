#include "piattaforma/base/lettura.h"

#include "piattaforma/base/memoria.h"

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace sistema {

namespace {

// Il pezzo in cui leggi_file legge prima di accodare: abbastanza grande perché le
// chiamate al sistema non contino, abbastanza piccolo da restare nella cache.
constexpr std::size_t PEZZO_FILE_INTERO = std::size_t{256} << 10;
constexpr std::size_t PEZZO_MINIMO = 4096;

}  // namespace

Byte leggi_file(const std::filesystem::path& percorso) {
    FileInLettura f(percorso);
    Byte dati;
    binario::riserva_grande(dati, static_cast<std::size_t>(f.dimensione()));
    // Si legge a pezzi in un buffer piccolo, che resta nella cache del processore, e si
    // accoda: la memoria di `dati` si scrive una volta sola. Con resize e una lettura
    // diretta la si scriverebbe due volte, azzerata prima e riempita poi: per un
    // contenitore da 100 MB un passaggio intero in più sulla memoria. Un file che nel
    // frattempo è cresciuto (o che non dice la sua dimensione) continua ad accodarsi.
    // Un file piccolo sta in un pezzo solo, con il byte in più che ne vede la fine.
    const std::size_t misura = static_cast<std::size_t>(
        std::clamp<std::uint64_t>(f.dimensione() + 1, PEZZO_MINIMO, PEZZO_FILE_INTERO));
    const std::unique_ptr<std::uint8_t[]> pezzo(new std::uint8_t[misura]);
    while (std::size_t n = f.leggi(pezzo.get(), misura))
        dati.insert(dati.end(), pezzo.get(), pezzo.get() + n);
    return dati;
}

void leggi_a_pezzi(const std::filesystem::path& percorso, std::size_t pezzo,
                   const std::function<void(VistaByte)>& consuma) {
    if (pezzo == 0) throw std::invalid_argument("leggi_a_pezzi: pezzo di 0 byte");
    FileInLettura f(percorso);
    Byte buffer(pezzo);
    while (std::size_t n = f.leggi(buffer.data(), pezzo)) consuma(VistaByte(buffer.data(), n));
}

}  // namespace sistema
