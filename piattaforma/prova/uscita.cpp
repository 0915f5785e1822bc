#include "piattaforma/prova/uscita.h"

#include <string_view>

#include "piattaforma/sistema/uscita.h"

namespace prova {

Esito lancia(const std::function<int(const std::vector<std::string>&)>& esegui,
             const std::vector<std::string>& argomenti) {
    Esito e;
    sistema::DeviaUscita devia([&](std::string_view s) { e.uscita += s; });
    e.codice = esegui(argomenti);
    return e;
}

std::string cattura(const std::function<void()>& chiamata) {
    std::string s;
    sistema::DeviaUscita devia([&](std::string_view t) { s += t; });
    chiamata();
    return s;
}

}  // namespace prova
