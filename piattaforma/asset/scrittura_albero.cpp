/*
 * Writes a JSON value as the little-endian bytes of one object, guided by a Piano. scrivi_oggetto
 * starts Scrittura at node 0, and scrivi picks the method for the node's kind, recurses into
 * fields and elements, then pads where the node asks for it. Bytes gather in s_ while percorso_
 * follows the recursion, so that an error can name the field. A value that does not fit its node
 * throws ErroreValore, and the bytes written so far are dropped with the Scrittura object.
 */
#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "piattaforma/asset/albero_oggetto.h"
#include "piattaforma/base/errore.h"

namespace asset {

using nlohmann::ordered_json;

// An ordinary value, infinities included, goes through a plain cast. A NaN is rebuilt bit by bit,
// because a conversion can alter its payload, and an object read and written back would no longer
// be identical.
std::uint32_t bit_float_da_double(double d) {
    if (!std::isnan(d)) return std::bit_cast<std::uint32_t>(static_cast<float>(d));
    const std::uint64_t b = std::bit_cast<std::uint64_t>(d);
    // A double has 52 mantissa bits and a float 23, so the shift by 29 keeps the top ones. For
    // 0x7FF8000000000000 this gives 0x400000, and the result below is 0x7FC00000.
    std::uint32_t mantissa = static_cast<std::uint32_t>((b >> 29) & 0x007FFFFFu);
    // Un NaN di double il cui carico sta tutto nei bit bassi resterebbe senza
    // mantissa, cioè un infinito: lo si fa NaN silenzioso.
    if (mantissa == 0) mantissa = 0x00400000u;
    // The sign moves from bit 63 to bit 31, and 0x7F800000 sets all the exponent bits, as a NaN
    // requires.
    return static_cast<std::uint32_t>((b >> 32) & 0x80000000u) | 0x7F800000u | mantissa;
}

namespace {

// Gives the wording for the "found instead" half of the error messages.
const char* genere_json(const ordered_json& v) {
    switch (v.type()) {
        case ordered_json::value_t::null:
            return "null";
        case ordered_json::value_t::object:
            return "una mappa";
        case ordered_json::value_t::array:
            return "una lista";
        case ordered_json::value_t::string:
            return "un testo";
        case ordered_json::value_t::boolean:
            return "un booleano";
        case ordered_json::value_t::number_integer:
        case ordered_json::value_t::number_unsigned:
            return "un intero";
        case ordered_json::value_t::number_float:
            return "un numero con la virgola";
        case ordered_json::value_t::binary:
            return "un valore binario";
        case ordered_json::value_t::discarded:
            break;
    }
    return "un valore scartato";
}

// Serves for one object. The plan and the context are held by reference and must outlive it.
class Scrittura {
  public:
    Scrittura(const Piano& p, const std::string& contesto, std::size_t riserva)
        : p_(p), contesto_(contesto), s_(riserva) {}

    // The name pushed here is popped at the end. After an exception the path stays as it was,
    // which does no harm, since rifiuta has already built its message and the writer is abandoned.
    void scrivi(std::uint32_t indice, const ordered_json& v) {
        const NodoPiano& n = p_.nodi[indice];
        percorso_.push_back(&n.nome);
        switch (n.genere) {
            case NodoPiano::Genere::Foglia:
                scrivi_foglia(n, v);
                break;
            case NodoPiano::Genere::Array:
                scrivi_array(n, v);
                break;
            case NodoPiano::Genere::Lista:
                // The list node adds no bytes of its own before the value: the same value goes
                // straight to its single Array child.
                scrivi(n.figli_inizio, v);
                break;
            case NodoPiano::Genere::Stringa: {
                // Only a view into v, so neither text nor binary content is copied before it
                // reaches the buffer. Text goes out byte for byte, without conversion.
                VistaByte byte;
                if (v.is_string()) {
                    const auto& t = v.get_ref<const std::string&>();
                    byte = VistaByte(reinterpret_cast<const std::uint8_t*>(t.data()), t.size());
                } else if (v.is_binary()) {
                    byte = v.get_binary();
                } else {
                    rifiuta("serve un testo, c'è " + std::string(genere_json(v)));
                }
                const NodoPiano& array = p_.nodi[n.figli_inizio];
                // The inner array is not passed to scrivi, so its name on the path and its padding
                // have to be handled here. The string node's own padding follows after the switch.
                percorso_.push_back(&array.nome);
                scrivi_misura(p_.nodi[array.figli_inizio], byte.size());
                s_.byte(byte);
                if (array.allinea) s_.allinea(4);
                percorso_.pop_back();
                break;
            }
            case NodoPiano::Genere::Struttura:
                scrivi_struttura(n, v);
                break;
        }
        // Comes after children and elements, so the padding closes the whole node. If a child has
        // already aligned the position, nothing is added.
        if (n.allinea) s_.allinea(4);
        percorso_.pop_back();
    }

