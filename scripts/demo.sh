#!/usr/bin/env bash
# Il lavoro principale sul gioco d'esempio: cresce con ogni capacità del progetto.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset nativo >/dev/null
cmake --build build/nativo -j"$(nproc)" | tail -n 1
echo
echo "MARVOLEN-ITA, dimostrazione"
echo "Per ora esistono solo le fondamenta (lettore di byte, prove, build per Windows)."
echo "Non esistono ancora: la fucina del gioco d'esempio, la catena di ricostruzione, il motore, la finestra."
