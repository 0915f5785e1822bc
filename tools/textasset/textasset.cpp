#include "tools/textasset/textasset.h"

#include <cstdint>
#include <limits>

#include "piattaforma/testo/testo.h"

namespace textasset {

namespace {

// Ogni campo di testo e il suo riempimento si allineano a 4 byte.
constexpr std::size_t ALLINEAMENTO = 4;
// La lunghezza più grande che un campo a 32 bit con segno può dire.
constexpr std::size_t LUNGHEZZA_MASSIMA = std::numeric_limits<std::int32_t>::max();

std::string prefisso(std::string_view contesto) {
    return contesto.empty() ? std::string() : std::string(contesto) + ": ";
}

// Legge un campo di testo alla posizione del cursore e porta il cursore, se può,
// dopo il suo riempimento; restituisce i byte del campo e la posizione che segue
// il riempimento (che può stare oltre la fine del record).
VistaByte campo(binario::Cursore& c, std::size_t& successiva, std::string_view contesto) {
    const std::size_t pos = c.posizione();
    if (c.restanti() < 4)
        throw ErroreFormato(prefisso(contesto) +
                            testo::formatta("record TextAsset troncato: la lunghezza a %d non "
                                            "sta nei %d byte del record",
                                            pos, c.dimensione()));
    const std::int32_t n = c.i32_le();
    if (n < 0 || static_cast<std::size_t>(n) > c.restanti())
        throw ErroreFormato(prefisso(contesto) +
                            testo::formatta("lunghezza di stringa fuori misura a %d: %d", pos, n));
    const VistaByte byte = c.byte(static_cast<std::size_t>(n));
    successiva = binario::arrotonda(c.posizione(), ALLINEAMENTO);
    if (successiva <= c.dimensione()) c.vai(successiva);
    return byte;
}

void scrivi_campo(binario::Scrittore& s, VistaByte byte, std::string_view che_cosa) {
    if (byte.size() > LUNGHEZZA_MASSIMA)
        throw ErroreValore(
            testo::formatta("%s di un TextAsset troppo lungo: %d byte", che_cosa, byte.size()));
    s.i32_le(static_cast<std::int32_t>(byte.size()));
    s.byte(byte);
    s.allinea(ALLINEAMENTO);
}

}  // namespace

Record leggi(VistaByte dati, std::string_view contesto) {
    binario::Cursore c(dati, std::string(contesto));
    std::size_t dopo_nome = 0, dopo_contenuto = 0;
    const VistaByte nome = campo(c, dopo_nome, contesto);
    if (dopo_nome > c.dimensione())
        throw ErroreFormato(prefisso(contesto) +
                            testo::formatta("record TextAsset troncato: la lunghezza a %d non "
                                            "sta nei %d byte del record",
                                            dopo_nome, c.dimensione()));
    const VistaByte contenuto = campo(c, dopo_contenuto, contesto);
    Record r;
    r.nome = binario::testo_di(nome);
    r.contenuto.assign(contenuto.begin(), contenuto.end());
    if (dopo_contenuto < dati.size()) {
        const VistaByte coda = dati.subspan(dopo_contenuto);
        r.coda.assign(coda.begin(), coda.end());
    }
    return r;
}

Byte scrivi(std::string_view nome, VistaByte contenuto, VistaByte coda) {
    binario::Scrittore s(nome.size() + contenuto.size() + coda.size() + 2 * 2 * ALLINEAMENTO);
    scrivi_campo(s, VistaByte(reinterpret_cast<const std::uint8_t*>(nome.data()), nome.size()),
                 "nome");
    scrivi_campo(s, contenuto, "contenuto");
    s.byte(coda);
    return std::move(s).prendi();
}

}  // namespace textasset
