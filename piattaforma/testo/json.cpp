// Le forme di scrittura di JSON: su una riga, solo ASCII, indentata.
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "piattaforma/testo/testo.h"
#include "piattaforma/testo/utf8_interno.h"

namespace testo {

namespace {

using Json = nlohmann::ordered_json;

void esadecimale4(std::string& out, char32_t v) {
    static constexpr char CIFRE[] = "0123456789abcdef";
    out += "\\u";
    for (int k = 3; k >= 0; --k) out.push_back(CIFRE[(v >> (4 * k)) & 0xF]);
}

// Scrive un letterale di stringa JSON. Con `solo_ascii` ogni carattere non ASCII
// diventa \uxxxx; altrimenti resta com'è, tranne i byte non validi (\udcxx).
void stringa(std::string& out, std::string_view s, bool solo_ascii) {
    out.push_back('"');
    std::size_t i = 0;
    while (i < s.size()) {
        // Where char is signed, a byte from 0x80 up would be negative and pass the ASCII test
        // below; the unsigned cast prevents it.
        const auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            switch (b) {
                case '"':
                    out += "\\\"";
                    break;
                case '\\':
                    out += "\\\\";
                    break;
                case '\b':
                    out += "\\b";
                    break;
                case '\f':
                    out += "\\f";
                    break;
                case '\n':
                    out += "\\n";
                    break;
                case '\r':
                    out += "\\r";
                    break;
                case '\t':
                    out += "\\t";
                    break;
                default:
                    // JSON requires escapes below 0x20 but not for DEL, which is therefore escaped
                    // only in the ASCII form and copied as it is in the others.
                    if (b < 0x20 || (solo_ascii && b == 0x7F))
                        esadecimale4(out, b);
                    else
                        out.push_back(static_cast<char>(b));
            }
            ++i;
            continue;
        }
        char32_t c = 0;
        // The call gives the length of the valid sequence starting at i and puts its code point in
        // c; 0 means that none starts there.
        const std::size_t n = interno::sequenza(s, i, c);
        if (n == 0) {
            esadecimale4(out, interno::BASE_FUGA + b);  // byte non valido
            // Moving on by one byte only lets a valid sequence that starts right after the bad
            // byte be read normally.
            ++i;
            continue;
        }
        if (!solo_ascii) {
            out.append(s.substr(i, n));
        } else if (c < 0x10000) {
            esadecimale4(out, c);
        } else {
            const char32_t v = c - 0x10000;
            esadecimale4(out, 0xD800 + (v >> 10));
            esadecimale4(out, 0xDC00 + (v & 0x3FF));
        }
        i += n;
    }
    out.push_back('"');
}

// Scalari: null, booleani e numeri come li scrive nlohmann.
void scalare(std::string& out, const Json& j) {
    // The check is needed because dump would not fail on a binary value: it would write it as an
    // object with its bytes listed.
    if (j.is_binary()) throw std::logic_error("json: un valore binario non si scrive come testo");
    out += j.dump();
}

// Strings and keys go through stringa and never reach dump, which throws on invalid UTF-8. The
// flag is passed down at each level, so nested keys and values follow the same form.
void riga(std::string& out, const Json& j, bool solo_ascii) {
    if (j.is_object()) {
        out.push_back('{');
        bool primo = true;
        for (const auto& [chiave, valore] : j.items()) {
            if (!primo) out += ", ";
            primo = false;
            stringa(out, chiave, solo_ascii);
            out += ": ";
            riga(out, valore, solo_ascii);
        }
        out.push_back('}');
    } else if (j.is_array()) {
        out.push_back('[');
        bool primo = true;
        for (const auto& valore : j) {
            if (!primo) out += ", ";
            primo = false;
            riga(out, valore, solo_ascii);
        }
        out.push_back(']');
    } else if (j.is_string()) {
        stringa(out, j.get_ref<const std::string&>(), solo_ascii);
    } else {
        scalare(out, j);
    }
}

// The level is the indentation of the closing bracket, and members sit one deeper. The opening
// bracket goes where the caller stopped writing, so a nested container starts on the line of its
// key.
void indentato(std::string& out, const Json& j, std::size_t livello) {
    const auto a_capo = [&](std::size_t l) {
        out.push_back('\n');
        out.append(l, ' ');
    };
    if (j.is_object() && !j.empty()) {
        out.push_back('{');
        bool primo = true;
        for (const auto& [chiave, valore] : j.items()) {
            // The comma is written before the line break of the next member, so it ends the
            // previous line and the last member has none.
            if (!primo) out.push_back(',');
            primo = false;
            a_capo(livello + 1);
            stringa(out, chiave, false);
            out += ": ";
            indentato(out, valore, livello + 1);
        }
        a_capo(livello);
        out.push_back('}');
    } else if (j.is_array() && !j.empty()) {
        out.push_back('[');
        bool primo = true;
        for (const auto& valore : j) {
            if (!primo) out.push_back(',');
            primo = false;
            a_capo(livello + 1);
            indentato(out, valore, livello + 1);
        }
        a_capo(livello);
        out.push_back(']');
    } else {
        // Strings come here too. An empty container must not take the branches above, which would
        // put a line break between its brackets.
        riga(out, j, false);  // scalari e contenitori vuoti
    }
}

}  // namespace

std::string json_riga(const nlohmann::ordered_json& j) {
    std::string out;
    riga(out, j, false);
    return out;
}

std::string json_stringa_ascii(std::string_view s) {
    std::string out;
    stringa(out, s, true);
    return out;
}

std::string json_ascii(const nlohmann::ordered_json& j) {
    std::string out;
    riga(out, j, true);
    return out;
}

std::string json_indentato(const nlohmann::ordered_json& j) {
    std::string out;
    indentato(out, j, 0);
    return out;
}

}  // namespace testo
