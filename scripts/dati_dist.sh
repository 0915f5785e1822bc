#!/usr/bin/env bash
# Prepara la cartella dei dati predefinita del programma impacchettato, build/dist-dati:
# gui.json della traduzione, il pacchetto d'esempio della copia piena forgiata (le due
# edizioni, con le impronte `patch` della ricostruzione vera fatte da confeziona),
# l'immagine di testata e la pagina gui_host/ui/index.html. Le copie forgiate stanno in
# build/demo (steam) e build/demo-altra (epic) e si riusano, come in make demo.
# Da includere con `source` dopo aver costruito in build/nativo fucina, confeziona e
# gui_host_dati; lascia in DATI_DIST la cartella.
SEME="${SEME:-1}"
SCALA="${SCALA:-piena}"

forgia() {  # cartella edizione
    local opzioni="edizione=$2 scala=$SCALA seme=$SEME"
    if [[ -f "$1/opzioni" && "$(cat "$1/opzioni")" == "$opzioni" ]]; then
        echo "Copia già forgiata in $1 ($opzioni): la riuso."
    else
        rm -rf "$1"
        echo "Forgio la copia del gioco in $1 ($opzioni)…"
        build/nativo/fucina/fucina --uscita "$1" --edizione "$2" --scala "$SCALA" --seme "$SEME"
        echo "$opzioni" > "$1/opzioni"
    fi
    # Un giro precedente interrotto a metà: la copia torna intatta.
    if [[ -f "$1/gioco/MARVOLEN_Data/_it_traduzione.json" || -d "$1/gioco/MARVOLEN_Data/_it_lavoro" ]]; then
        echo "La copia in $1 era rimasta toccata da un giro precedente: la riforgio."
        rm -f "$1/opzioni"
        forgia "$1" "$2"
    fi
}

forgia build/demo steam
forgia build/demo-altra epic

DATI_DIST="$PWD/build/dist-dati"
mkdir -p "$DATI_DIST/ui" "$DATI_DIST/screen e video"
# Il pacchetto si rifà solo quando le copie forgiate sono cambiate.
if [[ ! -f "$DATI_DIST/traduzione.json" || "$DATI_DIST/traduzione.json" -ot build/demo/opzioni \
      || "$DATI_DIST/traduzione.json" -ot build/demo-altra/opzioni \
      || "$(cat "$DATI_DIST/opzioni" 2>/dev/null)" != "scala=$SCALA seme=$SEME" ]]; then
    echo "confeziona: il pacchetto della traduzione per le due edizioni della copia $SCALA"
    build/nativo/installer/confeziona --catalogo build/demo/traduzione/catalogo \
        --scheda build/demo/traduzione/classificazione.tsv \
        --edizione steam "Steam" build/demo/gioco --edizione epic "Epic Games Store" build/demo-altra/gioco \
        --versione 1.0 --uscita "$DATI_DIST/traduzione.json" | tail -n 1
    echo "scala=$SCALA seme=$SEME" > "$DATI_DIST/opzioni"
else
    echo "Pacchetto della traduzione già confezionato per queste copie: lo riuso."
fi
# Un file uguale non si ricopia: il pacco (e il programma) si rifà solo se qualcosa cambia.
copia() { cmp -s "$1" "$2" || cp "$1" "$2"; }
copia installa_gui/dati/gui.json "$DATI_DIST/gui.json"
copia "build/nativo/gui_host/screen e video/header.jpg" "$DATI_DIST/screen e video/header.jpg"
if [[ -f gui_host/ui/index.html ]]; then
    copia gui_host/ui/index.html "$DATI_DIST/ui/index.html"
else
    echo "ATTENZIONE: gui_host/ui/index.html non c'è ancora: il programma porta una pagina segnaposto"
    printf '<!doctype html><meta charset="utf-8"><title>MARVOLEN</title><p>pagina segnaposto</p>\n' \
        > "$DATI_DIST/segnaposto.html"
    copia "$DATI_DIST/segnaposto.html" "$DATI_DIST/ui/index.html"
fi
