#!/bin/sh
# Il disco che si riempie mentre l'installatore scrive: un altro programma
# (riempitore.py) guarda la cartella dei dati e la cartella di lavoro e, al nome nuovo
# numero N, riempie il tmpfs lasciando liberi L KiB. N va da 1 a tutti i nomi che
# un'installazione (o una disinstallazione) crea: ogni momento della scrittura. Ogni
# esecuzione o riesce, o dice il testo italiano dello spazio (mai le parole del sistema,
# mai "controlla che non sia aperto"; il testo del sistema solo nella riga del dettaglio
# per il registro), con il gioco com'era e niente di nostro rimasto;
# liberato lo spazio, la prossima esecuzione riesce.
#
#   disco_pieno_durante.sh INSTALLER CARTELLA_DEL_GIOCO_FORGIATO [--completo]
#
# In `make test` L è 0 per ogni N, e 256 per un N su tre; con --completo ogni N con L
# in 0, 64, 256 e 1024. Serve root (mount); esce con 77 (saltata) quando non si può
# montare.
set -u
INSTALLER=$1
ORIGINE=$2
COMPLETO=0
[ "${3:-}" = --completo ] && COMPLETO=1
QUI=$(cd "$(dirname "$0")" && pwd)
[ -d "$ORIGINE/MARVOLEN_Data" ] || { echo "manca il gioco forgiato $ORIGINE"; exit 77; }
command -v python3 >/dev/null || { echo "saltata: manca python3"; exit 77; }
T=$(mktemp -d /tmp/disco_pieno_durante.XXXXXX)
M="$T/disco"
mkdir "$M"
RIEMPITORE=""
trap '[ -n "$RIEMPITORE" ] && kill "$RIEMPITORE" 2>/dev/null; umount "$M" 2>/dev/null; rm -rf "$T"' EXIT
if ! mount -t tmpfs -o size=1M tmpfs "$M" 2>/dev/null; then
    echo "saltata: non posso montare un tmpfs qui (serve root, o un contenitore che lo permetta)"
    exit 77
fi
umount "$M"

GIOCO_KB=$(du -sk "$ORIGINE" | cut -f1)
# Abbastanza perché il controllo prima di scrivere passi sempre: lo spazio manca solo dopo.
DISCO_KB=$((GIOCO_KB * 4 + 8192))
DATI="$M/gioco/MARVOLEN_Data"
ORIGINALI=$(cd "$ORIGINE/MARVOLEN_Data" && sha256sum sharedassets0.assets level0 resources.assets)
errori=0
fallisce() { echo "ERRORE: $*"; errori=$((errori + 1)); }

intatto() {
    nostri=$(cd "$DATI" && ls -A | grep -E '^_it_|\.en\.bak$|\.tmp$|\.it\.prima$' || true)
    [ -z "$nostri" ] || fallisce "$1: restano file nostri: $nostri"
    [ "$(cd "$DATI" && sha256sum sharedassets0.assets level0 resources.assets)" = "$ORIGINALI" ] ||
        fallisce "$1: i contenitori non sono gli originali"
}
# Tradotto e nient'altro: il marcatore, le tre copie, e nessun avanzo.
tradotto() {
    [ -f "$DATI/_it_traduzione.json" ] || fallisce "$1: manca il marcatore"
    for c in sharedassets0.assets level0 resources.assets; do
        [ -f "$DATI/$c.en.bak" ] || fallisce "$1: manca $c.en.bak"
    done
    avanzi=$(cd "$DATI" && ls -A | grep -E '^_it_(lavoro|blocco|giornale|sonda)|\.tmp$|\.it\.prima$' || true)
    [ -z "$avanzi" ] || fallisce "$1: restano avanzi: $avanzi"
    # Le copie sono gli originali: la disinstallazione li potrà rimettere.
    [ "$(cd "$DATI" && for c in sharedassets0.assets level0 resources.assets; do
        sha256sum "$c.en.bak" | sed "s/\.en\.bak$//"; done)" = "$ORIGINALI" ] ||
        fallisce "$1: le copie non sono gli originali"
}
# Il verdetto: "prima" (il controllo dello spazio prima di scrivere), "durante" (il disco
# pieno a metà scrittura) o niente, e il testo grezzo mai.
classifica() {
    if grep -q "^VERDETTO: .* NON riuscita - .*servono circa [0-9]* MB liberi sul disco di" "$1"; then
        echo prima
    elif grep -q "^VERDETTO: .* NON riuscita - .*\(si e' riempito mentre scrivevo\|non c'e' piu' spazio sul disco\)" "$1"; then
        echo durante
    else
        echo altro
    fi
}
# Il testo del sistema sta solo nella riga del dettaglio per il registro, che lo dice.
grezzo() {
    ! grep -v "^(dettaglio del sistema, per il registro) " "$1" |
        grep -qi "No space left\|controlla che non sia aperto\|errore imprevisto" ||
        fallisce "$2: testo grezzo o consiglio sbagliato: $(grep -i 'space\|aperto\|imprevisto' "$1")"
}

