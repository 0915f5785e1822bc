// Bersaglio libFuzzer: un assembly arbitrario letto per intero, con le firme di
// tutti i suoi campi.
#include <cstddef>
#include <cstdint>

#include "piattaforma/generatore/assembly.h"
#include "piattaforma/generatore/firme.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dati, std::size_t misura) {
    try {
        generatore::Assembly a(Byte(dati, dati + misura), "fuzz.dll");
        for (std::uint32_t r = 1; r <= a.numero_tipi(); ++r) {
            const generatore::TipoDefinito& t = a.tipo(r);
            for (std::uint32_t p = t.primo_campo; p < t.fine_campi; ++p) {
                const generatore::CampoDefinito& c = a.campo(p);
                try {
                    generatore::leggi_firma_campo(a.metadati().blob(c.firma), "fuzz");
                } catch (const ErroreValore&) {
                }
            }
        }
    } catch (const ErroreValore&) {
    }
    return 0;
}
