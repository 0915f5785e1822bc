// La disinstallazione: rimette le copie di sicurezza al posto dei tre contenitori e
// prova con le impronte che il gioco è tornato inglese. Solo quando nessun contenitore
// porta più un'impronta della traduzione e ognuno ha quella dell'originale (dal miglior
// riferimento che c'è) si tolgono le copie di sicurezza e poi il marcatore.
//
// Prima di scrivere chiede chi ha scritto i contenitori (provenienza.h): le copie tornano
// solo sopra la traduzione. Se il gioco è già inglese (il negozio lo ha aggiornato o
// rimesso a posto, o una disinstallazione interrotta li aveva già rimessi) toglie copie e
// marcatore rimasti e lo dice in una riga; un aggiornamento a metà, o file che nessun
// registro leggibile permette di riconoscere, sono un rifiuto che non tocca niente. Una
// copia di sicurezza che non ha l'impronta registrata all'installazione non si rimette.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "installer/installa.h"
#include "installer/lavoro.h"

namespace installer {

// Disinstalla la traduzione dal gioco `gioco` (la cartella dei dati o la radice),
// raccontando a `racconta` (vuoto: uscita standard). Risponde nulla se è riuscita,
// altrimenti il testo italiano del rifiuto. I guasti che i passi non prevedono (un
// pacchetto che non si legge, un contenitore che non si sovrascrive, un file che non si
// legge) arrivano a chi chiama; un guasto mentre si rimettono i file li lascia come
// erano prima, con le copie di sicurezza e il marcatore al loro posto.
std::optional<std::string> disinstalla(const std::optional<std::filesystem::path>& gioco,
                                       const Racconta& racconta = {}, const Opzioni& opzioni = {});

}  // namespace installer