# Avvia il riempitore (al nome nuovo $1, lasciando $2 KiB) e aspetta che guardi.
riempitore() {
    rm -f "$T/pronto"
    python3 "$QUI/riempitore.py" "$M" "$DATI" "$1" "$2" "$T/pronto" >"$T/riempitore" 2>&1 &
    RIEMPITORE=$!
    i=0
    while [ ! -f "$T/pronto" ] && [ $i -lt 500 ]; do sleep 0.01; i=$((i + 1)); done
    [ -f "$T/pronto" ] || fallisce "il riempitore non parte: $(cat "$T/riempitore")"
}
ferma_riempitore() {
    kill "$RIEMPITORE" 2>/dev/null
    wait "$RIEMPITORE" 2>/dev/null
    RIEMPITORE=""
}

# Quanti nomi nuovi crea un'azione ($@ dopo --gioco): il riempitore che conta soltanto.
conta() {
    riempitore 0 0
    "$INSTALLER" --gioco "$M/gioco" "$@" >"$T/uscita" 2>&1 || fallisce "conta $*: $(grep VERDETTO "$T/uscita")"
    ferma_riempitore
    sed -n 's/^contati //p' "$T/riempitore"
}

liberi() {
    if [ $COMPLETO = 1 ]; then echo 0 64 256 1024
    elif [ $(($1 % 3)) = 0 ]; then echo 0 256
    else echo 0
    fi
}

mount -t tmpfs -o size=${DISCO_KB}k tmpfs "$M"
cp -R "$ORIGINE" "$M/gioco"
NOMI_INSTALLA=$(conta)
NOMI_DISINSTALLA=$(conta --disinstalla)
umount "$M"
[ "${NOMI_INSTALLA:-0}" -gt 0 ] && [ "${NOMI_DISINSTALLA:-0}" -gt 0 ] ||
    { echo "ERRORE: il riempitore non vede i nomi nuovi"; exit 1; }

# Installazione: il gioco intatto.
riuscite=0; durante=0; prima=0; n=1
while [ $n -le "$NOMI_INSTALLA" ]; do
    for l in $(liberi $n); do
        caso="installa, pieno al nome $n lasciando ${l}k"
        mount -t tmpfs -o size=${DISCO_KB}k tmpfs "$M"
        cp -R "$ORIGINE" "$M/gioco"
        riempitore $n $l
        "$INSTALLER" --gioco "$M/gioco" >"$T/uscita" 2>&1
        stato=$?
        ferma_riempitore
        if [ $stato = 0 ]; then
            riuscite=$((riuscite + 1)); tradotto "$caso"
        else
            case $(classifica "$T/uscita") in
                prima) prima=$((prima + 1)) ;;
                durante) durante=$((durante + 1)) ;;
                *) fallisce "$caso: non dice il testo dello spazio: $(grep VERDETTO "$T/uscita")" ;;
            esac
            grezzo "$T/uscita" "$caso"
            intatto "$caso"
            rm -f "$M/riempitivo"
            "$INSTALLER" --gioco "$M/gioco" >"$T/uscita" 2>&1 ||
                fallisce "$caso: dopo aver liberato spazio: $(grep VERDETTO "$T/uscita")"
            tradotto "$caso, poi"
        fi
        umount "$M"
    done
    n=$((n + 1))
done
echo "installazione ($NOMI_INSTALLA nomi nuovi): $((riuscite + durante + prima)) esecuzioni, $riuscite riuscite, $durante fermate dal disco pieno durante la scrittura, $prima prima di scrivere"

# Disinstallazione: il gioco tradotto com'era.
riuscite=0; durante=0; prima=0; n=1
while [ $n -le "$NOMI_DISINSTALLA" ]; do
    for l in $(liberi $n); do
        caso="disinstalla, pieno al nome $n lasciando ${l}k"
        mount -t tmpfs -o size=${DISCO_KB}k tmpfs "$M"
        cp -R "$ORIGINE" "$M/gioco"
        "$INSTALLER" --gioco "$M/gioco" >"$T/uscita" 2>&1 || fallisce "$caso: l'installazione di partenza"
        riempitore $n $l
        "$INSTALLER" --gioco "$M/gioco" --disinstalla >"$T/uscita" 2>&1
        stato=$?
        ferma_riempitore
        if [ $stato = 0 ]; then
            riuscite=$((riuscite + 1)); intatto "$caso"
        else
            case $(classifica "$T/uscita") in
                prima) prima=$((prima + 1)) ;;
                durante) durante=$((durante + 1)) ;;
                *) fallisce "$caso: non dice il testo dello spazio: $(grep VERDETTO "$T/uscita")" ;;
            esac
            grezzo "$T/uscita" "$caso"
            tradotto "$caso"
            rm -f "$M/riempitivo"
            "$INSTALLER" --gioco "$M/gioco" --disinstalla >"$T/uscita" 2>&1 ||
                fallisce "$caso: dopo aver liberato spazio: $(grep VERDETTO "$T/uscita")"
            intatto "$caso, poi"
        fi
        umount "$M"
    done
    n=$((n + 1))
done
echo "disinstallazione ($NOMI_DISINSTALLA nomi nuovi): $((riuscite + durante + prima)) esecuzioni, $riuscite riuscite, $durante fermate dal disco pieno durante la scrittura, $prima prima di scrivere"
[ $errori = 0 ] || { echo "$errori errori"; exit 1; }
echo "disco pieno durante la scrittura: nessun gioco rovinato, ogni rifiuto con il testo dello spazio"
