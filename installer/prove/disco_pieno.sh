#!/bin/sh
# Un disco pieno, come lo trova un giocatore: il gioco forgiato su un tmpfs piccolo
# (size=), spazzato da nessuno spazio libero fino a quello che l'azione vuole. Ogni
# esecuzione o riesce, o dice il testo italiano dello spazio (prima di scrivere o a metà
# strada), con il gioco intatto e niente di nostro rimasto; liberato lo spazio, la
# prossima esecuzione riesce. Lo stesso per la disinstallazione, con un file che riempie
# il disco accanto al gioco tradotto.
#
#   disco_pieno.sh INSTALLER CARTELLA_DEL_GIOCO_FORGIATO
#
# Serve root (mount); esce con 77 (saltata) dicendo perché quando non si può montare.
set -u
INSTALLER=$1
ORIGINE=$2
[ -d "$ORIGINE/MARVOLEN_Data" ] || { echo "manca il gioco forgiato $ORIGINE"; exit 77; }
T=$(mktemp -d /tmp/disco_pieno.XXXXXX)
M="$T/disco"
mkdir "$M"
trap 'umount "$M" 2>/dev/null; rm -rf "$T"' EXIT
if ! mount -t tmpfs -o size=1M tmpfs "$M" 2>/dev/null; then
    echo "saltata: non posso montare un tmpfs qui (serve root, o un contenitore che lo permetta)"
    exit 77
fi
umount "$M"

GIOCO_KB=$(du -sk "$ORIGINE" | cut -f1)
DATI="$M/gioco/MARVOLEN_Data"
ORIGINALI=$(cd "$ORIGINE/MARVOLEN_Data" && sha256sum sharedassets0.assets level0 resources.assets)
errori=0
fallisce() { echo "ERRORE: $*"; errori=$((errori + 1)); }

# Niente di nostro nella cartella dei dati, e i tre contenitori originali.
intatto() {
    nostri=$(cd "$DATI" && ls -A | grep -E '^_it_|\.en\.bak$|\.tmp$|\.it\.prima$' || true)
    [ -z "$nostri" ] || fallisce "$1: restano file nostri: $nostri"
    [ "$(cd "$DATI" && sha256sum sharedassets0.assets level0 resources.assets)" = "$ORIGINALI" ] ||
        fallisce "$1: i contenitori non sono gli originali"
}
tradotto() {
    [ -f "$DATI/_it_traduzione.json" ] || fallisce "$1: manca il marcatore"
    for c in sharedassets0.assets level0 resources.assets; do
        [ -f "$DATI/$c.en.bak" ] || fallisce "$1: manca $c.en.bak"
    done
}
# Il testo dello spazio, mai quello del sistema né il consiglio sbagliato.
testo_spazio() {
    grep -q "^VERDETTO: .* NON riuscita - .*\(servono circa [0-9]* MB liberi sul disco di\|si e' riempito mentre scrivevo\|non c'e' piu' spazio sul disco\)" "$1" ||
        fallisce "$2: non dice il testo dello spazio: $(grep VERDETTO "$1")"
    ! grep -qi "No space left\|controlla che non sia aperto\|errore imprevisto" "$1" ||
        fallisce "$2: testo grezzo o consiglio sbagliato: $(grep -i 'space\|aperto\|imprevisto' "$1")"
}

installazioni=0; rifiuti=0
for extra in 0 64 256 512 1024 2048 3072 4096 6144 8192 12288 16384; do
    mount -t tmpfs -o size=$((GIOCO_KB + extra))k tmpfs "$M"
    cp -R "$ORIGINE" "$M/gioco" 2>/dev/null || { umount "$M"; continue; }
    "$INSTALLER" --gioco "$M/gioco" >"$T/uscita" 2>&1
    stato=$?
    if [ $stato = 0 ]; then
        installazioni=$((installazioni + 1)); tradotto "installa +${extra}k"
    else
        rifiuti=$((rifiuti + 1)); testo_spazio "$T/uscita" "installa +${extra}k"; intatto "installa +${extra}k"
        # Liberato lo spazio, la prossima riesce.
        mount -o remount,size=$((GIOCO_KB + 65536))k "$M"
        "$INSTALLER" --gioco "$M/gioco" >"$T/uscita" 2>&1 || fallisce "installa +${extra}k: dopo aver liberato spazio: $(grep VERDETTO "$T/uscita")"
        tradotto "installa +${extra}k, poi"
    fi
    umount "$M"
done
echo "installazione: $installazioni riuscite, $rifiuti con il testo dello spazio"

# La disinstallazione: il gioco tradotto e un file che lascia libero solo `libero` KiB.
disinstallazioni=0; rifiuti=0
for libero in 0 64 256 512 1024 2048 4096 8192; do
    mount -t tmpfs -o size=$((GIOCO_KB * 3 + 65536))k tmpfs "$M"
    cp -R "$ORIGINE" "$M/gioco"
    "$INSTALLER" --gioco "$M/gioco" >"$T/uscita" 2>&1 || fallisce "disinstalla: l'installazione di partenza"
    disponibili=$(df -k --output=avail "$M" | tail -1)
    [ "$disponibili" -gt "$libero" ] && fallocate -l $(((disponibili - libero) * 1024)) "$M/riempitivo" 2>/dev/null ||
        dd if=/dev/zero of="$M/riempitivo" bs=1k count=$((disponibili - libero)) 2>/dev/null
    "$INSTALLER" --gioco "$M/gioco" --disinstalla >"$T/uscita" 2>&1
    if [ $? = 0 ]; then
        disinstallazioni=$((disinstallazioni + 1)); intatto "disinstalla, liberi ${libero}k"
    else
        rifiuti=$((rifiuti + 1)); testo_spazio "$T/uscita" "disinstalla, liberi ${libero}k"
        tradotto "disinstalla, liberi ${libero}k"
        rm -f "$M/riempitivo"
        "$INSTALLER" --gioco "$M/gioco" --disinstalla >"$T/uscita" 2>&1 || fallisce "disinstalla, liberi ${libero}k: dopo aver liberato spazio: $(grep VERDETTO "$T/uscita")"
        intatto "disinstalla, liberi ${libero}k, poi"
    fi
    umount "$M"
done
echo "disinstallazione: $disinstallazioni riuscite, $rifiuti con il testo dello spazio"
[ $errori = 0 ] || { echo "$errori errori"; exit 1; }
echo "disco pieno: nessun gioco rovinato, ogni rifiuto con il testo dello spazio"
