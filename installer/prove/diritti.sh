#!/bin/sh
# Un gioco in una cartella che questo utente può leggere ma non scrivere, come un gioco sotto
# "Programmi" per un programma senza diritti di amministratore: la verifica, l'installazione e
# la disinstallazione dicono in italiano quale cartella e perché, escono con 1 e non scrivono
# niente; un disco in sola lettura lo stesso; appena la cartella è scrivibile tutto va subito,
# e il file di prova lasciato da un'esecuzione finita sparisce (uno che solo gli somiglia no).
#
#   diritti.sh INSTALLER CARTELLA_DEL_GIOCO_FORGIATO
#
# Da root il programma gira come "nobody" (setpriv) su una copia di root: root ignora i
# permessi, quindi una prova con chmod da root non proverebbe niente. Da un utente ordinario
# la copia è sua, senza il permesso di scrittura. Esce con 77 (saltata) se non si può.
set -u
INSTALLER=$1
ORIGINE=$2
[ -d "$ORIGINE/MARVOLEN_Data" ] || { echo "manca il gioco forgiato $ORIGINE"; exit 77; }

T=$(mktemp -d /tmp/diritti.XXXXXX)
trap 'chmod -R u+w "$T" 2>/dev/null; rm -rf "$T"' EXIT
chmod 755 "$T"
G="$T/gioco"
cp -R "$ORIGINE" "$G"
DATI="$G/MARVOLEN_Data"
# Il programma (con il pacchetto accanto) in una cartella che anche l'altro utente può
# attraversare: la build può stare sotto una casa chiusa agli altri.
mkdir "$T/programma"
cp "$INSTALLER" "$T/programma/"
cp "$(dirname "$INSTALLER")/traduzione.json" "$T/programma/"
chmod -R a+rX "$T/programma"
INSTALLER="$T/programma/$(basename "$INSTALLER")"

if [ "$(id -u)" = 0 ]; then
    command -v setpriv >/dev/null || { echo "manca setpriv"; exit 77; }
    GRUPPO=$(id -g nobody) || { echo "manca l'utente nobody"; exit 77; }
    come_utente() { setpriv --reuid=nobody --regid="$GRUPPO" --clear-groups "$@"; }
    chown -R root:root "$G"
    chmod -R a+rX,go-w "$G"
    rendi_scrivibile() { chown -R nobody "$G"; }
    PERCHE="appartiene a root, con i permessi rwxr-xr-x, e tu sei nobody"
else
    come_utente() { "$@"; }
    chmod -R a-w "$G"
    rendi_scrivibile() { chmod -R u+w "$G"; }
    PERCHE="con i permessi r-xr-xr-x"
fi

guasti=0
sbaglio() { echo "SBAGLIATO: $*"; guasti=$((guasti + 1)); }
impronte() { (cd "$G" && find . -type f -exec sha256sum {} + | sort; find . | sort); }
contiene() { case "$1" in *"$2"*) return 0 ;; esac; return 1; }

# Uscita e codice d'uscita di una riga di comando del programma, come l'utente.
esegui() {
    USCITA=$(come_utente "$INSTALLER" --gioco "$G" "$@" 2>&1)
    CODICE=$?
    printf '%s\n' "--- installer $* (uscita $CODICE)" "$USCITA"
}

PRIMA=$(impronte)
for modo in --verifica "" --disinstalla; do
    # shellcheck disable=SC2086
    esegui $modo
    [ "$CODICE" = 1 ] || sbaglio "installer $modo: uscita $CODICE invece di 1"
    contiene "$USCITA" "non ho il permesso di scrivere nella cartella «$DATI»" ||
        sbaglio "installer $modo non nomina la cartella"
    contiene "$USCITA" "$PERCHE" || sbaglio "installer $modo non dice di chi e' la cartella"
    contiene "$USCITA" "Non ho toccato niente." || sbaglio "installer $modo"
    for straniero in imprevisto "Permission denied" "Read-only"; do
        ! contiene "$USCITA" "$straniero" || sbaglio "installer $modo dice '$straniero'"
    done
    [ "$(impronte)" = "$PRIMA" ] || sbaglio "installer $modo ha scritto nel gioco"
done

# Un disco in sola lettura (solo da root, con un montaggio in uno spazio di nomi suo).
if [ "$(id -u)" = 0 ] && unshare -m true 2>/dev/null; then
    USCITA=$(unshare -m sh -c 'mount --bind "$1" "$1" && mount -o remount,bind,ro "$1" &&
             "$2" --gioco "$1" --verifica' sh "$G" "$INSTALLER" 2>&1)
    CODICE=$?
    printf '%s\n' "--- installer --verifica su un disco in sola lettura (uscita $CODICE)" "$USCITA"
    [ "$CODICE" = 1 ] || sbaglio "sola lettura: uscita $CODICE"
    contiene "$USCITA" "sta su un disco in sola lettura" || sbaglio "sola lettura non detta"
    ! contiene "$USCITA" "Read-only" || sbaglio "sola lettura: testo del sistema"
    [ "$(impronte)" = "$PRIMA" ] || sbaglio "sola lettura: ha scritto nel gioco"
else
    echo "(disco in sola lettura saltato: serve root e unshare -m)"
fi

# Di nuovo scrivibile: tutto va subito. Un file di prova di un'esecuzione finita si toglie.
rendi_scrivibile
come_utente touch "$DATI/_it_sonda-99999999999-1-0badcafe" "$DATI/_it_sonda-mio"
esegui
[ "$CODICE" = 0 ] && contiene "$USCITA" "VERDETTO: installazione riuscita" ||
    sbaglio "installazione dopo: uscita $CODICE"
[ ! -e "$DATI/_it_sonda-99999999999-1-0badcafe" ] || sbaglio "file di prova rimasto"
[ -e "$DATI/_it_sonda-mio" ] || sbaglio "tolto un file che non e' nostro"
rm -f "$DATI/_it_sonda-mio"
esegui --disinstalla
[ "$CODICE" = 0 ] || sbaglio "disinstallazione dopo: uscita $CODICE"
[ "$(impronte)" = "$PRIMA" ] || sbaglio "dopo la disinstallazione il gioco non e' quello di prima"

echo "diritti: $guasti guasti"
[ "$guasti" = 0 ]
