// Bersaglio libFuzzer: un assembly arbitrario letto per intero, con le firme di
// tutti i suoi campi e l'albero di ogni sua classe.
#include <cstddef>
#include <cstdint>

#include "piattaforma/generatore/assembly.h"
#include "piattaforma/generatore/firme.h"
#include "piattaforma/generatore/regole.h"
#include "piattaforma/generatore/risolutore.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dati, std::size_t misura) {
    using namespace generatore;
    try {
        Risolutore risolutore;
        const Assembly* a =
            risolutore.aggiungi(std::make_unique<Assembly>(Byte(dati, dati + misura), "fuzz.dll"));
        for (std::uint32_t r = 1; r <= a->numero_tipi(); ++r) {
            const TipoDefinito& t = a->tipo(r);
            for (std::uint32_t p = t.primo_campo; p < t.fine_campi; ++p) {
                const CampoDefinito& c = a->campo(p);
                try {
                    leggi_firma_campo(a->metadati().blob(c.firma), "fuzz");
                } catch (const ErroreValore&) {
                }
            }
        }
        Regole regole(risolutore);
        asset::NodoTipo comune;
        for (std::uint32_t r = 1; r <= a->numero_tipi(); ++r) {
            try {
                regole.albero(*a, r, comune);
            } catch (const ErroreValore&) {
            }
        }
    } catch (const ErroreValore&) {
    }
    return 0;
}
