#!/usr/bin/env bash
# Linux senza un browser che si apra, come dopo un doppio clic su un desktop senza browser
# installato: il programma impacchettato senza schermo per la finestra (la pagina va nel
# browser), BROWSER=/bin/false, nessun apritore, e al posto dei dialoghi del desktop uno
# zenity finto che annota ciò che riceve.
#   1. Dopo circa 20 s senza pagina, l'avviso mostra l'indirizzo con il gettone (letto da un
#      file privato: il gettone non è fra gli argomenti dell'avviso).
#   2. Nessuna pagina in MARVOLEN_ATTESA_PAGINA secondi: il programma lo dice (uscita,
#      installer.log, un secondo avviso) e finisce con 1, senza lasciare file suoi.
#   3. Un avvio che fallisce senza terminale (una cartella temporanea che non c'è) va
#      nell'avviso del desktop.
#
#   pagina_senza_browser.sh PROGRAMMA
set -euo pipefail
PROGRAMMA=$(realpath "$1")
T=$(mktemp -d "${TMPDIR:-/tmp}/senza-browser.XXXXXX")
PID_PROGRAMMA=""
fine() {
    [[ -n "$PID_PROGRAMMA" ]] && kill "$PID_PROGRAMMA" 2>/dev/null || true
    rm -rf "$T"
}
trap fine EXIT
errore() { echo "ERRORE: $*"; echo "--- uscita:"; cat "$T/uscita.txt" 2>/dev/null || true; exit 1; }

mkdir -p "$T/bin" "$T/casa" "$T/tmp" "$T/avvisi"
# Lo zenity finto: annota gli argomenti e copia il file che deve mostrare.
{
    echo '#!/bin/sh'
    echo 'N=$(/bin/date +%s%N)'
    echo "printf '%s\\n' \"\$@\" > \"$T/avvisi/\$N.argomenti\""
    echo 'for a in "$@"; do'
    echo "    case \"\$a\" in --filename=*) /bin/cat \"\${a#--filename=}\" > \"$T/avvisi/\$N.testo\" ;; esac"
    echo 'done'
} > "$T/bin/zenity"
chmod +x "$T/bin/zenity"

setsid env -i PATH="$T/bin" HOME="$T/casa" TMPDIR="$T/tmp" BROWSER=/bin/false LANG=C.UTF-8 \
    MARVOLEN_ATTESA_PAGINA=26 "$PROGRAMMA" < /dev/null > "$T/uscita.txt" 2>&1 &
PID_PROGRAMMA=$!

# 1. L'avviso con l'indirizzo, dopo circa 20 s.
INIZIO=$SECONDS
for _ in $(seq 1 180); do
    [[ -n "$(ls "$T/avvisi"/*.testo 2>/dev/null)" ]] && break
    sleep 0.5
done
PRIMO=$(ls "$T/avvisi"/*.testo 2>/dev/null | head -1 || true)
[[ -n "$PRIMO" ]] || errore "nessun avviso entro 90 s"
DOPO=$((SECONDS - INIZIO))
((DOPO >= 15)) || errore "l'avviso è arrivato dopo $DOPO s, prima di dare tempo al browser"
INDIRIZZO=$(grep -oE 'http://127\.0\.0\.1:[0-9]+/\?k=[0-9a-f]{64}' "$T/uscita.txt" | head -1 || true)
[[ -n "$INDIRIZZO" ]] || errore "l'indirizzo non è sull'uscita"
grep -qF "$INDIRIZZO" "$PRIMO" || errore "l'avviso non ha l'indirizzo: $(cat "$PRIMO")"
ARGOMENTI="${PRIMO%.testo}.argomenti"
grep -qx -- "--text-info" "$ARGOMENTI" || errore "argomenti dell'avviso: $(cat "$ARGOMENTI")"
if grep -q "k=" "$ARGOMENTI"; then errore "il gettone è fra gli argomenti dell'avviso"; fi

# 2. Nessuna pagina: il programma finisce da solo.
for _ in $(seq 1 240); do
    kill -0 "$PID_PROGRAMMA" 2>/dev/null || break
    sleep 0.5
done
kill -0 "$PID_PROGRAMMA" 2>/dev/null && errore "il programma è ancora vivo dopo l'attesa della pagina"
set +e
wait "$PID_PROGRAMMA"
STATO=$?
set -e
PID_PROGRAMMA=""
[[ "$STATO" == 1 ]] || errore "stato d'uscita $STATO invece di 1"
grep -q "Nessuna pagina ha aperto l'installatore in 26 secondi" "$T/uscita.txt" ||
    errore "il programma non dice perché finisce"
[[ $(ls "$T/avvisi"/*.testo | wc -l) == 2 ]] || errore "avvisi: $(ls "$T/avvisi")"
grep -q "Nessuna pagina ha aperto" "$(ls "$T/avvisi"/*.testo | tail -1)" ||
    errore "il secondo avviso non dice perché"
REGISTRO="$T/casa/.local/state/scrivolante/marvolen/installer.log"
grep -q "Nessuna pagina ha aperto" "$REGISTRO" || errore "installer.log non dice perché finisce"
if grep -q "k=" "$REGISTRO"; then errore "il gettone è in installer.log"; fi
[[ -z "$(ls -A "$T/tmp")" ]] || errore "file rimasti nella cartella temporanea: $(ls -A "$T/tmp")"

# 3. Un avvio che fallisce, senza terminale, con uno schermo: l'avviso del desktop.
rm -f "$T/avvisi"/*
set +e
setsid env -i PATH="$T/bin" HOME="$T/casa" TMPDIR="$T/non-c-e" DISPLAY=:77 LANG=C.UTF-8 \
    "$PROGRAMMA" < /dev/null > "$T/uscita.txt" 2>&1
STATO=$?
set -e
[[ "$STATO" == 1 ]] || errore "avvio fallito: stato $STATO"
AVVISO=$(ls "$T/avvisi"/*.testo 2>/dev/null | head -1 || true)
[[ -n "$AVVISO" ]] || errore "l'avvio fallito non ha mostrato un avviso"
grep -q "non riesce ad avviarsi" "$AVVISO" || errore "avviso dell'avvio fallito: $(cat "$AVVISO")"
grep -q "non-c-e" "$AVVISO" || errore "l'avviso non dice quale cartella: $(cat "$AVVISO")"
echo "senza browser: avviso con l'indirizzo dopo $DOPO s, fine da sola con 1, avvio fallito in un avviso"
