// La pagina nel browser: la strada della finestra quando la finestra non si può avere (su
// Linux WebKitGTK manca, come su una Steam Deck; su Windows il runtime WebView2 manca, non
// disegna la pagina, o il programma gira sotto wine o Proton). La stessa pagina, le stesse
// operazioni del ponte e lo stesso registro dal vivo arrivano al browser della persona da
// un indirizzo privato su 127.0.0.1 (piattaforma/finestra/servente_locale.h dice come è
// protetto).
#pragma once

#include <optional>
#include <string>

#include "gui_host/stato.h"

namespace gui_host {

// Vero dove la pagina nel browser esiste (dove la build ha il servente locale); altrove
// la strada della finestra resta quella dell'avviso del motore.
bool pagina_browser_disponibile();

// Perché la pagina va nel browser: la finestra non si è potuta avere, o il programma gira
// sotto wine o Proton, dove non la si cerca nemmeno.
enum class Strada { finestra_mancata, sotto_wine };

// Dice perché la finestra manca (`guasto`, con le parole dello strato) e che cosa
// installare per averla (sotto wine solo che il browser basta), apre il servente e il browser,
// scrive l'indirizzo sull'uscita e in installer.log, e gira finché la pagina è chiusa da qualche
// secondo o arriva Ctrl+C; poi aspetta l'azione ancora in corso. Dà lo stato d'uscita: 0, o 1
// quando nemmeno il servente si apre. REQUIRES: pagina_browser_disponibile().
int apri_pagina_browser(const std::string& pagina, const std::string& guasto,
                        Strada strada = Strada::finestra_mancata);

// La cartella che la persona ha scritto o incollato nella pagina (l'operazione
// "imposta_cartella", un argomento di testo): tolti gli spazi e le virgolette intorno, "~/"
// all'inizio diventa la cartella dell'utente; deve essere un percorso assoluto. Diventa la
// cartella attuale e dà il record dello stato, come una cartella scelta nel dialogo.
// Un testo che non è un percorso assoluto è un ErroreValore con un testo per la persona.
Json imposta_cartella_scritta(const Json& argomenti);

}  // namespace gui_host
