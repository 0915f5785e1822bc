// UTF-8 stretto e tollerante, e la forma letterale fra virgolette.
#include <array>
#include <cstdint>
#include <cstring>

#include "piattaforma/testo/testo.h"
#include "piattaforma/testo/utf8_interno.h"

namespace testo {

std::size_t interno::sequenza(std::string_view s, std::size_t i, char32_t& cp) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
    const std::size_t resto = s.size() - i;
    const unsigned char b0 = b(0);
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    // Limiti del secondo byte secondo il primo; gli altri sono sempre 80..BF.
    std::size_t lung = 0;
    unsigned char basso = 0x80, alto = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        lung = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        lung = 3;
        if (b0 == 0xE0) basso = 0xA0;  // niente forme troppo lunghe
        if (b0 == 0xED) alto = 0x9F;   // niente surrogati
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        lung = 4;
        if (b0 == 0xF0) basso = 0x90;  // niente forme troppo lunghe
        if (b0 == 0xF4) alto = 0x8F;   // niente oltre U+10FFFF
    } else {
        return 0;
    }
    if (resto < lung) return 0;
    if (b(1) < basso || b(1) > alto) return 0;
    for (std::size_t k = 2; k < lung; ++k)
        if (b(k) < 0x80 || b(k) > 0xBF) return 0;
    char32_t v = b0 & (lung == 2 ? 0x1F : lung == 3 ? 0x0F : 0x07);
    for (std::size_t k = 1; k < lung; ++k) v = (v << 6) | (b(k) & 0x3F);
    cp = v;
    return lung;
}

namespace {

using interno::BASE_FUGA;
using interno::sequenza;
constexpr char32_t SOSTITUTO = 0xFFFD;

// Chiama f(punto) per ogni punto della decodifica tollerante di s.
template <typename F>
void scorri(std::string_view s, F&& f) {
    std::size_t i = 0;
    while (i < s.size()) {
        char32_t cp = 0;
        std::size_t n = sequenza(s, i, cp);
        if (n == 0) {
            f(BASE_FUGA + static_cast<unsigned char>(s[i]));
            ++i;
        } else {
            f(cp);
            i += n;
        }
    }
}

void aggiungi_utf8(std::string& out, char32_t c) {
    if (c >= 0xDC80 && c <= 0xDCFF) {
        out.push_back(static_cast<char>(c - BASE_FUGA));
        return;
    }
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = SOSTITUTO;
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

constexpr std::array<char, 16> CIFRE = {'0', '1', '2', '3', '4', '5', '6', '7',
                                        '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};

void aggiungi_esadecimale(std::string& out, char32_t c, int cifre) {
    for (int k = cifre - 1; k >= 0; --k) out.push_back(CIFRE[(c >> (4 * k)) & 0xF]);
}

}  // namespace

std::optional<std::size_t> primo_byte_non_utf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        // Il caso comune, il testo ASCII, otto byte alla volta.
        if (s.size() - i >= 8) {
            std::uint64_t otto = 0;
            std::memcpy(&otto, s.data() + i, 8);
            if ((otto & 0x8080808080808080ull) == 0) {
                i += 8;
                continue;
            }
        }
        char32_t cp = 0;
        std::size_t n = sequenza(s, i, cp);
        if (n == 0) return i;
        i += n;
    }
    return std::nullopt;
}

bool utf8_valido(std::string_view s) {
    return !primo_byte_non_utf8(s);
}

std::optional<std::u32string> decodifica_utf8(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        char32_t cp = 0;
        std::size_t n = sequenza(s, i, cp);
        if (n == 0) return std::nullopt;
        out.push_back(cp);
        i += n;
    }
    return out;
}

std::u32string decodifica_tollerante(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());
    scorri(s, [&](char32_t c) { out.push_back(c); });
    return out;
}

std::string codifica_utf8(std::u32string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char32_t c : s) aggiungi_utf8(out, c);
    return out;
}

std::size_t punti_codice(std::string_view s) {
    std::size_t n = 0;
    scorri(s, [&](char32_t) { ++n; });
    return n;
}

std::string_view primi_punti(std::string_view s, std::size_t n) {
    std::size_t i = 0;
    for (std::size_t k = 0; k < n && i < s.size(); ++k) {
        char32_t cp = 0;
        std::size_t lung = sequenza(s, i, cp);
        i += lung == 0 ? 1 : lung;
    }
    return s.substr(0, i);
}

std::string letterale(std::string_view s) {
    const bool doppi =
        s.find('\'') != std::string_view::npos && s.find('"') == std::string_view::npos;
    const char apice = doppi ? '"' : '\'';
    std::string out;
    out.reserve(s.size() + 2);
    out.push_back(apice);
    std::size_t i = 0;
    while (i < s.size()) {
        char32_t c = 0;
        std::size_t n = sequenza(s, i, c);
        if (n == 0) {
            c = BASE_FUGA + static_cast<unsigned char>(s[i]);
            n = 1;
        }
        if (c == '\\' || c == static_cast<char32_t>(apice)) {
            out.push_back('\\');
            out.push_back(static_cast<char>(c));
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (stampabile(c)) {
            out.append(s.substr(i, n));  // un carattere stampabile resta com'è
        } else if (c < 0x100) {
            out += "\\x";
            aggiungi_esadecimale(out, c, 2);
        } else if (c < 0x10000) {
            out += "\\u";
            aggiungi_esadecimale(out, c, 4);
        } else {
            out += "\\U";
            aggiungi_esadecimale(out, c, 8);
        }
        i += n;
    }
    out.push_back(apice);
    return out;
}

}  // namespace testo
