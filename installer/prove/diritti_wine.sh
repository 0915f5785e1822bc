#!/bin/sh
# La build per Windows sotto wine, eseguita da un utente ordinario ("nobody", con un prefisso
# di wine suo) su un gioco in una cartella di un altro utente (root): come un gioco sotto
# "Programmi" per un programma senza diritti di amministratore. La verifica, l'installazione e
# la disinstallazione dicono in italiano quale cartella, offrono il riavvio come
# amministratore dove serve, escono con 1 e non scrivono niente; appena la cartella è dell'utente tutto va.
#
#   diritti_wine.sh INSTALLER.EXE TRADUZIONE.JSON CARTELLA_DEL_GIOCO_FORGIATO
#
# Serve root (per cambiare utente) con setpriv e wine; altrimenti esce con 77 (saltata).
set -u
INSTALLER=$1
PACCHETTO=$2
ORIGINE=$3
[ "$(id -u)" = 0 ] || { echo "serve root per girare come un altro utente"; exit 77; }
command -v setpriv >/dev/null && command -v wine >/dev/null || { echo "manca setpriv o wine"; exit 77; }
[ -f "$PACCHETTO" ] && [ -d "$ORIGINE/MARVOLEN_Data" ] || { echo "manca il pacchetto o il gioco"; exit 77; }
GRUPPO=$(id -g nobody) || { echo "manca l'utente nobody"; exit 77; }

T=$(mktemp -d /tmp/diritti-wine.XXXXXX)
CASA="$T/casa"
finisci() {
    setpriv --reuid=nobody --regid="$GRUPPO" --clear-groups env HOME="$CASA" \
        WINEPREFIX="$CASA/prefisso" wineserver -k 2>/dev/null
    rm -rf "$T"
}
trap finisci EXIT
chmod 755 "$T"
mkdir -p "$CASA" "$T/programma"
chown nobody "$CASA"
cp "$INSTALLER" "$T/programma/installer.exe"
cp "$PACCHETTO" "$T/programma/traduzione.json"
chmod -R a+rX "$T/programma"
G="$T/gioco"
cp -R "$ORIGINE" "$G"
chown -R root:root "$G"
chmod -R a+rX,go-w "$G"
G_WIN="Z:$(printf '%s' "$G" | tr / '\\')"
DATI_WIN="$G_WIN\\MARVOLEN_Data"

come_utente() {
    setpriv --reuid=nobody --regid="$GRUPPO" --clear-groups env HOME="$CASA" \
        WINEPREFIX="$CASA/prefisso" WINEDEBUG=-all WINEDLLOVERRIDES="winedbg.exe=d;mscoree=d;mshtml=d" "$@"
}
come_utente wine cmd /c exit </dev/null >/dev/null 2>&1

guasti=0
sbaglio() { echo "SBAGLIATO: $*"; guasti=$((guasti + 1)); }
impronte() { (cd "$G" && find . -type f -exec sha256sum {} + | sort; find . | sort); }
contiene() { case "$1" in *"$2"*) return 0 ;; esac; return 1; }
esegui() {
    USCITA=$(come_utente wine "$T/programma/installer.exe" --gioco "$G_WIN" "$@" 2>&1 </dev/null)
    CODICE=$?
    printf '%s\n' "--- installer.exe $* (uscita $CODICE)" "$USCITA"
}

PRIMA=$(impronte)
for modo in --verifica "" --disinstalla; do
    # shellcheck disable=SC2086
    esegui $modo
    [ "$CODICE" = 1 ] || sbaglio "installer.exe $modo: uscita $CODICE invece di 1"
    contiene "$USCITA" "nella cartella «$DATI_WIN»" ||
        sbaglio "installer.exe $modo non nomina la cartella"
    # Wine dà a ogni processo il gettone pieno d'amministratore: il riavvio non servirebbe e
    # il testo dice l'altra strada. Un processo non elevato (Windows) lo offre.
    contiene "$USCITA" "Riavvia questo programma come amministratore" ||
        contiene "$USCITA" "controlla che la cartella non sia protetta" ||
        sbaglio "installer.exe $modo non dice che cosa fare"
    contiene "$USCITA" "Non ho toccato niente." || sbaglio "installer.exe $modo"
    for straniero in imprevisto "Access denied" "Permission denied" "Accesso negato"; do
        ! contiene "$USCITA" "$straniero" || sbaglio "installer.exe $modo dice '$straniero'"
    done
    [ "$(impronte)" = "$PRIMA" ] || sbaglio "installer.exe $modo ha scritto nel gioco"
done

chown -R nobody "$G"
esegui
[ "$CODICE" = 0 ] && contiene "$USCITA" "VERDETTO: installazione riuscita" ||
    sbaglio "installazione dopo: uscita $CODICE"
esegui --disinstalla
[ "$CODICE" = 0 ] || sbaglio "disinstallazione dopo: uscita $CODICE"
[ "$(impronte)" = "$PRIMA" ] || sbaglio "dopo la disinstallazione il gioco non e' quello di prima"

echo "diritti sotto wine: $guasti guasti"
[ "$guasti" = 0 ]
