#include "piattaforma/base/lettura.h"

#include "piattaforma/base/memoria.h"

#include <stdexcept>

namespace sistema {

Byte leggi_file(const std::filesystem::path& percorso) {
    FileInLettura f(percorso);
    Byte dati;
    binario::riserva_grande(dati, static_cast<std::size_t>(f.dimensione()));
    dati.resize(static_cast<std::size_t>(f.dimensione()));
    dati.resize(f.leggi(dati.data(), dati.size()));
    // Un file che nel frattempo è cresciuto (o che non dice la sua dimensione).
    std::uint8_t altro[65536];
    while (std::size_t n = f.leggi(altro, sizeof altro)) dati.insert(dati.end(), altro, altro + n);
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
