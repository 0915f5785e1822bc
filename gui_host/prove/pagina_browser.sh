#!/usr/bin/env bash
# La pagina nel browser da capo a fondo, come la riceve chi ha una Steam Deck: il programma
# impacchettato per Linux vero, con WebKitGTK nascosta (in uno spazio dei montaggi privato
# un file vuoto prende il posto della libreria: dlopen fallisce davvero), una casa finta con
# Steam in Flatpak e la libreria sulla "scheda SD", e $BROWSER uno script che consegna
# l'indirizzo a Chromium senza schermo guidato da puppeteer-core (pagina_browser.mjs).
# La pagina si apre e mostra lo stato; installa ("Fatto."), si ricarica e ritrova il
# registro; passa per gli stati delle versioni e degli aggiornamenti del negozio; disinstalla; gli originali tornano byte per byte; chiusa la pagina, il programma
# finisce da solo con 0.
#
#   pagina_browser.sh PROGRAMMA FUCINA [--scala piccola|piena] [--scatti CARTELLA]
# Uscita 77 (saltata) quando qui non si può nascondere WebKitGTK (né root né spazi utente).
set -euo pipefail
PROGRAMMA=$(realpath "$1")
FUCINA=$(realpath "$2")
shift 2
SCALA=piccola
SCATTI="$(cd "$(dirname "$0")/../.." && pwd)/build/pagina-browser"
while (($#)); do
    case "$1" in
        --scala) SCALA=$2; shift 2 ;;
        --scatti) SCATTI=$2; shift 2 ;;
        *) echo "opzione sconosciuta: $1" >&2; exit 2 ;;
    esac
done
PROVE_UI="$(cd "$(dirname "$0")/../ui/prove" && pwd)"

T=$(mktemp -d "${TMPDIR:-/tmp}/pagina-browser.XXXXXX")
PID_PROGRAMMA=""
fine() {
    [[ -n "$PID_PROGRAMMA" ]] && kill "$PID_PROGRAMMA" 2>/dev/null || true
    rm -rf "$T"
}
trap fine EXIT

# Come nascondere la libreria: da root uno spazio dei montaggi, altrimenti anche uno
# spazio utente.
# (awk legge tutto: uscire prima darebbe SIGPIPE a ldconfig, e con pipefail un errore.)
LIBWEBKIT=$(ldconfig -p 2>/dev/null | awk '/libwebkit2gtk-4\.1\.so\.0 / && !trovata {print $NF; trovata = 1}' || true)
NASCONDI=()
if [[ -n "$LIBWEBKIT" ]]; then
    if unshare -m true 2>/dev/null; then
        NASCONDI=(unshare -m)
    elif unshare -rm true 2>/dev/null; then
        NASCONDI=(unshare -rm)
    else
        echo "pagina_browser: non posso nascondere WebKitGTK qui (unshare non permesso): salto"
        exit 77
    fi
fi

echo "forgio il gioco (scala $SCALA)…"
"$FUCINA" --uscita "$T/copia" --scala "$SCALA" >/dev/null
# La stessa copia dopo un aggiornamento del negozio con un altro testo inglese: i suoi file
# prendono il posto di quelli installati, uno (in parte) o tutti.
"$FUCINA" --uscita "$T/aggiornata" --scala "$SCALA" --seme 2 >/dev/null

# La casa della Deck: Steam in Flatpak, la libreria del gioco sulla scheda SD.
CASA="$T/casa"
STEAM="$CASA/.var/app/com.valvesoftware.Steam/.local/share/Steam"
SD="$T/run/media/deck/Scheda SD"
GIOCO="$SD/steamapps/common/MARVOLEN"
mkdir -p "$STEAM/steamapps" "$SD/steamapps/common" "$CASA/.steam"
printf '"libraryfolders"\n{\n\t"0"\n\t{\n\t\t"path"\t\t"%s"\n\t}\n\t"1"\n\t{\n\t\t"path"\t\t"%s"\n\t}\n}\n' \
    "$STEAM" "$SD" > "$STEAM/steamapps/libraryfolders.vdf"
ln -s "$STEAM" "$CASA/.steam/steam"
mv "$T/copia/gioco" "$GIOCO"
impronte() { (cd "$GIOCO" && find . -type f -print0 | sort -z | xargs -0 sha256sum); }
impronte > "$T/prima.txt"

# Il "browser": annota i suoi argomenti, i suoi descrittori e i permessi del file che
# riceve, consegna l'indirizzo al driver e finisce subito, come xdg-open.
cat > "$T/browser.sh" <<EOF
#!/bin/sh
exec 3>&1 > "$T/browser-fd.txt"
/bin/ls -l /proc/\$\$/fd
exec 1>&3 3>&-
printf '%s\n' "\$@" > "$T/browser-argomenti.txt"
FILE=\$(printf '%s' "\$1" | /bin/sed 's|^file://||')
/usr/bin/stat -c '%a %U' "\$FILE" "\$(/usr/bin/dirname "\$FILE")" > "$T/inoltro-permessi.txt"
printf '%s\n' "\$1" > "$T/indirizzo.tmp" && /bin/mv "$T/indirizzo.tmp" "$T/indirizzo"
EOF
chmod +x "$T/browser.sh"

