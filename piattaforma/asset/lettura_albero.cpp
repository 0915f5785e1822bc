/*
 * Turns the bytes of one object into an ordered JSON value by walking a plan of type nodes. The
 * walk is recursive: leggi picks the reading by kind of node and calls itself for children and
 * array elements. One cursor, c_, is shared by the whole walk, so nodes must be visited exactly in
 * the order their bytes are stored. leggi_oggetto runs the walk and accepts the result only if it
 * ends on the last byte.
 */
#include <bit>
#include <cmath>
#include <cstring>
#include <utility>

#include "piattaforma/asset/albero_oggetto.h"
#include "piattaforma/base/errore.h"

namespace asset {

using nlohmann::ordered_json;

// NaNs are widened by hand because a float to double conversion may change their bits, such as
// turning a signalling NaN into a quiet one. The sign moves up 32 bits and the 23 mantissa bits
// move up 29, to the top of the 52: 0x7F800001 becomes 0x7FF0000020000000. Infinities have a zero
// mantissa and take the plain cast.
double double_da_bit_float(std::uint32_t bit) {
    const bool nan = (bit & 0x7F800000u) == 0x7F800000u && (bit & 0x007FFFFFu) != 0;
    if (!nan) return static_cast<double>(std::bit_cast<float>(bit));
    const std::uint64_t d = (static_cast<std::uint64_t>(bit & 0x80000000u) << 32) |
                            0x7FF0000000000000ull |
                            (static_cast<std::uint64_t>(bit & 0x007FFFFFu) << 29);
    return std::bit_cast<double>(d);
}

LettoreOggetto::LettoreOggetto(VistaByte dati, std::string contesto)
    : c_(dati, std::move(contesto)) {}

ordered_json LettoreOggetto::leggi_foglia(Foglia f) {
    switch (f) {
        case Foglia::Bool: {
            // A byte above 1 stays a number, so its value is not lost: 1 gives true, 2 gives 2.
            const std::uint8_t b = c_.u8();
            if (b <= 1) return ordered_json(b == 1);
            return ordered_json(static_cast<std::uint64_t>(b));
        }
        case Foglia::I8:
            return ordered_json(static_cast<std::int64_t>(c_.i8()));
        case Foglia::U8:
            return ordered_json(static_cast<std::uint64_t>(c_.u8()));
        case Foglia::I16:
            return ordered_json(static_cast<std::int64_t>(c_.i16_le()));
        case Foglia::U16:
            return ordered_json(static_cast<std::uint64_t>(c_.u16_le()));
        case Foglia::I32:
            return ordered_json(static_cast<std::int64_t>(c_.i32_le()));
        case Foglia::U32:
            return ordered_json(static_cast<std::uint64_t>(c_.u32_le()));
        case Foglia::F32:
            return ordered_json(double_da_bit_float(c_.u32_le()));
        case Foglia::I64:
            return ordered_json(c_.i64_le());
        case Foglia::U64:
            return ordered_json(c_.u64_le());
        case Foglia::F64:
            return ordered_json(std::bit_cast<double>(c_.u64_le()));
    }
    c_.guasto("genere di foglia sconosciuto");
}

// Reads only the count and leaves the cursor on the first element. The position is taken before
// the read so that an error can point at the count itself. The 64-bit signed type keeps an i32 of
// -1 distinct from a u32 of 4294967295 when the limit is checked.
std::size_t LettoreOggetto::conta(const Piano& p, const NodoPiano& n) {
    const NodoPiano& size = p.nodi[n.figli_inizio];
    const NodoPiano& data = p.nodi[n.figli_inizio + 1];
    const std::size_t pos = c_.posizione();
    const std::int64_t quanti =
        size.foglia == Foglia::U32 ? static_cast<std::int64_t>(c_.u32_le()) : c_.i32_le();
    // Il conteggio non può promettere più elementi di quanti ne stanno nei byte che
    // restano: si controlla prima di allocare o di ciclare.
    const std::int64_t limite = data.minimo == 0
                                    ? MAX_ELEMENTI_VUOTI
                                    : static_cast<std::int64_t>(c_.restanti() / data.minimo);
    binario::controlla_limite(c_, pos, quanti, limite, "numero di elementi di " + n.nome);
    return static_cast<std::size_t>(quanti);
}

ordered_json LettoreOggetto::leggi_array(const Piano& p, const NodoPiano& n) {
    const auto numero = conta(p, n);
    // Here the count is used directly as a number of bytes, with no JSON value per element.
    // Alignment is left to leggi, which called this.
    if (n.binario) {
        const VistaByte b = c_.byte(numero);
        return ordered_json::binary(std::vector<std::uint8_t>(b.begin(), b.end()));
    }
    ordered_json lista = ordered_json::array();
    lista.get_ref<ordered_json::array_t&>().reserve(numero);
    const auto indice_data = static_cast<std::uint32_t>(n.figli_inizio + 1);
    for (std::size_t i = 0; i < numero; ++i) lista.push_back(leggi(p, indice_data));
    return lista;
}

ordered_json LettoreOggetto::leggi(const Piano& p, std::uint32_t indice) {
    const NodoPiano& n = p.nodi[indice];
    ordered_json v;
    switch (n.genere) {
        case NodoPiano::Genere::Foglia:
            v = leggi_foglia(n.foglia);
            break;
        case NodoPiano::Genere::Array:
            v = leggi_array(p, n);
            break;
        case NodoPiano::Genere::Lista:
            // The child's value is returned as it is, with no object around it; the child applies
            // its own alignment inside the call, this node's follows below.
            v = leggi(p, n.figli_inizio);
            break;
        case NodoPiano::Genere::Stringa: {
            // Il figlio è un array di byte (il piano lo garantisce): i byte vanno dritti
            // nella stringa, senza un valore binario in mezzo.
            const NodoPiano& array = p.nodi[n.figli_inizio];
            const VistaByte b = c_.byte(conta(p, array));
            v = std::string(reinterpret_cast<const char*>(b.data()), b.size());
            // The array node is read without passing through leggi, so its alignment must be
            // applied here. A string of 5 bytes starting at 0 ends at 9 with its count, and the
            // cursor moves to 12.
            if (array.allinea) c_.allinea(4);
            break;
        }
        case NodoPiano::Genere::Struttura: {
            v = ordered_json::object();
            auto& mappa = v.get_ref<ordered_json::object_t&>();
            mappa.reserve(n.figli_numero);
            // I nomi dei figli sono distinti (controllato nel piano): niente ricerca.
            for (std::uint32_t i = 0; i < n.figli_numero; ++i) {
                const std::uint32_t f = n.figli_inizio + i;
                mappa.emplace_back(p.nodi[f].nome, leggi(p, f));
            }
            break;
        }
    }
    // Must follow the switch: the padding comes after the children, and skipping it would shift
    // each later field.
    if (n.allinea) c_.allinea(4);
    return v;
}

ordered_json leggi_oggetto(const Piano& piano, VistaByte dati, const std::string& contesto) {
    LettoreOggetto l(dati, contesto);
    ordered_json v = l.leggi(piano);
    // Stopping short means the tree does not describe these bytes, even if each single read
    // succeeded, so the value is discarded.
    if (l.posizione() != dati.size()) {
        throw ErroreFormato(contesto + ": l'albero di " + piano.nodi[0].tipo + " si ferma a " +
                            std::to_string(l.posizione()) + " di " + std::to_string(dati.size()) +
                            " byte");
    }
    return v;
}

}  // namespace asset
