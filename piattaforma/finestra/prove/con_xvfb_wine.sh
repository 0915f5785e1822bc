#!/usr/bin/env bash
# con_xvfb_wine.sh COMANDO [ARGOMENTI...]
#
# Esegue COMANDO (di solito scripts/wine-esegui.sh PROGRAMMA.exe ...) con un display
# virtuale proprio e un prefisso di wine nuovo, solo suo: le finestre di wine restano
# legate al display con cui il prefisso le ha aperte la prima volta, quindi un prefisso
# condiviso con prove che girano senza display (o con un display già chiuso) non
# saprebbe aprirne. Alla fine ferma i processi di wine di quel prefisso (wineserver -k)
# e Xvfb (per pid), e toglie il prefisso: nulla resta dietro. Esce con lo stato di
# COMANDO.
#
# Per chi chiama: DISPLAY è il display, MARVOLEN_CARTELLA_PROVA una cartella di lavoro
# (tolta alla fine).
set -u

radice=$(mktemp -d "${TMPDIR:-/tmp}/marvolen-finestra.XXXXXX")
xvfb=""

fine() {
    local stato=$?
    trap - EXIT INT TERM
    if [ -d "$radice/wine" ]; then
        # Ferma ogni processo del prefisso e aspetta che il suo server sia uscito.
        WINEPREFIX="$radice/wine" wineserver -k >/dev/null 2>&1
        WINEPREFIX="$radice/wine" timeout 30 wineserver -w >/dev/null 2>&1
    fi
    if [ -n "$xvfb" ]; then
        kill "$xvfb" 2>/dev/null
        wait "$xvfb" 2>/dev/null
    fi
    rm -rf "$radice"
    exit "$stato"
}
trap fine EXIT
trap 'exit 130' INT TERM

# Xvfb sceglie da sé un display libero e lo scrive sul descrittore 3 quando è pronto.
Xvfb -displayfd 3 -screen 0 1920x1440x24 -nolisten tcp 3>"$radice/display" \
    >"$radice/xvfb.log" 2>&1 &
xvfb=$!
for _ in $(seq 1 100); do
    [ -s "$radice/display" ] && break
    if ! kill -0 "$xvfb" 2>/dev/null; then
        echo "Xvfb non parte:" >&2
        cat "$radice/xvfb.log" >&2
        exit 1
    fi
    sleep 0.1
done
if [ ! -s "$radice/display" ]; then
    echo "Xvfb non dice il suo display" >&2
    exit 1
fi

export DISPLAY=":$(tr -d '[:space:]' <"$radice/display")"
export WINEPREFIX="$radice/wine"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="winedbg.exe=d;mscoree=d;mshtml=d"
export MARVOLEN_CARTELLA_PROVA="$radice/lavoro"
mkdir -p "$MARVOLEN_CARTELLA_PROVA"

# Il server di wine del prefisso resta vivo per tutta la prova (-p) e il prefisso è pronto
# prima del primo comando. Senza, il server esce 3 s dopo l'ultimo processo: su una
# macchina carica il programma della prova partiva proprio mentre il server del comando
# precedente (reg add, winepath) si spegneva, e finiva dopo qualche secondo senza aver
# fatto nulla (nessuna uscita, nessun installer.log). Il primo avvio di un prefisso (wineboot)
# può prendere più di un minuto su due core occupati: si aspetta fino a 5 minuti.
mkdir -p "$WINEPREFIX"
wineserver -p
if ! timeout 300 wine cmd /c exit </dev/null >"$radice/wineboot.log" 2>&1; then
    echo "il prefisso di wine non si prepara:" >&2
    cat "$radice/wineboot.log" >&2
    exit 1
fi

"$@"
