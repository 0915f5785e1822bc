#!/usr/bin/env bash
# percorsi_lunghi_wine.sh WINE_ESEGUI PROGRAMMA.exe CARTELLA_DEL_GIOCO_FORGIATO
#
# Il programma impacchettato per Windows sotto wine su una copia del gioco in fondo a
# cartelle profonde: la cartella del gioco (quella che contiene MARVOLEN_Data) lunga
# circa 230, 260 e più di 300 caratteri, oltre i 260 di MAX_PATH. La copia sta in una
# seconda libreria di Steam, scritta in libraryfolders.vdf con le barre raddoppiate.
# Per ogni profondità il programma trova la copia da solo, ne dice lo stato, la installa
# (i tre contenitori cambiano davvero), dice che è installata e la disinstalla; alla
# profondità più grande la reinstalla anche. Alla fine la copia è quella di prima byte per
# byte, senza niente di nostro accanto (né _it_lavoro né altro). Nessuna uscita e nessuna
# riga di installer.log mostra la forma "\\?\" dei percorsi. Ogni avvio di wine costa
# qualche secondo: la reinstallazione, che ripassa per gli stessi file, si prova una volta.
set -u
esegui=$1
programma=$2
origine=$3
[ -d "$origine/MARVOLEN_Data" ] || { echo "manca il gioco forgiato $origine"; exit 77; }
command -v sha256sum >/dev/null || { echo "manca sha256sum"; exit 77; }

T=$(mktemp -d /tmp/percorsi-lunghi.XXXXXX)
finisci() {
    "$esegui" reg delete 'HKCU\Software\Valve\Steam' /v SteamPath /f >/dev/null 2>&1
    rm -rf "$T"
}
trap finisci EXIT

guasti=0
sbaglio() { echo "SBAGLIATO ($lunghezza): $*"; guasti=$((guasti + 1)); }
contiene() { case "$1" in *"$2"*) return 0 ;; esac; return 1; }
finestre() { printf 'Z:%s' "$1" | tr / '\\'; }
# Il testo come sta fra i doppi apici di un JSON: le barre rovesciate raddoppiate.
json() { printf '%s' "$1" | sed 's/\\/\\\\/g'; }
impronte() { (cd "$1" && find . -type f -exec sha256sum {} + | sort && find . | sort); }
contenitori() { (cd "$1/MARVOLEN_Data" && sha256sum sharedassets0.assets level0 resources.assets); }

steam="$T/Steam"
mkdir -p "$steam/steamapps"
"$esegui" reg add 'HKCU\Software\Valve\Steam' /v SteamPath /d "$(finestre "$steam")" /f \
    >/dev/null 2>&1 || { echo "reg add non riuscito"; exit 1; }
registro="$T/registro"

lancia() {  # argomenti del programma -> USCITA, CODICE
    SV_COLLATERALI="$(finestre "$registro")" "$esegui" "$programma" "$@" >"$T/uscita" 2>&1 </dev/null
    CODICE=$?
    USCITA=$(tr -d '\r' <"$T/uscita")
    printf '%s\n' "--- $* (stato $CODICE)" "$USCITA"
    contiene "$USCITA" '\\?\' && sbaglio "$* mostra la forma \\\\?\\ di un percorso"
    contiene "$USCITA" 'imprevist' && sbaglio "$* dice un guasto imprevisto"
}