VUOTO="$T/vuoto.so"
: > "$VUOTO"
mkdir -p "$T/tmp"
# Il programma vede solo la casa finta: nessuna variabile dell'utente vero; il suo PATH è
# una cartella vuota, così nessun dialogo del desktop (kdialog, zenity) e la pagina offre il
# campo per scrivere la cartella.
mkdir -p "$T/senza-programmi"
AMBIENTE=(env -i PATH="$T/senza-programmi" HOME="$CASA" TMPDIR="$T/tmp" BROWSER="$T/browser.sh" LANG=C.UTF-8)
if ((${#NASCONDI[@]})); then
    "${NASCONDI[@]}" bash -c 'mount --bind "$1" "$2" && shift 2 && exec "$@"' _ "$VUOTO" "$LIBWEBKIT" \
        "${AMBIENTE[@]}" "$PROGRAMMA" > "$T/uscita.txt" 2>&1 &
else
    "${AMBIENTE[@]}" "$PROGRAMMA" > "$T/uscita.txt" 2>&1 &
fi
PID_PROGRAMMA=$!

mkdir -p "$SCATTI"
SCATTI=$(cd "$SCATTI" && pwd)
if ! (cd "$PROVE_UI" && node pagina_browser.mjs "$T/indirizzo" "$SCATTI" "$GIOCO/MARVOLEN_Data" \
        "$T/aggiornata/gioco/MARVOLEN_Data"); then
    echo "--- uscita del programma:"; cat "$T/uscita.txt"
    exit 1
fi

# Chiusa la pagina, il programma finisce da solo (assenza di 8 s dopo l'ultimo battito).
for _ in $(seq 1 60); do
    kill -0 "$PID_PROGRAMMA" 2>/dev/null || break
    sleep 0.5
done
if kill -0 "$PID_PROGRAMMA" 2>/dev/null; then
    echo "ERRORE: il programma è ancora vivo 30 s dopo la chiusura della pagina"; cat "$T/uscita.txt"; exit 1
fi
set +e
wait "$PID_PROGRAMMA"
STATO=$?
set -e
PID_PROGRAMMA=""
cat "$T/uscita.txt"
errore() { echo "ERRORE: $*"; exit 1; }
[[ "$STATO" == 0 ]] || errore "stato d'uscita $STATO"
grep -q "WebKitGTK 4.1" "$T/uscita.txt" || errore "manca il messaggio per Linux"
grep -q "Fedora: sudo dnf install webkit2gtk4.1" "$T/uscita.txt" || errore "manca il pacchetto di Fedora"
if grep -qi "webview2\|microsoft" "$T/uscita.txt"; then errore "il messaggio per Linux nomina WebView2"; fi
if ((${#NASCONDI[@]})); then
    grep -q "libwebkit2gtk-4.1.so.0" "$T/uscita.txt" || errore "il motivo non nomina la libreria nascosta"
fi
grep -q "La pagina è chiusa: l'installatore finisce." "$T/uscita.txt" || errore "non dice perché finisce"

impronte > "$T/dopo.txt"
diff "$T/prima.txt" "$T/dopo.txt" || errore "gli originali non sono tornati byte per byte"
RIMASTI=$(ls -A "$GIOCO/MARVOLEN_Data" | grep -E '\.en\.bak$|\.tmp$|^_it_' || true)
[[ -z "$RIMASTI" ]] || errore "rimasti nella cartella dei dati: $RIMASTI"
REGISTRO="$CASA/.local/state/scrivolante/marvolen/installer.log"
[[ -f "$REGISTRO" ]] || errore "manca $REGISTRO"
grep -q "pagina nel browser" "$REGISTRO" || errore "la pagina nel browser non è nel registro"
grep -qE "alla porta [0-9]+ di 127\.0\.0\.1" "$REGISTRO" || errore "la porta non è nel registro"
# Il gettone resta fuori dal registro e dagli argomenti del browser; il browser non tiene
# nessun socket del programma; il file che riceve è solo dell'utente.
GETTONE=$(grep -oE 'k=[0-9a-f]{64}' "$T/uscita.txt" | head -1)
[[ -n "$GETTONE" ]] || errore "l'indirizzo con il gettone non è sull'uscita del programma"
if grep -q "$GETTONE" "$REGISTRO"; then errore "il gettone è in installer.log"; fi
if grep -q "k=" "$T/browser-argomenti.txt"; then errore "il gettone è fra gli argomenti del browser"; fi
if grep -q "socket:" "$T/browser-fd.txt"; then errore "il browser tiene un socket del programma: $(cat "$T/browser-fd.txt")"; fi
EXTRA=$(grep -oE ' [0-9]+ -> ' "$T/browser-fd.txt" | grep -vE ' [0-2] -> ' | wc -l)
# Oltre ai flussi standard, solo il copione che la shell apre e la copia di 3 per l'uscita.
[[ "$EXTRA" -le 2 ]] || errore "il browser ha descrittori in più: $(cat "$T/browser-fd.txt")"
[[ "$(cat "$T/inoltro-permessi.txt")" == "600 $(id -un)"$'\n'"700 $(id -un)" ]] ||
    errore "permessi del file di inoltro: $(cat "$T/inoltro-permessi.txt")"
# Installa, aggiorna alla versione del pacchetto, installa di nuovo dopo l'aggiornamento del
# negozio, disinstalla; l'installazione sull'inglese cambiato è l'unico rifiuto.
[[ $(grep -cE '^ESITO \{"ok": ?true' "$REGISTRO") == 4 ]] || errore "il registro non ha quattro esiti riusciti"
[[ $(grep -cE '^ESITO \{"ok": ?false' "$REGISTRO") == 1 ]] || errore "il registro non ha un esito rifiutato"
[[ -z "$(ls -A "$T/tmp")" ]] || errore "cartella di scompattamento rimasta: $(ls -A "$T/tmp")"
echo "pagina nel browser: installata e tolta dal browser, originali byte per byte, programma finito da solo"
