#!/usr/bin/env bash
# Il lavoro principale sul gioco d'esempio: cresce con ogni capacità del progetto.
# Oggi: forgia la copia piena di MARVOLEN (in build/demo, riusata se è già stata
# forgiata con le stesse opzioni) e la fa ispezionare contenitore per contenitore.
set -euo pipefail
cd "$(dirname "$0")/.."
EDIZIONE="${EDIZIONE:-steam}"
SEME="${SEME:-1}"
cmake --preset nativo >/dev/null
cmake --build build/nativo -j2 --target fucina ispeziona applica_catalogo applica_precotte applica_testo_cotto | tail -n 1
echo
echo "MARVOLEN-ITA, dimostrazione"

DEMO=build/demo
OPZIONI="edizione=$EDIZIONE scala=piena seme=$SEME"
if [[ -f "$DEMO/opzioni" && "$(cat "$DEMO/opzioni")" == "$OPZIONI" ]]; then
    echo "Copia piena già forgiata in $DEMO ($OPZIONI): la riuso."
else
    rm -rf "$DEMO"
    echo "Forgio la copia piena del gioco in $DEMO ($OPZIONI)…"
    build/nativo/fucina/fucina --uscita "$DEMO" --edizione "$EDIZIONE" --scala piena --seme "$SEME"
    echo "$OPZIONI" > "$DEMO/opzioni"
fi

esito=0
for c in globalgamemanagers globalgamemanagers.assets sharedassets0.assets level0 resources.assets; do
    echo
    build/nativo/tools/ispeziona/ispeziona "$DEMO/gioco/MARVOLEN_Data/$c" --gioco "$DEMO/gioco" || esito=1
done
echo
echo "Ingressi della traduzione: $DEMO/traduzione/catalogo ($(ls "$DEMO/traduzione/catalogo" | wc -l) cataloghi), $DEMO/traduzione/classificazione.tsv ($(($(wc -l < "$DEMO/traduzione/classificazione.tsv") - 1)) righe)."

# La catena di ricostruzione, nell'ordine del motore, dentro una cartella di lavoro.
GIOCO="$DEMO/gioco"
DATI="$GIOCO/MARVOLEN_Data"
LAVORO="$DEMO/lavoro"
rm -rf "$LAVORO"
mkdir -p "$LAVORO"
echo
echo "== passo del catalogo su sharedassets0.assets"
build/nativo/tools/applica_catalogo/applica_catalogo "$GIOCO" "$DEMO/traduzione/catalogo" \
    "$LAVORO/sharedassets0.assets" || esito=1
for c in level0 resources.assets; do
    echo
    echo "== passo delle voci precotte su $c"
    build/nativo/tools/applica_precotte/applica_precotte "$DATI/$c" "$DEMO/traduzione/catalogo" \
        "$LAVORO/$c" "$GIOCO" || esito=1
done
echo
echo "== passo del testo cotto su resources.assets precotto (sul posto)"
cp "$LAVORO/resources.assets" "$LAVORO/resources.precotto.assets"
build/nativo/tools/applica_testo_cotto/applica_testo_cotto "$LAVORO/resources.assets" \
    "$DEMO/traduzione/classificazione.tsv" "$LAVORO/resources.assets" "$GIOCO" \
    --fratelli "$DATI" || esito=1
echo
echo "== controllo negativo del passo del testo cotto"
mkdir -p "$LAVORO/negativo"
cp "$LAVORO/resources.precotto.assets" "$LAVORO/negativo/resources.assets"
build/nativo/tools/applica_testo_cotto/applica_testo_cotto "$LAVORO/negativo/resources.assets" \
    "$DEMO/traduzione/classificazione.tsv" "$LAVORO/negativo/uscita.assets" "$GIOCO" \
    --fratelli "$DATI" --controllo-negativo || esito=1
echo
if [ "$esito" = 0 ]; then
    echo "Dimostrazione riuscita: la catena ha ricostruito i tre contenitori in $LAVORO."
else
    echo "Dimostrazione NON riuscita: vedi i FERMO qui sopra."
fi
echo "Non esistono ancora: il motore di installazione e la finestra."
exit $esito
