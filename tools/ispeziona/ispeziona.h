// Strumento di sviluppo: ispeziona un contenitore e dice se la libreria lo legge e
// lo riscrive senza cambiare un byte.
//
//   ispeziona CONTENITORE [--gioco RADICE]
//
// Apre il contenitore dal suo percorso (i fratelli accanto), conta gli oggetti per
// tipo, legge ogni oggetto che ha un albero (incorporato, o generato quando --gioco
// collega il generatore di quella radice) controllando che la lettura consumi
// esattamente i suoi byte e che riscrivere l'albero intatto dia gli stessi byte,
// risolve la classe di ogni MonoBehaviour e controlla che il salvataggio nella
// forma dell'originale, senza modifiche, ridia il file. Finisce con la riga
// "VERDETTO ispezione: ..." ed esce con 0 se ogni controllo ha tenuto, 1 se uno è
// fallito (ogni guasto elencato sopra il verdetto) o il contenitore non si apre,
// 2 per un uso sbagliato. Un contenitore rovinato è una riga "FERMO: ", un file che il
// sistema non lascia leggere una riga "ERRORE: " con il motivo del sistema.
//
// Due casi di script non risolto non sono guasti e il verdetto li conta a parte: lo
// script mancante di Unity (m_Script nullo: l'oggetto tiene la sola parte comune e
// si legge e riscrive con quella) e lo script che sta in una risorsa incorporata del
// player ("unity default resources", "unity_builtin_extra") assente dalla sottocartella
// Resources, che un avviso nomina. Uno script in un altro file che manca, o in un file
// che c'è ma non lo risolve, è un guasto.
#pragma once

#include <string>
#include <vector>

namespace ispeziona {

// Esegue lo strumento con gli argomenti dati (senza il nome del programma); stampa
// attraverso l'uscita del processo e risponde il codice d'uscita.
int esegui(const std::vector<std::string>& argomenti);

}  // namespace ispeziona
