// Base64 con l'alfabeto standard e la tabella dei tipi media per estensione.
#include <array>

#include "piattaforma/testo/testo.h"

namespace testo {

namespace {

// The position of a character is its 6-bit value: 'A' is 0, 'a' 26, '0' 52. The function valore
// computes the inverse by ranges, so the two must change together.
constexpr char ALFABETO[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Valore di un carattere Base64, -1 se non ne fa parte.
int valore(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    // The '=' sign also ends here, which is how padding in the wrong place gets rejected by the
    // decoder.
    return -1;
}

struct TipoMedia {
    std::string_view estensione;
    std::string_view tipo;
};

// Extensions are lowercase and without the dot, because the lookup lowers the name and then
// compares exactly. The array size must match the number of entries: a larger one would leave
// entries with an empty extension, which a name ending in a dot would match.
constexpr std::array<TipoMedia, 27> TIPI = {{
    {"html", "text/html"},        {"htm", "text/html"},
    {"css", "text/css"},          {"js", "text/javascript"},
    {"mjs", "text/javascript"},   {"json", "application/json"},
    {"txt", "text/plain"},        {"xml", "text/xml"},
    {"png", "image/png"},         {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},       {"gif", "image/gif"},
    {"svg", "image/svg+xml"},     {"ico", "image/vnd.microsoft.icon"},
    {"webp", "image/webp"},       {"bmp", "image/bmp"},
    {"woff", "font/woff"},        {"woff2", "font/woff2"},
    {"ttf", "font/ttf"},          {"otf", "font/otf"},
    {"mp4", "video/mp4"},         {"webm", "video/webm"},
    {"mp3", "audio/mpeg"},        {"wav", "audio/wav"},
    {"ogg", "audio/ogg"},         {"pdf", "application/pdf"},
    {"wasm", "application/wasm"},
}};

}  // namespace

std::string base64(VistaByte dati) {
    std::string out;
    // Each started group of three bytes gives four characters: 4 bytes give (4 + 2) / 3 * 4 = 8.
    out.reserve((dati.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= dati.size(); i += 3) {
        // Three bytes make 24 bits, cut into four values of six from the top: "Man" is 0x4D616E,
        // that is 19, 22, 5, 46, written "TWFu".
        const std::uint32_t v =
            (std::uint32_t{dati[i]} << 16) | (std::uint32_t{dati[i + 1]} << 8) | dati[i + 2];
        out.push_back(ALFABETO[(v >> 18) & 63]);
        out.push_back(ALFABETO[(v >> 12) & 63]);
        out.push_back(ALFABETO[(v >> 6) & 63]);
        out.push_back(ALFABETO[v & 63]);
    }
    const std::size_t resto = dati.size() - i;
    if (resto > 0) {
        // The absent bytes count as zero bits and '=' replaces the characters that would hold
        // nothing else: "M" gives "TQ==", "Ma" gives "TWE=".
        std::uint32_t v = std::uint32_t{dati[i]} << 16;
        if (resto == 2) v |= std::uint32_t{dati[i + 1]} << 8;
        out.push_back(ALFABETO[(v >> 18) & 63]);
        out.push_back(ALFABETO[(v >> 12) & 63]);
        out.push_back(resto == 2 ? ALFABETO[(v >> 6) & 63] : '=');
        out.push_back('=');
    }
    return out;
}

Byte base64_decodifica(std::string_view testo) {
    // After this check every group of four can be read without further bounds tests. Empty text
    // passes and decodes to no bytes.
    if (testo.size() % 4 != 0)
        throw ErroreValore("base64: lunghezza " + std::to_string(testo.size()) +
                           " non multipla di 4");
    Byte out;
    out.reserve(testo.size() / 4 * 3);
    for (std::size_t i = 0; i < testo.size(); i += 4) {
        const bool ultimo = i + 4 == testo.size();
        std::size_t riempimento = 0;
        // Only the end of the last group can hold padding. Any other '=' is read as data and
        // throws: in "A=B=" the final one is padding, the one at position 1 is an error.
        if (ultimo && testo[i + 3] == '=') riempimento = testo[i + 2] == '=' ? 2 : 1;
        std::uint32_t v = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            int x = 0;
            if (k < 4 - riempimento) {
                x = valore(testo[i + k]);
                if (x < 0)
                    throw ErroreValore("base64: carattere non valido alla posizione " +
                                       std::to_string(i + k));
            }
            // Padding shifts in six zero bits, so the bytes keep their places: "TQ==" becomes
            // 0x4D0000 and only the top byte is written out.
            v = (v << 6) | static_cast<std::uint32_t>(x);
        }
        out.push_back(static_cast<std::uint8_t>(v >> 16));
        if (riempimento < 2) out.push_back(static_cast<std::uint8_t>(v >> 8));
        if (riempimento < 1) out.push_back(static_cast<std::uint8_t>(v));
    }
    return out;
}

std::optional<std::string> tipo_media_noto(std::string_view nome_file) {
    // The folders go first, otherwise the dot in "a.b/c" would make "b/c" pass for an extension.
    const std::size_t barra = nome_file.find_last_of("/\\");
    if (barra != std::string_view::npos) nome_file.remove_prefix(barra + 1);
    const std::size_t punto = nome_file.rfind('.');
    if (punto == std::string_view::npos) return std::nullopt;
    // The name ".png" has extension "png"; a name ending in a dot has an empty one, which matches
    // no entry.
    std::string estensione(nome_file.substr(punto + 1));
    for (char& c : estensione)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    for (const TipoMedia& t : TIPI)
        if (t.estensione == estensione) return std::string(t.tipo);
    return std::nullopt;
}

std::string tipo_media(std::string_view nome_file) {
    return tipo_media_noto(nome_file).value_or("application/octet-stream");
}

}  // namespace testo
