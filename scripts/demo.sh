#!/usr/bin/env bash
# Il lavoro principale sul gioco d'esempio: cresce con ogni capacità del progetto.
# Oggi: forgia la copia piena di MARVOLEN (in build/demo, riusata se è già stata
# forgiata con le stesse opzioni) e la fa ispezionare contenitore per contenitore.
set -euo pipefail
cd "$(dirname "$0")/.."
EDIZIONE="${EDIZIONE:-steam}"
SEME="${SEME:-1}"
cmake --preset nativo >/dev/null
cmake --build build/nativo -j2 --target fucina ispeziona | tail -n 1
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
exit $esito