for lunghezza in 230 260 310; do
    # La libreria: cartelle di 40 caratteri finché la cartella del gioco arriva alla
    # lunghezza voluta (il resto è l'ultimo nome, più corto).
    libreria="$T/libreria $lunghezza"
    coda='\steamapps\common\MARVOLEN'
    while :; do
        manca=$((lunghezza - ${#coda} - $(finestre "$libreria" | wc -m)))
        [ "$manca" -le 1 ] && break
        if [ "$manca" -gt 41 ]; then
            libreria="$libreria/Cartella profonda di una libreria Steam"
        else
            libreria="$libreria/$(printf '%*s' $((manca - 1)) '' | tr ' ' x)"
        fi
    done
    gioco="$libreria/steamapps/common/MARVOLEN"
    gioco_win=$(finestre "$gioco")
    echo "=== cartella del gioco di ${#gioco_win} caratteri: $gioco_win"
    mkdir -p "$libreria/steamapps/common"
    cp -R "$origine" "$gioco"
    printf '"libraryfolders"\r\n{\r\n\t"1"\r\n\t{\r\n\t\t"path"\t\t"%s"\r\n\t}\r\n}\r\n' \
        "$(json "$(finestre "$libreria")")" >"$steam/steamapps/libraryfolders.vdf"
    PRIMA=$(impronte "$gioco")
    INGLESI=$(contenitori "$gioco")
    dati_json=$(json "$gioco_win\\MARVOLEN_Data")

    lancia --selftest
    [ "$CODICE" = 0 ] || sbaglio "--selftest: stato $CODICE"
    contiene "$USCITA" "\"percorso\": \"$dati_json\", \"mancante\": false, \"stato\": \"non\"" ||
        sbaglio "--selftest non trova la copia non tradotta"
    azioni=installa
    [ "$lunghezza" = 310 ] && azioni="installa reinstalla"
    for azione in $azioni; do
        lancia --esegui "$azione"
        [ "$CODICE" = 0 ] || sbaglio "$azione: stato $CODICE"
        contiene "$USCITA" 'ESITO {"ok": true, "messaggio": "<b>Fatto.</b> Avvia il gioco' ||
            sbaglio "$azione non riuscita"
        [ -e "$gioco/MARVOLEN_Data/_it_lavoro" ] && sbaglio "$azione lascia _it_lavoro"
        [ -f "$gioco/MARVOLEN_Data/_it_traduzione.json" ] || sbaglio "$azione: manca il marcatore"
        # Ognuno dei tre contenitori diverso dall'inglese: la riga di sha256sum cambia tutta.
        contenitori "$gioco" | grep -qFxf <(printf '%s\n' "$INGLESI") &&
            sbaglio "$azione lascia inglese almeno un contenitore"
        lancia --selftest
        contiene "$USCITA" "\"percorso\": \"$dati_json\", \"mancante\": false, \"stato\": \"installata\"" ||
            sbaglio "dopo $azione lo stato non è installata"
    done
    lancia --esegui disinstalla
    [ "$CODICE" = 0 ] || sbaglio "disinstalla: stato $CODICE"
    contiene "$USCITA" "ESITO {\"ok\": true, \"messaggio\": \"<b>Fatto.</b> Il gioco è tornato com'era.\", \"rifiuto\": null}" ||
        sbaglio "disinstallazione non riuscita"
    [ "$(impronte "$gioco")" = "$PRIMA" ] || {
        sbaglio "la copia non è tornata quella di prima, byte per byte"
        diff <(printf '%s\n' "$PRIMA") <(impronte "$gioco") | head -20
    }
    lancia --selftest
    contiene "$USCITA" "\"stato\": \"non\"" || sbaglio "dopo la disinstallazione lo stato non è non"
    rm -rf "$T/libreria $lunghezza"
done

lunghezza=tutte
for f in "$registro/installer.log"; do
    [ -f "$f" ] || { sbaglio "manca $f"; continue; }
    grep -F '\\?\' "$f" | head -3 | sed 's/^/forma lunga in installer.log: /'
    grep -qF '\\?\' "$f" && sbaglio "installer.log mostra la forma \\\\?\\"
    grep -qF '\\\\?\\' "$f" && sbaglio "installer.log mostra la forma \\\\?\\ (JSON)"
    grep -qi 'imprevist' "$f" && sbaglio "installer.log ha un guasto imprevisto"
done
[ "$guasti" = 0 ] || { echo "$guasti controlli sbagliati"; exit 1; }
echo "tutto a posto"
