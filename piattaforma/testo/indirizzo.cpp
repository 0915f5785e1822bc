// Che cosa si consegna al browser e che cosa il ponte della pagina accetta come JSON:
// regole su testo soltanto, così valgono uguali per la finestra e per il servente.
#include <string>

#include "piattaforma/testo/testo.h"

namespace testo {
namespace {

char minuscola_ascii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool uguale_senza_maiuscole(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (minuscola_ascii(a[i]) != minuscola_ascii(b[i])) return false;
    return true;
}

bool controllo_bidirezionale(char32_t c) {
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

bool tipo_json(std::string_view valore) {
    const auto punto_e_virgola = valore.find(';');
    std::string_view tipo = valore.substr(0, punto_e_virgola);
    while (!tipo.empty() && (tipo.front() == ' ' || tipo.front() == '\t')) tipo.remove_prefix(1);
    while (!tipo.empty() && (tipo.back() == ' ' || tipo.back() == '\t')) tipo.remove_suffix(1);
    return uguale_senza_maiuscole(tipo, "application/json");
}

bool indirizzo_da_aprire(std::string_view indirizzo) {
    const auto punti = decodifica_utf8(indirizzo);
    if (!punti) return false;
    for (char32_t c : *punti)
        if (c <= 0x20 || (c >= 0x7F && c <= 0x9F) || controllo_bidirezionale(c)) return false;

    std::size_t dopo_schema = 0;
    if (uguale_senza_maiuscole(indirizzo.substr(0, 7), "http://"))
        dopo_schema = 7;
    else if (uguale_senza_maiuscole(indirizzo.substr(0, 8), "https://"))
        dopo_schema = 8;
    else
        return false;
    // L'autorità finisce al primo "/", "?" o "#"; una "@" dentro vuol dire credenziali
    // (o un host che si traveste da un altro: "https://banca.it@altro.example"). Una barra
    // rovesciata la leggono alcuni come "/" e altri no: l'host non sarebbe lo stesso per tutti.
    const std::string_view resto = indirizzo.substr(dopo_schema);
    const std::string_view autorita = resto.substr(0, resto.find_first_of("/?#"));
    if (autorita.empty() || autorita.find_first_of("@\\") != std::string_view::npos) return false;
    return true;
}

}  // namespace testo
