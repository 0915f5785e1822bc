// Bersaglio libFuzzer del lettore di record TextAsset: su ogni input o un
// ErroreFormato o tre parti che, riscritte e rilette, tornano uguali.
#include <cstdint>
#include <cstdlib>

#include "tools/textasset/textasset.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dati, std::size_t n) {
    const VistaByte record(dati, n);
    textasset::Record r;
    try {
        r = textasset::leggi(record);
    } catch (const ErroreFormato&) {
        return 0;
    }
    const Byte riscritto = textasset::scrivi(r.nome, r.contenuto, r.coda);
    if (textasset::leggi(riscritto) != r) std::abort();
    // Mai più lungo dell'originale più i riempimenti che a questo mancavano.
    if (riscritto.size() > n + 3) std::abort();
    return 0;
}
