/* L'ingresso in C di un adattatore costruito come libreria dinamica (libinstalla_gui.so,
 * installa_gui.dll): la finestra di sviluppo carica la libreria, chiama la funzione
 * marvolen_adattatore e ne riceve la tabella delle operazioni.
 *
 * Attraverso il confine passano solo tipi del C: la libreria e il programma hanno
 * ciascuno la propria libreria standard del C++ (su Windows statica), quindi né
 * std::string né le eccezioni possono attraversarlo. I testi vanno avanti e indietro
 * come (puntatore, lunghezza) in UTF-8; le risposte tornano attraverso i richiami della
 * chiamata, che valgono solo durante la chiamata stessa. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MARVOLEN_ADATTATORE_VERSIONE 1u
#define MARVOLEN_ADATTATORE_SIMBOLO "marvolen_adattatore"

/* Gli esiti di un'operazione. */
enum {
    MARVOLEN_NULLA = 0,     /* riuscita: nessun testo */
    MARVOLEN_TESTO = 1,     /* una risposta: la cartella trovata o il testo del rifiuto */
    MARVOLEN_GUASTO = 2,    /* un guasto ordinario, descritto da `guasto` */
    MARVOLEN_INTERROTTA = 3 /* un'interruzione che non è un guasto ordinario */
};

typedef struct marvolen_testo {
    const char* dati;
    size_t lunghezza;
} marvolen_testo;

/* Una chiamata: gli argomenti e i richiami con cui l'adattatore risponde. */
typedef struct marvolen_chiamata {
    void* contesto;
    int gioco_presente; /* 0: la cartella è nulla */
    marvolen_testo gioco;
    const marvolen_testo* avvisi; /* l'elenco degli avvisi com'è all'inizio */
    size_t numero_avvisi;
    /* Il testo della risposta (solo con l'esito MARVOLEN_TESTO). */
    void (*risposta)(void* contesto, marvolen_testo testo);
    /* Ogni avviso aggiunto in coda all'elenco, in ordine. */
    void (*avviso)(void* contesto, marvolen_testo testo);
    /* Il guasto (solo con l'esito MARVOLEN_GUASTO). */
    void (*guasto)(void* contesto, marvolen_testo tipo, marvolen_testo messaggio,
                   marvolen_testo resoconto);
    /* Ogni scrittura dell'adattatore sulla propria uscita, durante la chiamata. */
    void (*uscita)(void* contesto, marvolen_testo testo);
} marvolen_chiamata;

typedef int (*marvolen_operazione)(const marvolen_chiamata* chiamata);

/* Il lato tipizzato (versione 1 della sua tabella). Una chiamata tipizzata porta la
 * chiamata di base e un richiamo in più per i fatti tipizzati, ciascuno un oggetto JSON
 * su una riga in UTF-8 (installa_gui/contratto.h dice quali). `dimensione` è quella del
 * lato che chiama: un richiamo aggiunto dopo si legge solo se ci sta. */
#define MARVOLEN_TIPIZZATE_VERSIONE 1u

typedef struct marvolen_chiamata_tipizzata {
    uint32_t dimensione; /* sizeof(marvolen_chiamata_tipizzata) di chi chiama */
    marvolen_chiamata base;
    void (*fatto)(void* contesto, marvolen_testo json); /* con base.contesto */
} marvolen_chiamata_tipizzata;

typedef int (*marvolen_operazione_tipizzata)(const marvolen_chiamata_tipizzata* chiamata);

typedef struct marvolen_tipizzate {
    uint32_t versione;   /* MARVOLEN_TIPIZZATE_VERSIONE */
    uint32_t dimensione; /* sizeof(marvolen_tipizzate) */
    /* La situazione della cartella: la risposta (MARVOLEN_TESTO) è l'oggetto JSON. */
    marvolen_operazione_tipizzata situazione;
    marvolen_operazione_tipizzata installa;
    marvolen_operazione_tipizzata disinstalla;
} marvolen_tipizzate;

/* La tabella. Un'operazione facoltativa assente è un puntatore nullo. */
typedef struct marvolen_adattatore_c {
    uint32_t versione;   /* MARVOLEN_ADATTATORE_VERSIONE */
    uint32_t dimensione; /* sizeof(marvolen_adattatore_c) */
    marvolen_operazione trova_gioco;
    marvolen_operazione controlla_gioco;
    marvolen_operazione installa;
    marvolen_operazione disinstalla;
    /* Facoltativa, aggiunta dopo: una tabella più corta (dimensione) non la porta. */
    marvolen_operazione controlla_diritti;
    /* Facoltativa, aggiunta dopo: il lato tipizzato, o nullo. */
    const marvolen_tipizzate* tipizzate;
} marvolen_adattatore_c;

typedef const marvolen_adattatore_c* (*marvolen_ingresso)(void);

#ifdef __cplusplus
}
#endif
