#!/usr/bin/env bash
# impacchettato_wine_test.sh MODO WINE_ESEGUI PROGRAMMA.exe RUNTIME_FINTO.dll PRIMO_PIANO.exe
#
# Il programma impacchettato per Windows sotto wine, come lo avvia chi fa doppio clic.
# Gira dentro piattaforma/finestra/prove/con_xvfb_wine.sh (un display e un prefisso di
# wine suoi). I modi:
#
#   avvio_fallito          TMP e TEMP indicano una cartella che non c'è e il programma
#                          non ha uscite (come al doppio clic): l'avvio si ferma e lo dice
#                          in installer.log e in una casella d'errore (trovata per il
#                          titolo e chiusa con Invio dalla tastiera, con xdotool); stato 1.
#                          Con un errore standard (le prove di impacchettato_test) il motivo
#                          va lì e la casella non compare.
#   clientstate            il runtime WebView2 (quello finto) dichiarato solo in
#                          ClientState (EBWebView) per la macchina: la finestra si apre
#                          invece della casella "manca un componente".
#   utente_accanto_a_zero  la macchina dichiara "0.0.0.0" in Clients, l'utente un runtime
#                          valido: la finestra si apre.
#   runtime_rifiuta        il runtime finto dichiarato c'è ma non crea mai l'ambiente:
#                          due tentativi; installer.log ha il guasto con l'HRESULT di
#                          entrambi i tentativi. Poi la pagina nel browser (dove la build ha
#                          il servente locale) o la casella "manca un componente" (con il
#                          testo motore_rotto), a cui la prova risponde No; stato 1.
#   pagina_vuota           il runtime finto parte ma la pagina non si carica mai
#                          (FINTO_WEBVIEW2_CARICA=mai): allo scadere dell'attesa (15 s) la
#                          finestra vuota si chiude da sé e la pagina va nel browser.
#   senza_browser          sotto wine (la strada di chi usa Proton) nessun programma apre le
#                          pagine HTML (tolta la classe htmlfile): la casella con l'indirizzo
#                          compare subito, mentre il servente risponde; la prova carica
#                          l'indirizzo scritto sull'uscita, chiude la casella; stato 0.
#   seconda_istanza        con la finestra aperta (runtime finto in ClientState) e il fuoco
#                          su un'altra finestra (il Blocco note), il programma avviato una
#                          seconda volta finisce da solo con 0 dicendo sull'uscita che è
#                          già aperto, senza casella, e la prima finestra torna in primo
#                          piano (lo chiede a Windows PRIMO_PIANO.exe: sotto Xvfb senza
#                          gestore di finestre il fuoco di X non lo segue); la prima resta
#                          aperta e si chiude come sempre.
# Nei modi con la finestra: la cartella dei dati della vista web nasce accanto a
# installer.log (SV_COLLATERALI\WebView2); la finestra si chiude da tastiera (Alt+F4) e il
# programma finisce con 0.
#
# Sotto wine il programma sceglie da sé la pagina nel browser: qui, dove si prova la
# finestra, MARVOLEN_FINESTRA_SOTTO_WINE=1 gli fa tenere la strada della finestra. Nei modi
# che finiscono nel browser, il browser di wine è uno script che legge l'indirizzo dal file
# di inoltro e carica la pagina (curl): venuta e poi mancata, il programma finisce con 0.
# MARVOLEN_PROVA_PAGINA_BROWSER=1 (da CMake) dice che la build ha la pagina nel browser.
set -u

modo=$1
esegui=$2
programma=$3
finto=$4
primo_piano=${5:-}
lavoro=${MARVOLEN_CARTELLA_PROVA:?serve con_xvfb_wine.sh}
registro="$lavoro/registro"
GUID='{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}'
pid=""

fallisci() {
    echo "FALLITA ($modo): $*" >&2
    for f in uscita.txt errore.txt registro/installer.log; do
        [ -f "$lavoro/$f" ] && { echo "--- $f" >&2; cat "$lavoro/$f" >&2; }
    done
    [ -n "$pid" ] && kill "$pid" 2>/dev/null
    exit 1
}

# Aspetta (al più 90 s: il primo avvio di un prefisso nuovo è lento) una finestra con
# `titolo` nel nome e ne scrive l'id; fallisce se il programma finisce prima.
aspetta_finestra() {
    local titolo=$1 w=""
    for _ in $(seq 1 900); do
        w=$(xdotool search --name "$titolo" 2>/dev/null | head -n 1)
        [ -n "$w" ] && { echo "$w"; return 0; }
        kill -0 "$pid" 2>/dev/null || return 1
        sleep 0.1
    done
    return 1
}

