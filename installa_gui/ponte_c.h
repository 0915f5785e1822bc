// Le due metà del confine in C (adattatore_c.h): da un Adattatore del C++ alle risposte
// di una chiamata in C (nella libreria) e da una tabella in C a un Adattatore (nella
// finestra).
#pragma once

#include "installa_gui/adattatore_c.h"
#include "installa_gui/contratto.h"

namespace installa_gui::ponte_c {

// Lato libreria: esegue l'operazione con gli argomenti di `chiamata` e risponde con i
// suoi richiami. Per tutta la durata, ciò che l'operazione stampa va al richiamo
// `uscita`. Le nuove voci dell'elenco degli avvisi tornano con `avviso` anche quando
// l'operazione fallisce. Un guasto std::exception diventa MARVOLEN_GUASTO con tipo,
// messaggio e resoconto; qualunque altra cosa lanciata MARVOLEN_INTERROTTA. Non lancia.
int servi(const marvolen_chiamata* chiamata, const std::function<Cartella()>& operazione);
int servi(const marvolen_chiamata* chiamata,
          const std::function<Risposta(const Cartella&, Avvisi&)>& operazione);
int servi(const marvolen_chiamata* chiamata,
          const std::function<Risposta(const Cartella&)>& operazione);
// Le tre del lato tipizzato, come sopra; i fatti tipizzati vanno al richiamo `fatto`
// (se la chiamata lo porta), la situazione torna come risposta (il JSON su una riga).
// Una chiamata più corta della sua parte di base: MARVOLEN_INTERROTTA.
int servi(const marvolen_chiamata_tipizzata* chiamata,
          const std::function<std::optional<Fatto>(const Cartella&)>& operazione);
int servi(const marvolen_chiamata_tipizzata* chiamata,
          const std::function<Risposta(const Cartella&, Avvisi&, const Fatti&)>& operazione);
int servi(const marvolen_chiamata_tipizzata* chiamata,
          const std::function<Risposta(const Cartella&, const Fatti&)>& operazione);

// Lato finestra: l'Adattatore le cui operazioni chiamano quelle della tabella. Ciò che
// l'adattatore scrive sulla propria uscita va a sistema::scrivi di questo lato (quindi
// alla deviazione attiva). MARVOLEN_GUASTO rinasce come GuastoAdattatore,
// MARVOLEN_INTERROTTA come InterruzioneAdattatore. Una tabella nulla, di un'altra
// versione o più corta del dovuto (una senza controlla_diritti vale, senza di lei), o senza
// installa e disinstalla: ErroreValore. Il lato tipizzato si importa solo quando la
// tabella lo porta intero e della sua versione; altrimenti l'Adattatore non l'ha. REQUIRES: la
// tabella vive fino alla fine del processo.
Adattatore importa(const marvolen_adattatore_c* tabella);

}  // namespace installa_gui::ponte_c
