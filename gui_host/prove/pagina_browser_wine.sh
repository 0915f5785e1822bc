#!/usr/bin/env bash
# pagina_browser_wine.sh WINE_ESEGUI PROGRAMMA.exe CARTELLA_DEL_GIOCO_FORGIATO
#
# Il programma impacchettato per Windows come lo riceve chi gioca con Proton: un prefisso
# di wine nuovo, senza runtime WebView2, la copia forgiata del gioco in una libreria di
# Steam dichiarata nel registro. Gira dentro piattaforma/finestra/prove/con_xvfb_wine.sh
# (un display e un prefisso suoi). Sotto wine il programma va subito nel browser: apre il
# file privato di inoltro con la shell di Windows, e il browser di wine
# (HKCU\Software\Wine\WineBrowser "Browsers") è qui uno script che legge quel file e
# consegna l'indirizzo a Chromium senza schermo guidato da puppeteer-core
# (ui/prove/pagina_browser_wine.mjs). La persona apre il dialogo delle cartelle di Windows
# e lo annulla (Esc, da xdotool), installa e disinstalla dalla pagina; gli
# originali tornano byte per byte; chiusa la pagina, il programma finisce da solo con 0.
# Il gettone dell'indirizzo non compare fra gli argomenti del browser né in installer.log,
# e la cartella privata dell'inoltro non resta.
# Uscita 77 (saltata) senza Chromium o senza puppeteer-core.
set -u
esegui=$1
programma=$2
origine=$3
lavoro=${MARVOLEN_CARTELLA_PROVA:?serve con_xvfb_wine.sh}
PROVE_UI="$(cd "$(dirname "$0")/../ui/prove" && pwd)"
SCATTI="$(cd "$(dirname "$0")/../.." && pwd)/build/pagina-browser-wine"
CHROMIUM=${CHROMIUM:-/usr/bin/chromium}

[ -x "$CHROMIUM" ] || { echo "manca Chromium ($CHROMIUM): salto"; exit 77; }
[ -d "$PROVE_UI/node_modules/puppeteer-core" ] ||
    { echo "manca puppeteer-core (make dipendenze): salto"; exit 77; }
command -v node >/dev/null || { echo "manca node: salto"; exit 77; }
command -v xdotool >/dev/null || { echo "manca xdotool: salto"; exit 77; }
[ -d "$origine/MARVOLEN_Data" ] || { echo "manca il gioco forgiato $origine"; exit 77; }

pid=""
fallisci() {
    echo "FALLITA: $*" >&2
    for f in uscita.txt browser-argomenti.txt registro/installer.log; do
        [ -f "$lavoro/$f" ] && { echo "--- $f" >&2; tr -d '\r' <"$lavoro/$f" >&2; }
    done
    [ -n "$pid" ] && kill "$pid" 2>/dev/null
    exit 1
}
finestre() { printf 'Z:%s' "$1" | tr / '\\'; }
json() { printf '%s' "$1" | sed 's/\\/\\\\/g'; }
impronte() { (cd "$1" && find . -type f -exec sha256sum {} + | sort && find . | sort); }
reg_add() {
    "$esegui" reg add "$1" /v "$2" /d "$3" /f >/dev/null 2>&1 || fallisci "reg add $1 $2"
}

# Steam, con il gioco nella sua libreria.
steam="$lavoro/Steam"
gioco="$steam/steamapps/common/MARVOLEN"
mkdir -p "$steam/steamapps/common"
cp -R "$origine" "$gioco"
printf '"libraryfolders"\r\n{\r\n\t"0"\r\n\t{\r\n\t\t"path"\t\t"%s"\r\n\t}\r\n}\r\n' \
    "$(json "$(finestre "$steam")")" >"$steam/steamapps/libraryfolders.vdf"
reg_add 'HKCU\Software\Valve\Steam' SteamPath "$(finestre "$steam")"
PRIMA=$(impronte "$gioco")