# Aspetta (al più 60 s) che il programma finisca e ne mette lo stato in `stato`.
aspetta_fine() {
    for _ in $(seq 1 600); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$pid" 2>/dev/null && return 1
    wait "$pid"
    stato=$?
    pid=""
}

# Mette il runtime finto nella cartella del runtime `cartella` (percorso Unix) e dà la
# stessa cartella come percorso di Windows.
metti_runtime() {
    mkdir -p "$1/EBWebView/x64"
    cp "$finto" "$1/EBWebView/x64/EmbeddedBrowserWebView.dll"
    "$esegui" winepath -w "$1" 2>/dev/null | tr -d '\r'
}

reg_add() {
    "$esegui" reg add "$1" /v "$2" /d "$3" /f >/dev/null 2>&1 || fallisci "reg add $1 $2"
}

export MARVOLEN_FINESTRA_SOTTO_WINE=1
con_browser=${MARVOLEN_PROVA_PAGINA_BROWSER:-0}

# Il browser di wine: legge l'indirizzo dal file di inoltro che riceve (un percorso o un
# indirizzo file://) e carica la pagina, come un browser che si apre e poi si chiude.
metti_browser() {
    command -v curl >/dev/null || { echo "manca curl: salto"; exit 77; }
    cat >"$lavoro/browser.sh" <<FINE
#!/bin/sh
printf '%s\n' "\$@" >>"$lavoro/browser-argomenti.txt"
file=\$(printf '%s' "\$1" | sed 's|^file://||')
indirizzo=\$(grep -o 'http://127\.0\.0\.1:[0-9]*/?k=[0-9a-f]*' "\$file" | head -n 1)
printf '%s\n' "\$indirizzo" >"$lavoro/indirizzo"
curl -s -o "$lavoro/pagina.html" "\$indirizzo"
FINE
    chmod +x "$lavoro/browser.sh"
    reg_add 'HKCU\Software\Wine\WineBrowser' Browsers "$lavoro/browser.sh"
}

# Il programma è andato nel browser: la pagina è arrivata al "browser", senza il gettone fra
# i suoi argomenti, e il programma finisce da solo con 0 quando la pagina manca.
nel_browser() {
    aspetta_fine || fallisci "il programma non finisce dopo la pagina"
    [ "$stato" = 0 ] || fallisci "stato $stato invece di 0"
    grep -q "marvolen-segreto" "$lavoro/pagina.html" 2>/dev/null ||
        fallisci "la pagina non è arrivata al browser"
    grep -q "k=" "$lavoro/browser-argomenti.txt" && fallisci "il gettone è fra gli argomenti del browser"
    grep -qF "La pagina è chiusa: l'installatore finisce." "$lavoro/uscita.txt" ||
        fallisci "non dice perché finisce"
    xdotool search --name "manca un componente" >/dev/null 2>&1 &&
        fallisci "è comparsa la casella del runtime mancante"
}

# Il titolo della finestra che Windows tiene in primo piano (vuoto se nessuna).
nome_fuoco() {
    "$esegui" "$primo_piano" 2>/dev/null | tr -d '\r'
}

# Con la finestra `$1` aperta: il fuoco a un'altra finestra di Windows (il Blocco note di
# wine: una finestra di un programma non di wine non cambia la finestra in primo piano
# che wine conosce), poi il secondo avvio.
seconda_istanza() {
    "$esegui" notepad >/dev/null 2>&1 &
    local altra=$!
    local w=""
    for _ in $(seq 1 300); do
        w=$(xdotool search --name "Notepad|Blocco note" 2>/dev/null | head -n 1)
        [ -n "$w" ] && break
        sleep 0.1
    done
    [ -n "$w" ] || fallisci "il Blocco note non si apre"
    sleep 0.5
    xdotool windowfocus --sync "$w" || fallisci "non riesco a dare il fuoco al Blocco note"
    case $(nome_fuoco) in
        *"Traduzione italiana di"*) fallisci "il fuoco è ancora sulla finestra" ;;
    esac
    timeout 120 "$esegui" "$programma" >"$lavoro/seconda.txt" 2>&1
    local s=$?
    [ "$s" = 0 ] || fallisci "il secondo avvio finisce con $s invece di 0"
    grep -qF "MARVOLEN è già aperto" "$lavoro/seconda.txt" ||
        fallisci "il secondo avvio non dice che l'installatore è già aperto"
    kill -0 "$pid" 2>/dev/null || fallisci "la prima finestra si è chiusa"
    xdotool search --name "già aperta" >/dev/null 2>&1 && fallisci "è comparsa la casella"
    local fuoco=""
    for _ in $(seq 1 20); do
        fuoco=$(nome_fuoco)
        case $fuoco in *"Traduzione italiana di"*) break ;; esac
        sleep 0.3
    done
    case $fuoco in
        *"Traduzione italiana di"*) ;;
        *) fallisci "la prima finestra non è tornata davanti (fuoco su «$fuoco»)" ;;
    esac
    kill "$altra" 2>/dev/null
    wait "$altra" 2>/dev/null
}