    // Callable only on an expiring object, because it moves the buffer out; the writer is finished
    // after that.
    Byte prendi() && { return std::move(s_).prendi(); }

  private:
    // Being noreturn, it can stand as the last statement of intero, which then needs no return
    // value after it.
    [[noreturn]] void rifiuta(const std::string& che_cosa) const {
        std::string percorso;
        // Il primo elemento è la radice ("Base"): non aiuta chi legge.
        for (std::size_t i = 1; i < percorso_.size(); ++i) {
            if (!percorso.empty()) percorso += '.';
            percorso += *percorso_[i];
        }
        throw ErroreValore(contesto_ + ", campo " + (percorso.empty() ? "<radice>" : percorso) +
                           ": " + che_cosa);
    }

    void scrivi_struttura(const NodoPiano& n, const ordered_json& v) {
        if (!v.is_object()) rifiuta("serve una mappa, c'è " + std::string(genere_json(v)));
        // Un valore letto ha i campi nell'ordine dell'albero: si prova prima la
        // stessa posizione, e si cerca per nome solo quando non corrisponde, così
        // una struttura con molti campi non costa un tempo quadratico.
        const auto& mappa = v.get_ref<const ordered_json::object_t&>();
        // The loop follows the tree, so the bytes come out in tree order whatever the order of the
        // map. With tree a, c, b and map a, b, c, the first field matches by position and the
        // other two are found by name.
        for (std::uint32_t i = 0; i < n.figli_numero; ++i) {
            const NodoPiano& f = p_.nodi[n.figli_inizio + i];
            if (i < mappa.size() && (mappa.begin() + i)->first == f.nome) {
                scrivi(n.figli_inizio + i, (mappa.begin() + i)->second);
                continue;
            }
            auto it = v.find(f.nome);
            // A missing field is an error, never filled with a default.
            if (it == v.end()) rifiuta("manca il campo '" + f.nome + "'");
            scrivi(n.figli_inizio + i, *it);
        }
        // By now every field of the tree has been found, and the plan guarantees distinct names.
        // Equal counts therefore rule out unknown keys, and the slow search runs only to name the
        // culprit.
        if (v.size() != n.figli_numero) {
            for (const auto& [chiave, valore] : v.items()) {
                bool noto = false;
                for (std::uint32_t i = 0; i < n.figli_numero && !noto; ++i)
                    noto = p_.nodi[n.figli_inizio + i].nome == chiave;
                if (!noto) rifiuta("campo '" + chiave + "' che l'albero di tipo non ha");
            }
        }
    }

    void scrivi_misura(const NodoPiano& size, std::size_t quanti) {
        // The limit follows the type of the size field: 4294967295 for U32, 2147483647 for I32.
        // Within it a signed count has the same bits as an unsigned one, so a single write serves
        // both.
        const std::uint64_t massimo = size.foglia == Foglia::U32
                                          ? std::numeric_limits<std::uint32_t>::max()
                                          : std::numeric_limits<std::int32_t>::max();
        if (quanti > massimo) rifiuta("troppi elementi: " + std::to_string(quanti));
        s_.u32_le(static_cast<std::uint32_t>(quanti));
    }

    void scrivi_array(const NodoPiano& n, const ordered_json& v) {
        const NodoPiano& size = p_.nodi[n.figli_inizio];
        // The plan accepts an array only with two contiguous children, so the element node is
        // always the one after size.
        const auto data = static_cast<std::uint32_t>(n.figli_inizio + 1);
        // Shortcut for blocks of bytes. A JSON list is accepted for such an array as well: it
        // falls through to the loop below, where each number is checked and written alone.
        if (n.binario && v.is_binary()) {
            const auto& b = v.get_binary();
            scrivi_misura(size, b.size());
            s_.byte(b);
            return;
        }
        if (n.binario && v.is_string()) {
            const auto& t = v.get_ref<const std::string&>();
            scrivi_misura(size, t.size());
            s_.byte(VistaByte(reinterpret_cast<const std::uint8_t*>(t.data()), t.size()));
            return;
        }
        if (!v.is_array()) rifiuta("serve una lista, c'è " + std::string(genere_json(v)));
        scrivi_misura(size, v.size());
        // All elements share one plan node, and any alignment it has is applied after each of
        // them.
        for (const auto& e : v) scrivi(data, e);
    }

