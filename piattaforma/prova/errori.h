// Supporto delle prove: il messaggio di un errore atteso.
//
// Solo per le prove (il controllo dei livelli lo vieta al codice del prodotto).
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "piattaforma/base/errore.h"

namespace prova {

// Ciò che messaggio() risponde quando la chiamata non lancia nulla.
inline constexpr std::string_view NESSUN_ERRORE = "<nessun errore>";

// Il testo (what()) dell'errore di tipo E che `chiamata` lancia, o NESSUN_ERRORE se finisce
// senza errori. Un'eccezione di un altro tipo passa, così la prova fallisce mostrandola:
// confrontare il messaggio controlla anche il genere del guasto.
template <class E = ErroreValore>
std::string messaggio(const std::function<void()>& chiamata) {
    try {
        chiamata();
    } catch (const E& e) {
        return e.what();
    }
    return std::string(NESSUN_ERRORE);
}

// Vero se `parte` compare in `testo`.
inline bool contiene(std::string_view testo, std::string_view parte) {
    return testo.find(parte) != std::string_view::npos;
}

}  // namespace prova
