#!/usr/bin/env bash
# Il lavoro principale con il programma impacchettato, come lo riceve chi gioca: forgia
# la copia piena di MARVOLEN (le due edizioni, in build/demo e build/demo-altra, riusate
# se già forgiate con le stesse opzioni), ne confeziona il pacchetto, costruisce
# dist/marvolen-ita con i dati dentro (make dist, solo Linux), mette la copia di Steam in
# una libreria di Steam di una casa finta, e poi: il programma la trova da solo
# (--selftest), la installa (--esegui installa), mostra lo stato della copia, la
# disinstalla (--esegui disinstalla) e prova che gli originali sono tornati (impronte
# affiancate). Alla fine dice quanto è durato.
set -euo pipefail
cd "$(dirname "$0")/.."
INIZIO=$(date +%s.%N)
SCALA="${SCALA:-piena}"  # piccola per una prova veloce
export SCALA
echo "MARVOLEN-ITA, dimostrazione con il programma impacchettato"
echo
echo "== preparo: la copia forgiata, il pacchetto della traduzione e dist/marvolen-ita"
bash scripts/dist.sh --solo-linux
PRONTO=$(date +%s.%N)

GIOCO=build/demo/gioco
CASA="$PWD/build/demo-casa"
LIBRERIA="$CASA/.local/share/Steam/steamapps/common"
NELLA_LIBRERIA="$LIBRERIA/MARVOLEN"
DATI="$NELLA_LIBRERIA/MARVOLEN_Data"
rm -rf "$CASA"
mkdir -p "$LIBRERIA"
# La copia sta nella libreria finta per la durata della dimostrazione, poi torna al suo posto.
mv "$GIOCO" "$NELLA_LIBRERIA"
trap 'mv "$NELLA_LIBRERIA" "$GIOCO"' EXIT
programma() {  # argomenti...: il programma nella casa finta, il registro in build/demo-casa
    env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_STATE_HOME -u SV_COLLATERALI -u LOCALAPPDATA HOME="$CASA" \
        dist/marvolen-ita "$@"
}
impronte() {  # suffisso
    for c in sharedassets0.assets level0 resources.assets; do
        if [[ -f "$DATI/$c$1" ]]; then sha256sum "$DATI/$c$1" | cut -c1-64; else echo "-"; fi
    done
}
mapfile -t PRIMA < <(impronte "")

esito=0
echo
echo "== dist/marvolen-ita --selftest (trova il gioco nella libreria di Steam della casa finta)"
programma --selftest || esito=1
echo
echo "== dist/marvolen-ita --esegui installa"
programma --esegui installa | grep -v '^   ' || esito=1
echo
echo "== la copia dopo l'installazione"
mapfile -t TRADOTTI < <(impronte "")
mapfile -t COPIE < <(impronte ".en.bak")
i=0
for c in sharedassets0.assets level0 resources.assets; do
    printf '  %-22s ora %s  copia di sicurezza %s\n' "$c" "${TRADOTTI[$i]:0:12}" "${COPIE[$i]:0:12}"
    [[ "${COPIE[$i]}" == "${PRIMA[$i]}" && "${TRADOTTI[$i]}" != "${PRIMA[$i]}" ]] || esito=1
    i=$((i + 1))
done
if [[ -f "$DATI/_it_traduzione.json" ]]; then
    echo "  marcatore $DATI/_it_traduzione.json:"
    sed 's/^/    /' "$DATI/_it_traduzione.json"; echo
else
    echo "  manca il marcatore"; esito=1
fi
echo
echo "== dist/marvolen-ita --esegui disinstalla"
programma --esegui disinstalla || esito=1
mapfile -t DOPO < <(impronte "")
echo
echo "== gli originali sono tornati?"
printf '  %-22s %-64s %s\n' contenitore "prima dell'installazione" "dopo la disinstallazione"
i=0
for c in sharedassets0.assets level0 resources.assets; do
    segno="uguale"
    [[ "${PRIMA[$i]}" == "${DOPO[$i]}" ]] || { segno="DIVERSO"; esito=1; }
    printf '  %-22s %s %s  %s\n' "$c" "${PRIMA[$i]}" "${DOPO[$i]}" "$segno"
    i=$((i + 1))
done
rimasti=$(ls -A "$DATI" | grep -E '\.en\.bak$|\.it\.tmp$|\.it\.prima$|\.en\.tmp$|^_it_' || true)
if [[ -n "$rimasti" ]]; then
    echo "  rimasti nella cartella dei dati: $rimasti"
    esito=1
fi
echo "  registro delle azioni: $CASA/.local/state/scrivolante/marvolen/installer.log"
FINE=$(date +%s.%N)
DURATA=$(awk "BEGIN { printf \"%.1f s (preparazione %.1f s, lavoro del programma %.1f s)\", $FINE - $INIZIO, $PRONTO - $INIZIO, $FINE - $PRONTO }")
echo
if [ "$esito" = 0 ]; then
    echo "Dimostrazione riuscita in $DURATA: trovata, installata, verificata e tolta; gli originali sono tornati byte per byte."
else
    echo "Dimostrazione NON riuscita ($DURATA): vedi qui sopra."
fi
exit $esito
