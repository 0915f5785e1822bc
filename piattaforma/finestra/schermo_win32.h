// La scala dello schermo per la finestra su Windows: consapevolezza dei DPI per schermo,
// lo schermo dove guarda la persona, la misura e il posto iniziali della finestra. Le
// funzioni dei DPI per schermo esistono solo da Windows 10 e si cercano a tempo di
// esecuzione; dove mancano si ripiega su quelle di sistema. Il conto sta in geometria.h.
#pragma once

#include <windows.h>

#include "piattaforma/finestra/geometria.h"

namespace finestra::schermo {

// Il processo disegna da sé a ogni scala, schermo per schermo (per schermo v2, poi v1,
// poi di sistema). Il manifesto del programma per i giocatori lo dice già, e allora non
// cambia nulla; vale per gli eseguibili che non lo portano. Prima di creare finestre.
void dpi_per_schermo();

// L'area di lavoro (lo schermo meno la barra delle applicazioni) dello schermo dove sta
// il cursore.
geometria::Rettangolo area_sotto_il_cursore();

// Il rettangolo della finestra `h` (stile `stile`) il cui interno è `larghezza` ×
// `altezza` DIP portati ai DPI della finestra, con la cornice di quei DPI, al centro di
// `area`.
geometria::Rettangolo posto_iniziale(HWND h, DWORD stile, const geometria::Rettangolo& area,
                                     int larghezza, int altezza);

}  // namespace finestra::schermo
