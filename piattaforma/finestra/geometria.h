// Il conto della misura e della posizione della finestra, senza sistema: la pagina ha
// una misura in pixel indipendenti dallo schermo (DIP, 96 per pollice), la finestra la
// porta ai pixel veri del suo schermo e si mette al centro dell'area di lavoro (lo
// schermo meno la barra delle applicazioni). Si prova anche su Linux.
#pragma once

namespace finestra::geometria {

// I DPI di uno schermo al 100 %.
inline constexpr unsigned DPI_BASE = 96;

struct Rettangolo {
    int sinistra = 0, alto = 0, destra = 0, basso = 0;
    int larghezza() const { return destra - sinistra; }
    int altezza() const { return basso - alto; }
    bool operator==(const Rettangolo&) const = default;
};

// `dip` pixel indipendenti a `dpi` punti per pollice, arrotondati al più vicino (a metà,
// per eccesso). Un dpi di 0 vale DPI_BASE.
int a_pixel(int dip, unsigned dpi);

// Un rettangolo di `larghezza` × `altezza` al centro di `area`. Più grande dell'area,
// si accorcia all'area, così la barra del titolo resta sempre raggiungibile.
Rettangolo al_centro(const Rettangolo& area, int larghezza, int altezza);

}  // namespace finestra::geometria
