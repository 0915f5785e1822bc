// Bersaglio libFuzzer del lettore di libraryfolders.vdf: su ogni input dei percorsi
// che sono UTF-8 valido, senza fini riga, e mai più byte dell'input.
#include <cstdint>
#include <cstdlib>

#include "installer/ricerca.h"
#include "piattaforma/testo/testo.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dati, std::size_t n) {
    const std::string_view testo(reinterpret_cast<const char*>(dati), n);
    std::size_t totale = 0;
    for (const auto& p : installer::_percorsi_vdf(testo)) {
        if (!testo::utf8_valido(p)) std::abort();
        if (p.find_first_of("\r\n") != std::string::npos) std::abort();
        totale += p.size();
    }
    if (totale > n) std::abort();
    return 0;
}
