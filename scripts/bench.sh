#!/usr/bin/env bash
# Banco di misura (bench/README.md): forgia la copia piena una volta per seme e
# misura il salvataggio di resources.assets contro lettura e impronta, apertura,
# salvataggio e scrittura contro la copia del file, e la fucina; poi i passi della
# catena (catena_bench) e l'installazione intera (installa_bench) contro i loro
# pavimenti, ciascuno su una copia piena forgiata in una cartella temporanea.
# Argomenti passati a bench: [--seme S] [--cartella CARTELLA] [--giri N].
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset nativo >/dev/null
cmake --build build/nativo -j2 --target bench catena_bench installa_bench | tail -n 1
# Ogni banco esce con 1 anche quando un rapporto manca l'obiettivo: il suo VERDETTO lo
# dice, gli altri girano lo stesso e lo stato finale lo riporta.
esito=0
build/nativo/bench/bench "$@" || esito=$?
build/nativo/bench/catena_bench || esito=$?
build/nativo/bench/installa_bench || esito=$?
exit "$esito"
