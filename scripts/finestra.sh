#!/usr/bin/env bash
# La finestra vera su Linux (GTK 3 e WebKitGTK 4.1) sul gioco d'esempio.
#
# Forgia una copia piccola del gioco in una cartella temporanea, la mette in una libreria
# di Steam di una casa finta (HOME e cartelle XDG private: nulla dell'utente viene letto
# o scritto) e apre gui_host di sviluppo con l'adattatore vero e il pacchetto d'esempio
# accanto all'eseguibile.
#
#   scripts/finestra.sh [opzioni]
#     --build DIR     la build nativa da usare (build/nativo)
#     --demo          i bottoni recitano e non toccano il gioco (gui_host --demo)
#     --automatico    guida la finestra dalla tastiera (xdotool) e controlla i risultati:
#                     con --demo un'installazione recitata; senza, un'installazione vera
#                     con la finestra chiusa mentre scrive, poi una disinstallazione, e le
#                     impronte degli originali tornate come prima
#     --xvfb          apre la finestra su un Xvfb suo (sempre quando DISPLAY è vuota)
#     --schermata F   salva una fotografia della finestra in F (con --automatico)
#     --senza-schermo senza DISPLAY né WAYLAND_DISPLAY: il programma deve dire sull'uscita
#                     standard che la finestra non si apre e che cosa installare su
#                     Linux (mai WebView2), aprire la pagina nel browser ($BROWSER, qui
#                     uno script che raccoglie l'indirizzo), scriverne l'indirizzo e, con
#                     Ctrl+C, finire con 0 dicendolo (anche con il testo "motore_linux"
#                     sostituito in gui.json, con e senza %s)
#     --prova         per CTest: se mancano Xvfb, xdotool o WebKitGTK finisce con 77
#                     (prova saltata) invece che con un errore
#
# Senza --automatico la finestra resta aperta finché una persona non la chiude.
# Ogni processo avviato qui (Xvfb, gui_host) si ferma alla fine per numero, anche se
# qualcosa va storto.
set -euo pipefail
RADICE="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="$RADICE/build/nativo"
DEMO=0
AUTOMATICO=0
XVFB=0
SCHERMATA=""
PROVA=0
SENZA_SCHERMO=0
while [[ $# -gt 0 ]]; do
    case "$1" in
        --build) BUILD="$(cd "$2" && pwd)"; shift 2 ;;
        --demo) DEMO=1; shift ;;
        --automatico) AUTOMATICO=1; shift ;;
        --xvfb) XVFB=1; shift ;;
        --schermata) SCHERMATA="$2"; shift 2 ;;
        --prova) PROVA=1; shift ;;
        --senza-schermo) SENZA_SCHERMO=1; shift ;;
        *) echo "finestra.sh: opzione sconosciuta: $1" >&2; exit 2 ;;
    esac
done
[[ -z "${DISPLAY:-}" && $SENZA_SCHERMO == 0 ]] && XVFB=1

manca() {  # testo
    if [[ $PROVA == 1 ]]; then
        echo "PROVA SALTATA: $1"
        exit 77
    fi
    echo "finestra.sh: $1" >&2
    exit 1
}
fallisci() {
    echo "FALLITA: $1" >&2
    exit 1
}

GUI_HOST="$BUILD/gui_host/gui_host"
GUI_JSON="$BUILD/gui_host/gui.json"
FUCINA="$BUILD/fucina/fucina"
for f in "$GUI_HOST" "$GUI_JSON" "$FUCINA" "$BUILD/gui_host/traduzione.json"; do
    [[ -e "$f" ]] || fallisci "manca $f (costruisci prima: cmake --build $BUILD)"
done

