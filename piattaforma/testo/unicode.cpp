// Interrogazioni sulla tabella Unicode generata: categoria, minuscola, stampabile.
#include <algorithm>
#include <array>

#include "piattaforma/testo/testo.h"
#include "piattaforma/testo/unicode_tabella.h"

namespace testo {

namespace {

constexpr char32_t ULTIMO_PUNTO = 0x10FFFF;

constexpr std::array<std::string_view, 30> NOMI = {
    "Cn", "Lu", "Ll", "Lt", "Lm", "Lo", "Mn", "Mc", "Me", "Nd", "Nl", "No", "Pc", "Pd", "Ps",
    "Pe", "Pi", "Pf", "Po", "Sm", "Sc", "Sk", "So", "Zs", "Zl", "Zp", "Cc", "Cf", "Cs", "Co",
};

}  // namespace

Categoria categoria(char32_t c) {
    if (c > ULTIMO_PUNTO) return Categoria::Cn;
    using namespace unicode_dati;
    const std::uint32_t* fine = CATEGORIE + NUMERO_CATEGORIE;
    // Il primo tratto che comincia dopo c; quello prima lo contiene.
    const std::uint32_t chiave = (static_cast<std::uint32_t>(c) << 8) | 0xFF;
    const std::uint32_t* dopo = std::upper_bound(CATEGORIE, fine, chiave);
    if (dopo == CATEGORIE) return Categoria::Cn;
    return static_cast<Categoria>(*(dopo - 1) & 0xFF);
}

std::string_view nome_categoria(Categoria k) {
    const auto i = static_cast<std::size_t>(k);
    return i < NOMI.size() ? NOMI[i] : std::string_view("Cn");
}

char32_t minuscola(char32_t c) {
    if (c > ULTIMO_PUNTO) return c;
    if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    using namespace unicode_dati;
    const TrattoMinuscole* fine = MINUSCOLE + NUMERO_MINUSCOLE;
    const TrattoMinuscole* dopo = std::upper_bound(
        MINUSCOLE, fine, c, [](char32_t v, const TrattoMinuscole& t) { return v < t.inizio; });
    if (dopo == MINUSCOLE) return c;
    const TrattoMinuscole& t = *(dopo - 1);
    const std::uint32_t scarto = c - t.inizio;
    if (scarto % t.passo != 0 || scarto / t.passo >= t.lunghezza) return c;
    return static_cast<char32_t>(static_cast<std::int64_t>(c) + t.differenza);
}

bool lettera_o_cifra(char32_t c) {
    switch (categoria(c)) {
        case Categoria::Lu:
        case Categoria::Ll:
        case Categoria::Lt:
        case Categoria::Lm:
        case Categoria::Lo:
        case Categoria::Nd:
        case Categoria::Nl:
        case Categoria::No:
            return true;
        default:
            return false;
    }
}

bool stampabile(char32_t c) {
    if (c < 0x80) return c >= 0x20 && c < 0x7F;
    switch (categoria(c)) {
        case Categoria::Cc:
        case Categoria::Cf:
        case Categoria::Cs:
        case Categoria::Co:
        case Categoria::Cn:
        case Categoria::Zl:
        case Categoria::Zp:
        case Categoria::Zs:
            return false;
        default:
            return true;
    }
}

std::string minuscolo(std::string_view s) {
    std::u32string punti = decodifica_tollerante(s);
    std::u32string out;
    out.reserve(punti.size());
    for (char32_t c : punti) {
        if (c == 0x0130) {  // I con il punto: "i" più il punto sovrapposto
            out.push_back(U'i');
            out.push_back(0x0307);
        } else {
            out.push_back(minuscola(c));
        }
    }
    return codifica_utf8(out);
}

}  // namespace testo