case $modo in
    avvio_fallito)
        # Wine dà ai programmi TMP e TEMP dell'utente del prefisso (HKCU\Environment), non
        # quelli di Linux: la cartella che non c'è si mette lì.
        for v in TMP TEMP; do reg_add 'HKCU\Environment' "$v" 'C:\non-esiste\temp'; done
        # Come un doppio clic: lanciato dalla shell di Windows (start), senza uscita né
        # errore standard; start /wait finisce con lo stato del programma.
        SV_COLLATERALI="$registro" "$esegui" start /wait /unix "$(realpath "$programma")" \
            >"$lavoro/uscita.txt" 2>"$lavoro/errore.txt" &
        pid=$!
        casella=$(aspetta_finestra "avvio non riuscito") ||
            fallisci "la casella d'errore non compare"
        grep -qF "avvio non riuscito: non posso preparare i file del programma" \
            "$registro/installer.log" 2>/dev/null || fallisci "manca il motivo in installer.log"
        sleep 0.5
        xdotool windowfocus --sync "$casella" || fallisci "non riesco a dare il fuoco alla casella"
        xdotool key Return
        aspetta_fine || fallisci "il programma non finisce dopo la risposta"
        [ "$stato" = 1 ] || fallisci "stato $stato invece di 1"
        ;;
    clientstate | utente_accanto_a_zero | seconda_istanza)
        if [ "$modo" != utente_accanto_a_zero ]; then
            dove=$(metti_runtime "$lavoro/EdgeWebView/Application/120.0.2210.91")
            reg_add "HKLM\\Software\\Microsoft\\EdgeUpdate\\ClientState\\$GUID" EBWebView "$dove"
        else
            vuota=$("$esegui" winepath -w "$lavoro/macchina" 2>/dev/null | tr -d '\r')
            reg_add "HKLM\\Software\\Microsoft\\EdgeUpdate\\Clients\\$GUID" pv 0.0.0.0
            reg_add "HKLM\\Software\\Microsoft\\EdgeUpdate\\Clients\\$GUID" location "$vuota"
            dove=$(metti_runtime "$lavoro/utente/120.0.2210.91")
            reg_add "HKCU\\Software\\Microsoft\\EdgeUpdate\\Clients\\$GUID" pv 120.0.2210.91
            reg_add "HKCU\\Software\\Microsoft\\EdgeUpdate\\Clients\\$GUID" location \
                "$("$esegui" winepath -w "$lavoro/utente" 2>/dev/null | tr -d '\r')"
        fi
        SV_COLLATERALI="$registro" "$esegui" "$programma" \
            >"$lavoro/uscita.txt" 2>"$lavoro/errore.txt" &
        pid=$!
        finestra=$(aspetta_finestra "Traduzione italiana di") ||
            fallisci "la finestra non si apre"
        xdotool search --name "manca un componente" >/dev/null 2>&1 &&
            fallisci "è comparsa la casella del runtime mancante"
        [ -d "$registro/WebView2" ] || fallisci "manca la cartella dei dati $registro/WebView2"
        [ "$modo" = seconda_istanza ] && seconda_istanza "$finestra"
        sleep 0.5
        xdotool windowfocus --sync "$finestra" || fallisci "non riesco a dare il fuoco alla finestra"
        xdotool key alt+F4
        aspetta_fine || fallisci "il programma non finisce dopo Alt+F4"
        [ "$stato" = 0 ] || fallisci "stato $stato invece di 0"
        ;;
    runtime_rifiuta)
        dove=$(metti_runtime "$lavoro/EdgeWebView/Application/120.0.2210.91")
        reg_add "HKLM\\Software\\Microsoft\\EdgeUpdate\\ClientState\\$GUID" EBWebView "$dove"
        [ "$con_browser" = 1 ] && metti_browser
        FINTO_WEBVIEW2=rifiuta SV_COLLATERALI="$registro" "$esegui" "$programma" \
            >"$lavoro/uscita.txt" 2>"$lavoro/errore.txt" &
        pid=$!
        if [ "$con_browser" = 1 ]; then
            nel_browser
            grep -qF "Runtime WebView2" "$lavoro/uscita.txt" ||
                fallisci "manca il consiglio del runtime sull'uscita"
        else
            casella=$(aspetta_finestra "manca un componente") ||
                fallisci "la casella del motore rotto non compare"
        fi
        grep -qF "Non riesco ad aprire la finestra" "$lavoro/uscita.txt" ||
            fallisci "manca il testo motore_rotto sull'uscita"
        for pezzo in "la finestra non si apre: " "al secondo tentativo (il primo: " "(0x80070002)"; do
            grep -qF "$pezzo" "$registro/installer.log" 2>/dev/null ||
                fallisci "manca «$pezzo» in installer.log"
        done
        if [ "$con_browser" != 1 ]; then
            sleep 0.5
            xdotool windowfocus --sync "$casella" || fallisci "non riesco a dare il fuoco alla casella"
            xdotool key n
            aspetta_fine || fallisci "il programma non finisce dopo la risposta"
            [ "$stato" = 1 ] || fallisci "stato $stato invece di 1"
        fi
        ;;
    pagina_vuota)
        dove=$(metti_runtime "$lavoro/EdgeWebView/Application/120.0.2210.91")
        reg_add "HKLM\\Software\\Microsoft\\EdgeUpdate\\ClientState\\$GUID" EBWebView "$dove"
        metti_browser
        FINTO_WEBVIEW2_CARICA=mai SV_COLLATERALI="$registro" "$esegui" "$programma" \
            >"$lavoro/uscita.txt" 2>"$lavoro/errore.txt" &
        pid=$!
        aspetta_finestra "Traduzione italiana di" >/dev/null || fallisci "la finestra non si apre"
        inizio=$(date +%s)
        nel_browser
        [ $(($(date +%s) - inizio)) -ge 14 ] || fallisci "la finestra non ha aspettato la pagina"
        grep -qF "la finestra è rimasta vuota: la pagina non si è caricata in 15 secondi" \
            "$lavoro/uscita.txt" || fallisci "manca il perché sull'uscita"
        grep -qF "la finestra non si apre: la finestra è rimasta vuota" "$registro/installer.log" ||
            fallisci "manca il perché in installer.log"
        ;;
    senza_browser)
        unset MARVOLEN_FINESTRA_SOTTO_WINE
        command -v curl >/dev/null || { echo "manca curl: salto"; exit 77; }
        "$esegui" reg delete 'HKCR\htmlfile' /f >/dev/null 2>&1 || fallisci "reg delete htmlfile"
        SV_COLLATERALI="$registro" "$esegui" "$programma" \
            >"$lavoro/uscita.txt" 2>"$lavoro/errore.txt" &
        pid=$!
        casella=$(aspetta_finestra "apri l'installatore") ||
            fallisci "la casella con l'indirizzo non compare"
        grep -qF "Non riesco ad aprire il browser da solo" "$lavoro/uscita.txt" ||
            fallisci "l'uscita non dice che il browser non parte"
        indirizzo=$(grep -o 'http://127\.0\.0\.1:[0-9]*/?k=[0-9a-f]*' "$lavoro/uscita.txt" | head -n 1)
        # Con la casella aperta il servente risponde: la pagina arriva.
        curl -s -o "$lavoro/pagina.html" "$indirizzo"
        grep -q "marvolen-segreto" "$lavoro/pagina.html" 2>/dev/null ||
            fallisci "con la casella aperta la pagina non arriva"
        sleep 0.5
        xdotool windowfocus --sync "$casella" || fallisci "non riesco a dare il fuoco alla casella"
        xdotool key Return
        aspetta_fine || fallisci "il programma non finisce dopo la pagina"
        [ "$stato" = 0 ] || fallisci "stato $stato invece di 0"
        ;;
    *)
        echo "uso: $0 avvio_fallito|clientstate|utente_accanto_a_zero|runtime_rifiuta|pagina_vuota|senza_browser|seconda_istanza WINE_ESEGUI PROGRAMMA FINTO" >&2
        exit 2
        ;;
esac
echo "ok: $modo"
exit 0
