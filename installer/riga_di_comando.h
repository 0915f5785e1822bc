// La riga di comando del motore: installa, disinstalla o verifica la traduzione sul
// gioco trovato dalla ricerca o dato con --gioco, stampa l'avanzamento, gli avvisi e un
// verdetto, e dice l'esito con il codice d'uscita.
//
//   installer [--gioco CARTELLA] [--disinstalla | --verifica]
//
// Codici d'uscita: 0 riuscita; 1 l'operazione ha dato un testo di rifiuto o è finita
// con un guasto imprevisto (allora la sua descrizione va sull'errore standard e non
// c'è verdetto); 2 uso sbagliato, o nessuna cartella data e nessun gioco trovato.
#pragma once

#include <string>
#include <vector>

#include "installer/installa.h"

namespace installer {

// Gli argomenti senza il nome del programma; `opzioni` come per installa (le prove
// danno il loro pacchetto). Risponde il codice d'uscita.
int riga_di_comando(const std::vector<std::string>& argomenti, const Opzioni& opzioni = {});

}  // namespace installer
