#!/usr/bin/env bash
# Banco di misura (bench/README.md): forgia la copia piena una volta per seme e
# misura il salvataggio di resources.assets contro lettura e impronta, e la fucina.
# Argomenti passati al programma: [--seme S] [--cartella CARTELLA] [--giri N].
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset nativo >/dev/null
cmake --build build/nativo -j2 --target bench | tail -n 1
exec build/nativo/bench/bench "$@"
