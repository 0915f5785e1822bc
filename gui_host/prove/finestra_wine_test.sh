#!/usr/bin/env bash
# finestra_wine_test.sh si|no WINE_ESEGUI GUI_HOST.exe GUI.JSON
#
# La strada della finestra del gui_host per Windows, sotto wine, dove il runtime WebView2
# non c'è. Gira dentro piattaforma/finestra/prove/con_xvfb_wine.sh (un display e un
# prefisso di wine suoi). Il programma deve: scrivere sull'uscita standard il testo
# webview2_manca e l'indirizzo da cui si scarica il runtime, mostrare la casella
# d'avviso, e finire con lo stato 1. La prova risponde dalla tastiera (xdotool) alla
# casella trovata per il suo titolo (titolo_avviso). Con "no" nulla si apre; con "si"
# l'indirizzo va al browser: il browser di wine (HKCU\Software\Wine\WineBrowser,
# "Browsers") è qui un piccolo copione che scrive in un file l'indirizzo ricevuto.
set -u

risposta=$1
esegui=$2
programma=$3
config=$4
lavoro=${MARVOLEN_CARTELLA_PROVA:?serve con_xvfb_wine.sh}

TESTO="Manca il «Runtime WebView2» di Microsoft"
INDIRIZZO="https://go.microsoft.com/fwlink/p/?LinkId=2124703"
TITOLO="manca un componente"

fallisci() {
    echo "FALLITA: $*" >&2
    for f in uscita.txt errore.txt browser.txt; do
        [ -f "$lavoro/$f" ] && { echo "--- $f" >&2; cat "$lavoro/$f" >&2; }
    done
    [ -n "${pid:-}" ] && kill "$pid" 2>/dev/null
    exit 1
}

case $risposta in
    si) tasto=y ;;
    no) tasto=n ;;
    *) echo "uso: $0 si|no WINE_ESEGUI GUI_HOST GUI_JSON" >&2; exit 2 ;;
esac

# Il "browser": registra l'indirizzo che riceve.
cat >"$lavoro/browser.sh" <<EOF
#!/bin/sh
printf '%s\n' "\$@" >>"$lavoro/browser.txt"
EOF
chmod +x "$lavoro/browser.sh"
"$esegui" reg add 'HKCU\Software\Wine\WineBrowser' /v Browsers /d "$lavoro/browser.sh" /f \
    >/dev/null 2>&1 || fallisci "non riesco a scegliere il browser di wine"

SV_COLLATERALI="$lavoro/registro" "$esegui" "$programma" --config "$config" \
    >"$lavoro/uscita.txt" 2>"$lavoro/errore.txt" &
pid=$!

# La casella, trovata per il suo titolo (al più 90 s: il primo avvio di un prefisso nuovo
# è lento).
casella=""
for _ in $(seq 1 900); do
    casella=$(xdotool search --name "$TITOLO" 2>/dev/null | head -n 1)
    [ -n "$casella" ] && break
    kill -0 "$pid" 2>/dev/null || fallisci "il programma è finito senza mostrare la casella"
    sleep 0.1
done
[ -n "$casella" ] || fallisci "la casella d'avviso non compare"

# Il testo e l'indirizzo sono già sull'uscita standard, prima della casella.
grep -qF "$TESTO" "$lavoro/uscita.txt" || fallisci "manca il testo webview2_manca sull'uscita"
grep -qxF "$INDIRIZZO" "$lavoro/uscita.txt" || fallisci "manca l'indirizzo sull'uscita"

sleep 0.5
xdotool windowfocus --sync "$casella" || fallisci "non riesco a dare il fuoco alla casella"
xdotool key "$tasto"

# Il programma finisce da sé (al più 60 s), con lo stato 1.
for _ in $(seq 1 600); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$pid" 2>/dev/null && fallisci "il programma non finisce dopo la risposta"
wait "$pid"
stato=$?
pid=""
[ "$stato" = 1 ] || fallisci "stato $stato invece di 1"

if [ "$risposta" = si ]; then
    # La consegna al browser passa per winebrowser, che gira a parte: si aspetta.
    for _ in $(seq 1 300); do
        [ -s "$lavoro/browser.txt" ] && break
        sleep 0.1
    done
    grep -qxF "$INDIRIZZO" "$lavoro/browser.txt" 2>/dev/null ||
        fallisci "l'indirizzo non è arrivato al browser"
else
    # Lo stesso tempo che basta al "sì": nulla deve arrivare al browser.
    sleep 3
    [ -e "$lavoro/browser.txt" ] && fallisci "con «No» qualcosa è stato aperto"
fi
echo "ok: risposta $risposta, stato $stato"
exit 0
