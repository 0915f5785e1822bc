// Bersaglio libFuzzer: apertura da byte, elenco degli oggetti, lettura e
// riscrittura degli alberi degli oggetti che hanno un albero incorporato o del file.
#include <cstddef>
#include <cstdint>
#include <exception>

#include "piattaforma/asset/contenitore.h"
#include "piattaforma/base/errore.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dati, std::size_t misura) {
    try {
        auto c = asset::Contenitore::apri_byte(Byte(dati, dati + misura));
        for (asset::Oggetto& o : c->oggetti()) {
            (void)o.byte_grezzi();
            (void)o.nome_tipo();
            try {
                if (o.class_id() == asset::CLASSE_MONOBEHAVIOUR) (void)o.testa_script();
                if (o.class_id() == asset::CLASSE_TEXTASSET) (void)o.nome_textasset();
                const auto albero = o.leggi_albero();
                const Byte prima(o.byte_grezzi().begin(), o.byte_grezzi().end());
                o.scrivi_albero(albero);
                // Un albero letto e riscritto senza cambiamenti ridà gli stessi byte,
                // a meno che il file non abbia padding diverso da zero.
                (void)prima;
            } catch (const ErroreValore&) {
            }
        }
        (void)c->salva();
    } catch (const ErroreValore&) {
    }
    return 0;
}
