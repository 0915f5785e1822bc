#!/usr/bin/env bash
# Il lavoro principale sul gioco d'esempio: forgia la copia piena di MARVOLEN (le due
# edizioni, in build/demo e build/demo-altra, riusate se già forgiate con le stesse
# opzioni), ne confeziona il pacchetto con confeziona (impronte `patch` della
# ricostruzione vera), lo mette accanto a una copia del programma installer, e poi:
# verifica soltanto, installa, mostra lo stato della copia, disinstalla e prova che gli
# originali sono tornati (impronte affiancate).
set -euo pipefail
cd "$(dirname "$0")/.."
EDIZIONE="${EDIZIONE:-steam}"
SEME="${SEME:-1}"
SCALA="${SCALA:-piena}"  # piccola per una prova veloce
case "$EDIZIONE" in
    steam) ALTRA=epic; NOME="Steam"; NOME_ALTRA="Epic Games Store" ;;
    epic) ALTRA=steam; NOME="Epic Games Store"; NOME_ALTRA="Steam" ;;
    *) echo "EDIZIONE deve essere steam o epic" >&2; exit 2 ;;
esac
cmake --preset nativo >/dev/null
cmake --build build/nativo -j2 --target fucina installer_programma confeziona | tail -n 1
echo
echo "MARVOLEN-ITA, dimostrazione"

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
}
DEMO=build/demo
ALTRO=build/demo-altra
forgia "$DEMO" "$EDIZIONE"
forgia "$ALTRO" "$ALTRA"
GIOCO="$DEMO/gioco"
DATI="$GIOCO/MARVOLEN_Data"
# Un giro precedente interrotto: la copia torna intatta prima di cominciare.
if [[ -f "$DATI/_it_traduzione.json" || -d "$DATI/_it_lavoro" ]]; then
    rm -f "$DEMO/opzioni"
    echo "La copia in $DEMO era rimasta toccata da un giro precedente: la riforgio."
    forgia "$DEMO" "$EDIZIONE"
fi

PROGRAMMA="$DEMO/programma"
mkdir -p "$PROGRAMMA"
cp build/nativo/installer/installer "$PROGRAMMA/installer"
echo
echo "== confeziona: il pacchetto della traduzione per le due edizioni"
build/nativo/installer/confeziona --catalogo "$DEMO/traduzione/catalogo" \
    --scheda "$DEMO/traduzione/classificazione.tsv" \
    --edizione "$EDIZIONE" "$NOME" "$GIOCO" --edizione "$ALTRA" "$NOME_ALTRA" "$ALTRO/gioco" \
    --versione demo --uscita "$PROGRAMMA/traduzione.json"

impronte() {  # suffisso
    for c in sharedassets0.assets level0 resources.assets; do
        if [[ -f "$DATI/$c$1" ]]; then sha256sum "$DATI/$c$1" | cut -c1-64; else echo "-"; fi
    done
}
mapfile -t PRIMA < <(impronte "")

esito=0
echo
echo "== installer --verifica (non scrive niente)"
"$PROGRAMMA/installer" --verifica --gioco "$GIOCO" | grep -v '^   ' || esito=1
echo
echo "== installer (installa)"
"$PROGRAMMA/installer" --gioco "$GIOCO" | grep -v '^   ' || esito=1
echo
echo "== la copia dopo l'installazione"
mapfile -t TRADOTTI < <(impronte "")
mapfile -t COPIE < <(impronte ".en.bak")
i=0
for c in sharedassets0.assets level0 resources.assets; do
    printf '  %-22s ora %s  copia di sicurezza %s\n' "$c" "${TRADOTTI[$i]:0:12}" "${COPIE[$i]:0:12}"
    i=$((i + 1))
done
echo "  marcatore $DATI/_it_traduzione.json:"
sed 's/^/    /' "$DATI/_it_traduzione.json"; echo
echo
echo "== installer --disinstalla"
"$PROGRAMMA/installer" --disinstalla --gioco "$GIOCO" || esito=1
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
echo
if [ "$esito" = 0 ]; then
    echo "Dimostrazione riuscita: installata, verificata e tolta; gli originali sono tornati byte per byte."
else
    echo "Dimostrazione NON riuscita: vedi qui sopra."
fi
exit $esito
