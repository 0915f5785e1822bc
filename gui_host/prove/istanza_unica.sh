#!/usr/bin/env bash
# istanza_unica.sh GUI_HOST GUI_JSON CHIUDI_FINESTRA.py
#
# Una sola finestra dell'installatore per utente, sulla finestra GTK vera. Gira dentro
# scripts/con_xvfb.sh (un display, una casa e un XDG_RUNTIME_DIR suoi). Con la prima
# finestra aperta (demo):
#  - --selftest funziona lo stesso (le modalità senza finestra non prendono il segno);
#  - una seconda finestra avviata senza terminale finisce da sola con 0, dice che
#    l'installatore è già aperto sull'errore standard e nell'avviso del desktop (un kdialog
#    finto che ne tiene il testo), e non scrive installer.log; la prima resta aperta;
#  - il riavvio come amministratore (--cartella-utente), avviato mentre la prima è ancora
#    aperta, aspetta che si chiuda e apre la sua;
#  - chiusa la prima, una nuova si apre; uccisa quella con SIGKILL, un'altra si apre
#    ancora (il segno di un processo morto non blocca);
#  - la stessa regola per la pagina nel browser (senza schermo): la seconda lo dice e
#    finisce senza aprire un'altra pagina.
set -u
gui_host=$1
gui_json=$2
chiudi_py=$3
lavoro=$(mktemp -d "${TMPDIR:-/tmp}/istanza-unica-XXXXXX")
export SV_COLLATERALI="$lavoro/registro"
export GSETTINGS_BACKEND=memory
TITOLO="Traduzione italiana di MARVOLEN"
pid=""

ferma() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
    rm -rf "$lavoro"
}
trap 'ferma || true' EXIT

