// Bersaglio libFuzzer del lettore di cataloghi: su ogni input o un ErroreValore o
// delle voci che, ricomposte e rilette, tornano uguali.
#include <cstdint>
#include <cstdlib>

#include "piattaforma/base/errore.h"
#include "tools/csvmap/csvmap.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dati, std::size_t n) {
    const std::string_view testo(reinterpret_cast<const char*>(dati), n);
    std::vector<csvmap::Voce> voci;
    try {
        voci = csvmap::analizza(testo);
    } catch (const ErroreValore&) {
        return 0;
    }
    // Le voci lette non hanno mai ';' nella chiave né LF: il giro deve chiudersi.
    if (csvmap::analizza(csvmap::componi(voci)) != voci) std::abort();
    return 0;
}
