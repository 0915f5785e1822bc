// Bersaglio libFuzzer del lettore di fogli: nessun crash su nessun input, e un
// foglio letto, riscritto e riletto dà le stesse righe.
#include <cstdlib>

#include "piattaforma/testo/testo.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dati, std::size_t n) {
    const std::string_view testo(reinterpret_cast<const char*>(dati), n);
    std::vector<testo::Riga> righe;
    try {
        righe = testo::leggi_tsv(testo);
    } catch (const ErroreValore&) {
        return 0;
    }
    if (testo::leggi_tsv(testo::scrivi_tsv(righe)) != righe) std::abort();
    return 0;
}