    // Il valore intero di `v`, se è un intero (o un booleano, che vale 0 o 1).
    template <typename T>
    T intero(const ordered_json& v) {
        if (v.is_boolean()) return static_cast<T>(v.get<bool>() ? 1 : 0);
        // Must come before the signed case: is_number_integer is true for unsigned values as well,
        // and one above the int64 range would be read there as negative.
        if (v.is_number_unsigned()) {
            const std::uint64_t u = v.get<std::uint64_t>();
            if (u > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
                rifiuta("il valore " + std::to_string(u) + " non sta nel campo");
            return static_cast<T>(u);
        }
        if (v.is_number_integer()) {
            const std::int64_t s = v.get<std::int64_t>();
            if constexpr (std::is_unsigned_v<T>) {
                // The sign is tested first, because -1 converted to unsigned would become a huge
                // value.
                if (s < 0 || static_cast<std::uint64_t>(s) > std::numeric_limits<T>::max())
                    rifiuta("il valore " + std::to_string(s) + " non sta nel campo");
            } else {
                if (s < std::numeric_limits<T>::min() || s > std::numeric_limits<T>::max())
                    rifiuta("il valore " + std::to_string(s) + " non sta nel campo");
            }
            return static_cast<T>(s);
        }
        rifiuta("serve un intero, c'è " + std::string(genere_json(v)));
    }

    double numero(const ordered_json& v) {
        if (v.is_number_float()) return v.get<double>();
        if (v.is_number_integer()) return static_cast<double>(v.get<std::int64_t>());
        if (v.is_number_unsigned()) return static_cast<double>(v.get<std::uint64_t>());
        rifiuta("serve un numero, c'è " + std::string(genere_json(v)));
    }

    void scrivi_foglia(const NodoPiano& n, const ordered_json& v) {
        switch (n.foglia) {
            // Numbers from 0 to 255 are accepted besides true and false, so a byte such as 2 can
            // be written as it is.
            case Foglia::Bool:
                if (v.is_boolean()) {
                    s_.u8(v.get<bool>() ? 1 : 0);
                } else {
                    s_.u8(intero<std::uint8_t>(v));
                }
                break;
            case Foglia::I8:
                // The range is checked as signed and only then are the bits reinterpreted: -1
                // becomes 0xFF.
                s_.u8(static_cast<std::uint8_t>(intero<std::int8_t>(v)));
                break;
            case Foglia::U8:
                s_.u8(intero<std::uint8_t>(v));
                break;
            case Foglia::I16:
                s_.i16_le(intero<std::int16_t>(v));
                break;
            case Foglia::U16:
                s_.u16_le(intero<std::uint16_t>(v));
                break;
            case Foglia::I32:
                s_.i32_le(intero<std::int32_t>(v));
                break;
            case Foglia::U32:
                s_.u32_le(intero<std::uint32_t>(v));
                break;
            case Foglia::I64:
                s_.i64_le(intero<std::int64_t>(v));
                break;
            case Foglia::U64:
                s_.u64_le(intero<std::uint64_t>(v));
                break;
            case Foglia::F32: {
                const double d = numero(v);
                // Only finite values can be too large: 1e39 is refused, while infinities and NaN
                // have a float form and pass. This also keeps the cast in bit_float_da_double
                // within range.
                if (std::isfinite(d) && std::fabs(d) > std::numeric_limits<float>::max())
                    rifiuta("il valore " + std::to_string(d) + " non sta in un float");
                s_.u32_le(bit_float_da_double(d));
                break;
            }
            case Foglia::F64:
                s_.u64_le(std::bit_cast<std::uint64_t>(numero(v)));
                break;
        }
    }

    const Piano& p_;
    const std::string& contesto_;
    binario::Scrittore s_;
    std::vector<const std::string*> percorso_;
};

}  // namespace

Byte scrivi_oggetto(const Piano& piano, const ordered_json& valore, const std::string& contesto,
                    std::size_t riserva) {
    // A fresh writer for each call, so no bytes or path carry over from one object to the next.
    Scrittura s(piano, contesto, riserva);
    s.scrivi(0, valore);
    return std::move(s).prendi();
}

}  // namespace asset
