// Bersaglio libFuzzer: apertura da byte, elenco degli oggetti, lettura degli
// alberi (incorporati o del file), riscrittura e salvataggio.
//
// Un input illeggibile deve dare ErroreValore (o ErroreFormato) all'apertura o
// alla lettura. Tutto ciò che si è letto invece deve riscriversi senza errori:
// un albero letto si riscrive, e la seconda riscrittura dà gli stessi byte della
// prima (la prima può cambiare solo il padding, che in questi dati può non essere
// zero); un contenitore aperto si salva. Ogni altra eccezione fa cadere il bersaglio.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "piattaforma/asset/contenitore.h"
#include "piattaforma/base/errore.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dati, std::size_t misura) {
    std::unique_ptr<asset::Contenitore> c;
    try {
        c = asset::Contenitore::apri_byte(Byte(dati, dati + misura));
    } catch (const ErroreValore&) {
        return 0;
    }
    for (asset::Oggetto& o : c->oggetti()) {
        (void)o.nome_tipo();
        try {
            if (o.class_id() == asset::CLASSE_MONOBEHAVIOUR) (void)o.testa_script();
            if (o.class_id() == asset::CLASSE_TEXTASSET) (void)o.nome_textasset();
        } catch (const ErroreValore&) {
        }
        nlohmann::ordered_json albero;
        try {
            albero = o.leggi_albero();
        } catch (const ErroreValore&) {
            continue;
        }
        o.scrivi_albero(albero);
        const Byte prima(o.byte_grezzi().begin(), o.byte_grezzi().end());
        o.scrivi_albero(o.leggi_albero());
        if (!std::ranges::equal(prima, o.byte_grezzi())) __builtin_trap();
    }
    const Byte salvato = c->salva();
    auto riletto = asset::Contenitore::apri_byte(salvato);
    if (riletto->oggetti().size() != c->oggetti().size()) __builtin_trap();
    return 0;
}
