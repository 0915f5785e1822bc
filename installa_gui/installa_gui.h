// L'adattatore di MARVOLEN: le operazioni che la finestra chiede a un gioco
// (contratto.h), fatte con le funzioni del motore d'installazione. Non tiene nulla fra
// una chiamata e l'altra e non ha logica di traduzione sua.
//
// I testi di rifiuto e gli avvisi sono frasi italiane che cominciano in minuscolo: la
// finestra li mostra dopo "<b>Non fatto.</b> " e dopo "Attenzione: ". L'avanzamento di
// installa e disinstalla va sull'uscita del processo (sistema::stampa), che la finestra
// cattura durante la chiamata. I guasti che il motore non prevede non si catturano qui.
#pragma once

#include "installa_gui/contratto.h"

namespace installa_gui {

// La cartella dei dati del gioco trovata dalla ricerca del motore, o nulla.
Cartella trova_gioco();

// Dice se sulla cartella (la radice del gioco o la sua cartella dei dati) si può lavorare
// e che cosa dire all'utente della copia: un testo di rifiuto quando non è il gioco o
// quando manca il pacchetto; altrimenti nulla, con al più un avviso (l'edizione
// riconosciuta, o nessuna delle edizioni conosciute). Con il marcatore d'installazione
// presente (anche illeggibile) nulla e nessun avviso. Non rifiuta mai una copia per la
// sua edizione: lo decide l'installazione, voce per voce.
Risposta controlla_gioco(const Cartella& gioco, Avvisi& avvisi);

// L'installazione del motore sulla stessa cartella e sullo stesso elenco di avvisi.
Risposta installa(const Cartella& gioco, Avvisi& avvisi);

// La disinstallazione del motore sulla stessa cartella.
Risposta disinstalla(const Cartella& gioco);

// Se questo utente può scrivere nella cartella dei dati e sui tre contenitori
// (installer::prova_scrittura_in_lettura: chiesto al sistema, senza creare niente):
// nulla quando sì, o quando la cartella non è il gioco;
// altrimenti il testo italiano dell'ostacolo, e DIRITTI_AMMINISTRATORE negli avvisi
// quando un riavvio come amministratore basterebbe.
Risposta controlla_diritti(const Cartella& gioco, Avvisi& avvisi);

// La situazione tipizzata della cartella (contratto.h, Adattatore::situazione): ciò che
// controlla_gioco giudica, più chi ha scritto i file, i diritti, l'occupazione e le
// versioni. Non scrive nulla del gioco (toglie solo i temporanei di esecuzioni finite,
// come controlla_gioco). "occupata" resta falso finché il motore non sa dirlo.
std::optional<Fatto> situazione(const Cartella& gioco);

// installa e disinstalla con i fatti tipizzati: l'avanzamento del motore e, per ultimo,
// il genere della risposta ("nessuno" quando è riuscita). Un guasto che esce come
// eccezione non manda il genere: lo dice chi lo cattura.
Risposta installa_tipizzata(const Cartella& gioco, Avvisi& avvisi, const Fatti& fatti);
Risposta disinstalla_tipizzata(const Cartella& gioco, const Fatti& fatti);

// Le operazioni insieme.
Adattatore adattatore();

}  // namespace installa_gui