# Il browser di wine: annota i suoi argomenti, legge l'indirizzo dal file di inoltro che
# riceve (un percorso o un indirizzo file://) e lo consegna al driver.
cat >"$lavoro/browser.sh" <<EOF
#!/bin/sh
printf '%s\n' "\$@" >>"$lavoro/browser-argomenti.txt"
file=\$(printf '%s' "\$1" | sed 's|^file://||')
case "\$file" in *%*) file=\$(printf '%b' "\$(printf '%s' "\$file" | sed 's/%/\\\\x/g')") ;; esac
grep -o 'http://127\.0\.0\.1:[0-9]*/?k=[0-9a-f]*' "\$file" | head -n 1 >"$lavoro/indirizzo.tmp" &&
    mv "$lavoro/indirizzo.tmp" "$lavoro/indirizzo"
EOF
chmod +x "$lavoro/browser.sh"
reg_add 'HKCU\Software\Wine\WineBrowser' Browsers "$lavoro/browser.sh"

locale=$("$esegui" cmd /c 'echo %LOCALAPPDATA%' 2>/dev/null | tr -d '\r')
locale_unix=$("$esegui" winepath -u "$locale" 2>/dev/null | tr -d '\r')

SV_COLLATERALI="$(finestre "$lavoro/registro")" "$esegui" "$programma" \
    >"$lavoro/uscita.txt" 2>&1 </dev/null &
pid=$!

# Il dialogo delle cartelle, quando compare, si annulla con Esc.
(
    for _ in $(seq 1 1800); do
        w=$(xdotool search --name "Scegli la cartella del gioco" 2>/dev/null | head -n 1)
        if [ -n "$w" ]; then
            sleep 0.5
            xdotool windowfocus --sync "$w" && xdotool key Escape && : >"$lavoro/dialogo"
            break
        fi
        sleep 0.1
    done
) &
guardiano=$!

mkdir -p "$SCATTI"
(cd "$PROVE_UI" && node pagina_browser_wine.mjs "$lavoro/indirizzo" "$SCATTI" "$lavoro/dialogo") ||
    fallisci "la pagina nel browser non ha fatto il suo giro"

# Chiusa la pagina, il programma finisce da solo (8 s senza pagina; al più 60 s).
for _ in $(seq 1 600); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
kill "$guardiano" 2>/dev/null
kill -0 "$pid" 2>/dev/null && fallisci "il programma è ancora vivo dopo la chiusura della pagina"
wait "$pid"
stato=$?
pid=""
[ "$stato" = 0 ] || fallisci "stato $stato invece di 0"

uscita=$(tr -d '\r' <"$lavoro/uscita.txt")
registro="$lavoro/registro/installer.log"
case "$uscita" in *"Sotto Proton o wine"*) ;; *) fallisci "manca il testo di wine sull'uscita" ;; esac
case "$uscita" in *"La pagina è chiusa: l'installatore finisce."*) ;;
    *) fallisci "non dice perché finisce" ;; esac
[ "$(impronte "$gioco")" = "$PRIMA" ] || fallisci "gli originali non sono tornati byte per byte"
[ -f "$registro" ] || fallisci "manca installer.log"
[ "$(grep -cE '^ESITO \{"ok": ?true' "$registro")" = 2 ] ||
    fallisci "installer.log non ha i due esiti riusciti"
gettone=$(printf '%s' "$uscita" | grep -oE 'k=[0-9a-f]{64}' | head -n 1)
[ -n "$gettone" ] || fallisci "l'indirizzo con il gettone non è sull'uscita"
grep -q "$gettone" "$registro" && fallisci "il gettone è in installer.log"
grep -q "k=" "$lavoro/browser-argomenti.txt" && fallisci "il gettone è fra gli argomenti del browser"
if [ -n "$locale_unix" ] && ls -d "$locale_unix"/MARVOLEN-ITA/browser-* >/dev/null 2>&1; then
    fallisci "la cartella privata dell'inoltro è rimasta: $(ls -d "$locale_unix"/MARVOLEN-ITA/browser-*)"
fi
echo "il browser di wine ha ricevuto: $(head -n 1 "$lavoro/browser-argomenti.txt")"
echo "ok: sotto wine la pagina nel browser installa e disinstalla; originali byte per byte; fine da sola"
exit 0
