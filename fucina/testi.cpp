#include "fucina/testi.h"

#include <cstdio>

namespace fucina {

namespace {

// Coppie di parole: l'inglese e una sua resa. Le rese portano lettere accentate
// (tutte in DejaVuSans e nelle tabelle dei font statici).
constexpr std::array<std::pair<std::string_view, std::string_view>, 40> PAROLE = {{
    {"the", "il"},         {"ancient", "antico"}, {"city", "città"},      {"sword", "spada"},
    {"shadow", "ombra"},   {"crown", "corona"},   {"forest", "foresta"},  {"river", "fiume"},
    {"gate", "porta"},     {"light", "luce"},     {"hero", "eroe"},       {"quest", "missione"},
    {"open", "apri"},      {"close", "chiudi"},   {"new", "nuova"},       {"game", "partita"},
    {"save", "salva"},     {"load", "carica"},    {"more", "più"},        {"why", "perché"},
    {"virtue", "virtù"},   {"so", "così"},        {"already", "già"},     {"is", "è"},
    {"tower", "torre"},    {"north", "nord"},     {"stone", "pietra"},    {"gold", "oro"},
    {"silver", "argento"}, {"dragon", "drago"},   {"king", "re"},         {"queen", "regina"},
    {"night", "notte"},    {"day", "giorno"},     {"wind", "vento"},      {"fire", "fuoco"},
    {"water", "acqua"},    {"friend", "amico"},   {"journey", "viaggio"}, {"memory", "memoria"},
}};

std::string maiuscola(std::string s) {
    if (!s.empty() && s[0] >= 'a' && s[0] <= 'z') s[0] = static_cast<char>(s[0] - 'a' + 'A');
    // Le iniziali accentate delle rese: la prima lettera resta com'è.
    return s;
}

std::string suffisso(std::string_view nome) {
    auto p = nome.find('_');
    return std::string(p == std::string_view::npos ? nome : nome.substr(p + 1));
}

}  // namespace

Frase frase(Casuale& r, int parole) {
    Frase f;
    for (int i = 0; i < parole; ++i) {
        const auto& [en, it] = PAROLE[r.sotto(PAROLE.size())];
        if (i) {
            f.inglese += ' ';
            f.italiano += ' ';
        }
        f.inglese += en;
        f.italiano += it;
    }
    f.inglese = maiuscola(f.inglese);
    f.italiano = maiuscola(f.italiano);
    return f;
}

std::vector<VoceDoppia> voci_catalogo(int indice, int quante, std::uint64_t seme) {
    int n = quante / static_cast<int>(CATALOGHI.size()) +
            (indice < quante % static_cast<int>(CATALOGHI.size()) ? 1 : 0);
    Casuale r(seme * 1000003ull + static_cast<std::uint64_t>(indice) * 7919ull + 17);
    std::string pre = suffisso(CATALOGHI[static_cast<std::size_t>(indice)]);
    std::vector<VoceDoppia> voci;
    voci.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        char chiave[64];
        std::snprintf(chiave, sizeof chiave, "%s_%04d", pre.c_str(), i + 1);
        Frase a = frase(r, 2 + static_cast<int>(r.sotto(6)));
        VoceDoppia v{chiave, a.inglese, a.italiano};
        if (i % 4 == 3) {
            // Due righe: nel catalogo l'a capo è scritto "\n".
            Frase b = frase(r, 2 + static_cast<int>(r.sotto(4)));
            v.inglese += "\\n" + b.inglese;
            v.italiano += "\\n" + b.italiano;
        } else if (i % 5 == 2) {
            Frase b = frase(r, 1 + static_cast<int>(r.sotto(2)));
            v.inglese += " \"" + b.inglese + "\"";
            v.italiano += " \"" + b.italiano + "\"";
        } else if (i % 7 == 4) {
            v.inglese += "; yes; no";
            v.italiano += "; sì; no";
        }
        voci.push_back(std::move(v));
    }
    return voci;
}

std::string precotta(std::string_view testo) {
    std::string r;
    r.reserve(testo.size());
    for (std::size_t i = 0; i < testo.size(); ++i) {
        if (testo[i] == '\\' && i + 1 < testo.size() && testo[i + 1] == 'n') {
            r += '\n';
            ++i;
        } else {
            r += testo[i];
        }
    }
    return r;
}

}  // namespace fucina
