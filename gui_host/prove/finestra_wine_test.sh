#!/usr/bin/env bash
# finestra_wine_test.sh si|no|browser WINE_ESEGUI GUI_HOST.exe GUI.JSON
#
# La strada della finestra del gui_host per Windows, sotto wine, dove il runtime WebView2
# non c'è. Gira dentro piattaforma/finestra/prove/con_xvfb_wine.sh (un display e un
# prefisso di wine suoi). Il programma deve: scrivere sull'uscita standard il testo
# webview2_manca e l'indirizzo da cui si scarica il runtime, mostrare la casella
# d'avviso, e finire con lo stato 1. La prova risponde dalla tastiera (xdotool) alla
# casella trovata per il suo titolo (titolo_avviso). Con "no" nulla si apre; con "si"
# l'indirizzo va al browser: il browser di wine (HKCU\Software\Wine\WineBrowser,
# "Browsers") è qui un piccolo copione che scrive in un file l'indirizzo ricevuto.
# Così dove la build non ha la pagina nel browser. Dove l'ha (modo "browser"), al posto
# della casella il programma dice perché e dove si scarica il runtime, e apre la pagina
# nel browser: il copione legge l'indirizzo dal file di inoltro e carica la pagina (curl);
# venuta e poi mancata, il programma finisce con 0.
# Sotto wine il programma andrebbe nel browser comunque: MARVOLEN_FINESTRA_SOTTO_WINE=1 gli
# fa prendere la strada della finestra, che qui si prova.
set -u
export MARVOLEN_FINESTRA_SOTTO_WINE=1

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
    browser) tasto="" ;;
    *) echo "uso: $0 si|no|browser WINE_ESEGUI GUI_HOST GUI_JSON" >&2; exit 2 ;;
esac

if [ "$risposta" = browser ]; then
    command -v curl >/dev/null || { echo "manca curl: salto"; exit 77; }
    cat >"$lavoro/browser.sh" <<FINE
#!/bin/sh
printf '%s\n' "\$@" >>"$lavoro/browser.txt"
file=\$(printf '%s' "\$1" | sed 's|^file://||')
indirizzo=\$(grep -o 'http://127\.0\.0\.1:[0-9]*/?k=[0-9a-f]*' "\$file" | head -n 1)
curl -s -o "$lavoro/pagina.html" "\$indirizzo"
FINE
    chmod +x "$lavoro/browser.sh"
    "$esegui" reg add 'HKCU\Software\Wine\WineBrowser' /v Browsers /d "$lavoro/browser.sh" /f \
        >/dev/null 2>&1 || fallisci "non riesco a scegliere il browser di wine"
    SV_COLLATERALI="$lavoro/registro" "$esegui" "$programma" --config "$config" \
        >"$lavoro/uscita.txt" 2>"$lavoro/errore.txt" &
    pid=$!
    for _ in $(seq 1 1800); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$pid" 2>/dev/null && fallisci "il programma non finisce dopo la pagina"
    wait "$pid"
    stato=$?
    pid=""
    [ "$stato" = 0 ] || fallisci "stato $stato invece di 0"
    xdotool search --name "$TITOLO" >/dev/null 2>&1 && fallisci "è comparsa la casella"
    grep -qF "manca il «Runtime WebView2» di Microsoft" "$lavoro/uscita.txt" ||
        fallisci "manca il perché sull'uscita"
    grep -qF "$INDIRIZZO" "$lavoro/uscita.txt" || fallisci "manca l'indirizzo del runtime sull'uscita"
    grep -q "marvolen-segreto" "$lavoro/pagina.html" 2>/dev/null ||
        fallisci "la pagina non è arrivata al browser"
    grep -q "k=" "$lavoro/browser.txt" && fallisci "il gettone è fra gli argomenti del browser"
    echo "ok: senza runtime la pagina nel browser, stato 0"
    exit 0
fi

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
