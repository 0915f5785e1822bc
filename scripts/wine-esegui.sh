#!/usr/bin/env bash
# Esegue un programma Windows sotto wine con le impostazioni delle prove:
# nessun messaggio di debug, nessun debugger (senza, un crash può uscire con 0),
# un prefisso dedicato se chi chiama non ne ha scelto uno.
export WINEDEBUG=-all
export WINEDLLOVERRIDES="winedbg.exe=d;mscoree=d;mshtml=d"
export WINEPREFIX="${WINEPREFIX:-${TMPDIR:-/tmp}/marvolen-wine}"
exec wine "$@"