if [[ $SENZA_SCHERMO == 1 ]]; then
    LAVORO="$(mktemp -d "${TMPDIR:-/tmp}/finestra-XXXXXX")"
    trap 'rm -rf "$LAVORO"' EXIT
    export HOME="$LAVORO" SV_COLLATERALI="$LAVORO/registro"
    # Il browser riceve il file privato che inoltra all'indirizzo: ne tiene una copia.
    printf '#!/bin/sh\ncat "${1#file://}" > "%s/inoltro.html"\nprintf "%%s\\n" "$1" > "%s/indirizzo"\n' \
        "$LAVORO" "$LAVORO" > "$LAVORO/browser.sh"
    chmod +x "$LAVORO/browser.sh"
    avviso() {  # gui.json, prima riga attesa (inizio), descrizione
        local stato=0
        rm -f "$LAVORO/indirizzo"
        env -u DISPLAY -u WAYLAND_DISPLAY BROWSER="$LAVORO/browser.sh" "$GUI_HOST" --config "$1" \
            >"$LAVORO/uscita.txt" 2>"$LAVORO/errore.txt" &
        local pid=$!
        for _ in $(seq 100); do [[ -s "$LAVORO/indirizzo" ]] && break; sleep 0.1; done
        kill -INT "$pid" 2>/dev/null || true
        wait "$pid" || stato=$?
        echo "-- $3 (stato $stato):"
        cat "$LAVORO/uscita.txt"
        [[ -s "$LAVORO/indirizzo" ]] || fallisci "$3: il browser non ha ricevuto l'indirizzo"
        local indirizzo
        indirizzo=$(grep -oE 'http://127\.0\.0\.1:[0-9]+/\?k=[0-9a-f]{64}' "$LAVORO/uscita.txt" | head -n1 || true)
        [[ -n "$indirizzo" ]] || fallisci "$3: l'indirizzo non è sull'uscita"
        [[ "$(cat "$LAVORO/indirizzo")" == file://* ]] || fallisci "$3: il browser non ha ricevuto il file d'inoltro"
        grep -qF "url=$indirizzo\"" "$LAVORO/inoltro.html" || fallisci "$3: il file d'inoltro non porta all'indirizzo"
        [[ $stato == 0 ]] || fallisci "$3: stato d'uscita $stato invece di 0 ($(cat "$LAVORO/errore.txt"))"
        [[ "$(head -n1 "$LAVORO/uscita.txt")" == "$2"* ]] || fallisci "$3: la prima riga non comincia con «$2»"
        [[ "$(tail -n1 "$LAVORO/uscita.txt")" == "Interrotto con Ctrl+C"* ]] || fallisci "$3: non dice perché finisce"
        if grep -qi "webview2\|microsoft" "$LAVORO/uscita.txt"; then fallisci "$3: su Linux nomina WebView2"; fi
    }
    con_testo() {  # testo di motore_linux → il percorso di un gui.json che lo sostituisce
        python3 - "$GUI_JSON" "$1" "$LAVORO/gui-$2.json" <<'PY'
import json, os, sys
origine, testo, uscita = sys.argv[1:]
with open(origine, encoding="utf-8") as f:
    cfg = json.load(f)
cfg["installer"] = os.path.join(os.path.dirname(os.path.abspath(origine)), cfg["installer"])
cfg.setdefault("testi", {})["motore_linux"] = testo
with open(uscita, "w", encoding="utf-8") as f:
    json.dump(cfg, f, ensure_ascii=False)
PY
        echo "$LAVORO/gui-$2.json"
    }
    avviso "$GUI_JSON" "Non riesco ad aprire la finestra: " "testo predefinito"
    grep -q "NET Framework" "$LAVORO/uscita.txt" && fallisci "il testo nomina ancora .NET Framework"
    avviso "$(con_testo "Finestra rotta [%s]." con)" "Finestra rotta [non c'e' uno schermo" "testo sostituito con %s"
    avviso "$(con_testo "Finestra rotta." senza)" "Finestra rotta." "testo sostituito senza %s"
    [[ "$(head -n1 "$LAVORO/uscita.txt")" == "Finestra rotta." ]] || fallisci "il testo senza %s è cambiato"
    grep -q "sudo dnf install webkit2gtk4.1" "$LAVORO/uscita.txt" && fallisci "il testo sostituito non vale"
    echo "OK: senza schermo il programma spiega, apre la pagina nel browser e finisce con Ctrl+C"
    exit 0
fi

[[ $XVFB == 1 ]] && { command -v Xvfb >/dev/null || manca "manca Xvfb (pacchetto xvfb)"; }
if [[ $AUTOMATICO == 1 ]]; then
    command -v xdotool >/dev/null || manca "manca xdotool (pacchetto xdotool)"
    command -v python3 >/dev/null || manca "manca python3"
fi
# grep senza -q legge tutto: con pipefail, -q chiuderebbe il tubo prima della fine e
# ldconfig, morto di SIGPIPE, farebbe saltare la prova.
/sbin/ldconfig -p 2>/dev/null | grep "libwebkit2gtk-4.1.so.0 " >/dev/null ||
    manca "manca WebKitGTK 4.1 (pacchetto libwebkit2gtk-4.1-0)"

LAVORO="$(mktemp -d "${TMPDIR:-/tmp}/finestra-XXXXXX")"
PID_XVFB=""
PID_GUI=""
ferma() {
    [[ -n "$PID_GUI" ]] && kill "$PID_GUI" 2>/dev/null && wait "$PID_GUI" 2>/dev/null
    [[ -n "$PID_XVFB" ]] && kill "$PID_XVFB" 2>/dev/null && wait "$PID_XVFB" 2>/dev/null
    rm -rf "$LAVORO"
}
trap 'ferma || true' EXIT

if [[ $XVFB == 1 ]]; then
    # Xvfb sceglie da sé un numero di display libero e lo scrive sul descrittore dato.
    Xvfb -displayfd 1 -screen 0 1024x900x24 -nolisten tcp >"$LAVORO/display" 2>"$LAVORO/xvfb.log" &
    PID_XVFB=$!
    for _ in $(seq 100); do [[ -s "$LAVORO/display" ]] && break; sleep 0.1; done
    [[ -s "$LAVORO/display" ]] || fallisci "Xvfb non è partito: $(cat "$LAVORO/xvfb.log")"
    export DISPLAY=":$(head -n1 "$LAVORO/display")"
fi
unset WAYLAND_DISPLAY

# La casa finta, con la libreria di Steam dove la ricerca trova il gioco.
CASA="$LAVORO/casa"
export HOME="$CASA"
export XDG_CONFIG_HOME="$CASA/.config" XDG_DATA_HOME="$CASA/.local/share" XDG_CACHE_HOME="$CASA/.cache"
export XDG_RUNTIME_DIR="$LAVORO/run"
export SV_COLLATERALI="$LAVORO/registro"
export GSETTINGS_BACKEND=memory
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
STEAM="$XDG_DATA_HOME/Steam"
mkdir -p "$STEAM/steamapps/common"
printf '"libraryfolders"\n{\n\t"0"\n\t{\n\t\t"path"\t\t"%s"\n\t}\n}\n' "$STEAM" >"$STEAM/steamapps/libraryfolders.vdf"
"$FUCINA" --uscita "$LAVORO/copia" --scala piccola >/dev/null
mv "$LAVORO/copia/gioco" "$STEAM/steamapps/common/MARVOLEN"
DATI="$STEAM/steamapps/common/MARVOLEN/MARVOLEN_Data"
REGISTRO="$SV_COLLATERALI/installer.log"

impronte() {
    for c in sharedassets0.assets level0 resources.assets; do sha256sum "$DATI/$c" | cut -c1-64; done
}
conta() {  # espressione: le righe di installer.log che la soddisfano
    if [[ -f "$REGISTRO" ]]; then grep -c "$1" "$REGISTRO" || true; else echo 0; fi
}
sezioni() { conta '^====='; }
esiti() { conta '^ESITO '; }
aspetta() {  # secondi comando...: vero appena il comando riesce
    local limite=$(($(date +%s) + $1))
    shift
    while ! "$@"; do
        [[ $(date +%s) -ge $limite ]] && return 1
        sleep 0.2
    done
}
piu_di() { [[ $("$1") -gt $2 ]]; }

TITOLO="Traduzione italiana di MARVOLEN"
FINESTRA=""
avvia() {  # nome del file d'uscita
    local opzioni=(--config "$GUI_JSON")
    [[ $DEMO == 1 ]] && opzioni+=(--demo)
    "$GUI_HOST" "${opzioni[@]}" >"$LAVORO/$1" 2>&1 &
    PID_GUI=$!
    FINESTRA="$(timeout 60 xdotool search --sync --onlyvisible --name "$TITOLO" | head -n1)" ||
        fallisci "la finestra «$TITOLO» non è comparsa: $(cat "$LAVORO/$1")"
    xdotool windowfocus "$FINESTRA" 2>/dev/null || true
}
# Chiude la finestra come il suo bottone di chiusura e dà lo stato d'uscita di gui_host.
chiudi() {
    python3 "$RADICE/scripts/chiudi_finestra.py" "$FINESTRA" || fallisci "non riesco a chiudere la finestra"
    local stato=0
    wait "$PID_GUI" || stato=$?
    PID_GUI=""
    return $stato
}
# Preme Invio finché la pagina, pronta, non avvia l'azione che ha messo a fuoco: una
# sezione nuova in installer.log. Prima che lo stato sia disegnato Invio non fa nulla.
premi_invio_finche_parte() {
    local prima
    prima=$(sezioni)
    for _ in $(seq 60); do
        xdotool key --clearmodifiers Return
        aspetta 1 piu_di sezioni "$prima" && return 0
    done
    fallisci "Invio non ha avviato nessuna azione (la pagina non ha messo a fuoco il bottone?)"
}
fotografa() {
    [[ -n "$SCHERMATA" ]] || return 0
    mkdir -p "$(dirname "$SCHERMATA")"
    import -window "$FINESTRA" "$SCHERMATA" && echo "Fotografia della finestra: $SCHERMATA"
}

if [[ $AUTOMATICO == 0 ]]; then
    echo "La copia del gioco: $DATI"
    echo "installer.log: $REGISTRO"
    opzioni=(--config "$GUI_JSON")
    [[ $DEMO == 1 ]] && opzioni+=(--demo)
    "$GUI_HOST" "${opzioni[@]}" &
    PID_GUI=$!
    wait "$PID_GUI" || true
    PID_GUI=""
    exit 0
fi

PRIMA="$(impronte)"
if [[ $DEMO == 1 ]]; then
    echo "== finestra, demo: installazione recitata dalla tastiera"
    avvia uscita.txt
    premi_invio_finche_parte
    aspetta 60 piu_di esiti 0 || fallisci "nessuna riga ESITO in installer.log"
    sleep 1
    fotografa
    chiudi || fallisci "gui_host è finito con $? dopo la chiusura"
    cat "$REGISTRO"
    grep -q '^ESITO {"ok": true' "$REGISTRO" || fallisci "l'esito non è ok"
    for riga in "Cerco il gioco… trovato." "Scrivo i file tradotti…" "(demo: nessun file è stato toccato)"; do
        grep -qF "$riga" "$REGISTRO" || fallisci "manca la riga «$riga» in installer.log"
    done
    [[ "$(impronte)" == "$PRIMA" ]] || fallisci "la demo ha toccato il gioco"
    [[ ! -e "$DATI/_it_traduzione.json" ]] || fallisci "la demo ha scritto il marcatore"
    echo "OK: la finestra ha recitato l'installazione (ponte, tastiera, registro)"
    exit 0
fi

echo "== finestra: installa dalla tastiera e chiude la finestra mentre scrive"
avvia uscita-installa.txt
premi_invio_finche_parte
# Chiusa subito: il programma deve finire solo dopo l'azione, con l'esito nel registro.
chiusa_durante=$([[ $(esiti) == 0 ]] && echo sì || echo no)
chiudi || fallisci "gui_host è finito con $? dopo la chiusura"
echo "chiusa mentre l'azione scriveva: $chiusa_durante"
[[ $(esiti) == 1 ]] || fallisci "dopo la chiusura manca la riga ESITO dell'installazione"
grep -q '^ESITO {"ok": true' "$REGISTRO" || { cat "$REGISTRO"; fallisci "l'installazione non è riuscita"; }
[[ -f "$DATI/_it_traduzione.json" ]] || fallisci "manca il marcatore dopo l'installazione"
TRADOTTI="$(impronte)"
[[ "$TRADOTTI" != "$PRIMA" ]] || fallisci "l'installazione non ha cambiato i contenitori"

echo "== finestra: disinstalla dalla tastiera"
avvia uscita-disinstalla.txt
# Con la traduzione installata la pagina mette a fuoco «Reinstalla»; il bottone dopo è
# «Togli la traduzione». Il tempo di chiedere lo stato e disegnarlo, poi Tab e Invio.
sleep "${FINESTRA_ATTESA:-5}"
prima=$(sezioni)
xdotool key --clearmodifiers Tab
xdotool key --clearmodifiers Return
aspetta 15 piu_di sezioni "$prima" || fallisci "Tab e Invio non hanno avviato la disinstallazione"
aspetta 120 piu_di esiti 1 || fallisci "la disinstallazione non è finita"
sleep 1
fotografa
chiudi || fallisci "gui_host è finito con $? dopo la chiusura"
tail -n 12 "$REGISTRO"
tail -n 1 "$REGISTRO" | grep -q '^ESITO {"ok": true' || fallisci "la disinstallazione non è riuscita"
grep -q 'disinstalla' <(grep '^=====' "$REGISTRO" | tail -n 1) || fallisci "l'ultima azione non è una disinstallazione"
[[ "$(impronte)" == "$PRIMA" ]] || fallisci "le impronte degli originali non sono tornate"
[[ ! -e "$DATI/_it_traduzione.json" ]] || fallisci "il marcatore è rimasto"
echo "Impronte prima e dopo:"
paste <(echo "$PRIMA" | cut -c1-12) <(echo "$TRADOTTI" | cut -c1-12) <(impronte | cut -c1-12)
echo "OK: installata e disinstallata dalla finestra; gli originali sono tornati"