fallisci() {
    echo "FALLITA: $*" >&2
    for f in "$lavoro"/*.txt; do [ -f "$f" ] && { echo "--- $f" >&2; cat "$f" >&2; }; done
    exit 1
}

if ! /sbin/ldconfig -p 2>/dev/null | grep "libwebkit2gtk-4.1.so.0 " >/dev/null; then
    echo "PROVA SALTATA: manca WebKitGTK 4.1"
    exit 77
fi

# Il kdialog finto: tiene il testo dell'avviso e il titolo.
mkdir -p "$lavoro/bin"
cat >"$lavoro/bin/kdialog" <<SCRIPT
#!/bin/sh
# kdialog --title TITOLO --textbox FILE L A
printf '%s\n' "\$2" > "$lavoro/avviso-titolo.txt"
cat "\$4" > "$lavoro/avviso.txt"
SCRIPT
chmod +x "$lavoro/bin/kdialog"
export PATH="$lavoro/bin:$PATH"

# Aspetta (al più 60 s) una finestra visibile con il titolo e ne scrive l'id. Si cerca a
# giri: una ricerca che incontra una finestra che sparisce (la prima che si chiude) può
# finire a mani vuote.
aspetta_finestra() {
    w=""
    for _ in $(seq 300); do
        w=$(xdotool search --onlyvisible --name "$TITOLO" 2>/dev/null | head -n1)
        [ -n "$w" ] && { echo "$w"; return 0; }
        sleep 0.2
    done
    return 1
}

# Avvia una finestra (demo) e aspetta che compaia; l'id in `finestra`.
apri() {
    "$gui_host" --config "$gui_json" --demo </dev/null >"$lavoro/$1.txt" 2>&1 &
    pid=$!
    finestra=$(aspetta_finestra) || fallisci "la finestra non compare ($1)"
}

apri prima
prima=$pid

"$gui_host" --config "$gui_json" --selftest </dev/null >"$lavoro/selftest.txt" 2>&1 ||
    fallisci "--selftest con la finestra aperta non riesce"
grep -q '^SELFTEST ' "$lavoro/selftest.txt" || fallisci "--selftest non stampa lo stato"

# La seconda, come la avvia un clic: nessun terminale.
timeout 30 "$gui_host" --config "$gui_json" </dev/null >"$lavoro/seconda.txt" 2>&1
stato=$?
[ "$stato" = 0 ] || fallisci "la seconda finisce con $stato invece di 0"
grep -qF "MARVOLEN è già aperto" "$lavoro/seconda.txt" ||
    fallisci "la seconda non dice che l'installatore è già aperto"
grep -qF "MARVOLEN è già aperto" "$lavoro/avviso.txt" 2>/dev/null ||
    fallisci "l'avviso del desktop non ha il testo"
grep -qF "già aperta" "$lavoro/avviso-titolo.txt" || fallisci "l'avviso non ha il suo titolo"
kill -0 "$prima" 2>/dev/null || fallisci "la prima finestra si è chiusa"
[ "$(xdotool search --onlyvisible --name "$TITOLO" | wc -l)" = 1 ] ||
    fallisci "le finestre aperte non sono una"
[ -e "$SV_COLLATERALI/installer.log" ] && fallisci "la seconda ha scritto installer.log"

# Il riavvio come amministratore (--cartella-utente) parte mentre la prima si sta
# chiudendo: aspetta che finisca e poi apre la sua finestra.
"$gui_host" --config "$gui_json" --demo --cartella-utente "$HOME" </dev/null \
    >"$lavoro/riavvio.txt" 2>&1 &
riavvio=$!
sleep 1
kill -0 "$riavvio" 2>/dev/null || fallisci "il riavvio non aspetta la prima finestra"
python3 "$chiudi_py" "$finestra" || fallisci "non riesco a chiudere la prima finestra"
wait "$prima" || fallisci "la prima finestra finisce con $?"
pid=$riavvio
finestra=$(aspetta_finestra) || fallisci "la finestra del riavvio non compare"
python3 "$chiudi_py" "$finestra" || fallisci "non riesco a chiudere la finestra del riavvio"
wait "$pid" || fallisci "la finestra del riavvio finisce con $?"
pid=""

apri terza
kill -KILL "$pid"
wait "$pid" 2>/dev/null
apri quarta
python3 "$chiudi_py" "$finestra" || fallisci "non riesco a chiudere la quarta finestra"
wait "$pid" || fallisci "la quarta finestra finisce con $?"
pid=""
# La pagina nel browser (nessuno schermo): la stessa regola. Il browser finto non apre
# niente; la prima aspetta la pagina finché non la si ferma con Ctrl+C.
printf '#!/bin/sh\nexit 0\n' >"$lavoro/bin/browser"
chmod +x "$lavoro/bin/browser"
env -u DISPLAY BROWSER="$lavoro/bin/browser" "$gui_host" --config "$gui_json" --demo </dev/null \
    >"$lavoro/pagina.txt" 2>&1 &
pid=$!
for _ in $(seq 600); do grep -q "http://127.0.0.1:" "$lavoro/pagina.txt" && break; sleep 0.1; done
grep -q "http://127.0.0.1:" "$lavoro/pagina.txt" || fallisci "la pagina nel browser non parte"
rm -f "$lavoro/avviso.txt"
env -u DISPLAY BROWSER="$lavoro/bin/browser" timeout 30 "$gui_host" --config "$gui_json" \
    </dev/null >"$lavoro/seconda-pagina.txt" 2>&1
stato=$?
[ "$stato" = 0 ] || fallisci "la seconda accanto alla pagina finisce con $stato invece di 0"
grep -qF "MARVOLEN è già aperto" "$lavoro/seconda-pagina.txt" ||
    fallisci "la seconda accanto alla pagina non dice che l'installatore è già aperto"
grep -q "http://127.0.0.1:" "$lavoro/seconda-pagina.txt" &&
    fallisci "la seconda ha aperto un'altra pagina"
kill -0 "$pid" 2>/dev/null || fallisci "la pagina nel browser si è chiusa"
kill -INT "$pid"
wait "$pid"
pid=""
echo "OK: una sola finestra alla volta; la seconda lo dice e finisce con 0"
