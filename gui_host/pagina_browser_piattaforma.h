// Ciò che della pagina nel browser cambia da una piattaforma all'altra: il testo che dice
// perché la finestra manca e che cosa installare per averla, l'avviso con l'indirizzo
// quando la pagina non arriva, e ciò che la pagina sa della sua strada.
// pagina_browser_linux.cpp e pagina_browser_win32.cpp; pagina_browser.cpp li usa.
#pragma once

#include <string>

#include "gui_host/pagina_browser.h"
#include "gui_host/stato.h"

namespace gui_host::browser {

// `testo` con `valore` al posto del primo "%s" (un testo senza "%s" resta com'è).
inline std::string con_valore(std::string testo, const std::string& valore) {
    const auto p = testo.find("%s");
    if (p != std::string::npos) testo.replace(p, 2, valore);
    return testo;
}

// Il testo con cui la strada del browser comincia, sull'uscita standard: perché la
// finestra manca (`guasto`, con le parole dello strato) e che cosa installare per averla
// la prossima volta; per Strada::sotto_wine solo che il browser fa tutto. Si sostituisce
// da gui.json (chiave motore_linux, motore_windows o motore_wine).
std::string testo_motore(const std::string& guasto, Strada strada);

// L'avviso per una pagina che non è arrivata nel browser (o un browser che non è
// partito): che cosa fare, con `indirizzo` dentro. Chiave pagina_non_arrivata.
std::string testo_pagina_non_arrivata(const std::string& indirizzo);

// Ciò che la pagina riceve dall'operazione info, alla chiave "pagina_browser": la
// piattaforma ("linux" o "windows") e, su Windows, se il programma gira sotto wine e
// l'indirizzo da cui si scarica il runtime WebView2.
Json modo_pagina();

}  // namespace gui_host::browser
