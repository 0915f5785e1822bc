#!/usr/bin/env bash
# Costruisce e fa girare i bersagli libFuzzer (preset "fuzz": clang, ASan e UBSan).
#
#   scripts/fuzz.sh                      elenca i bersagli
#   scripts/fuzz.sh BERSAGLIO [SECONDI]  fa girare un bersaglio (60 secondi se non detto)
#   scripts/fuzz.sh tutti [SECONDI]      li fa girare tutti, uno dopo l'altro
#
# Il corpus di ogni bersaglio cresce in fuzz-out/<bersaglio>/ (non versionato); i
# casi che fanno cadere il bersaglio finiscono in fuzz-out/guasti/<bersaglio>/.
# Variabili facoltative: CARTELLA (cartella di build, predefinita build/fuzz),
# MARVOLEN_SOLO (cartelle dei moduli da configurare, come per cmake).
set -euo pipefail
cd "$(dirname "$0")/.."

CARTELLA=${CARTELLA:-build/fuzz}
BERSAGLIO=${1:-}
SECONDI=${2:-60}

# I bersagli dichiarati con marvolen_fuzz(...) nei CMakeLists.txt dei moduli.
elenco() {
  grep -rhoE --include=CMakeLists.txt 'marvolen_fuzz\([[:space:]]*[A-Za-z0-9_]+' \
    piattaforma tools fucina installer installa_gui gui_host 2>/dev/null |
    sed -E 's/marvolen_fuzz\([[:space:]]*//' | sort -u
}

if [ -z "$BERSAGLIO" ]; then
  echo "bersagli disponibili (uso: scripts/fuzz.sh BERSAGLIO|tutti [SECONDI]):"
  elenco | sed 's/^/  /'
  exit 0
fi
if ! [[ "$SECONDI" =~ ^[0-9]+$ ]] || [ "$SECONDI" -eq 0 ]; then
  echo "fuzz: SECONDI deve essere un intero positivo, non '$SECONDI'" >&2
  exit 2
fi

mapfile -t noti < <(elenco)
if [ "$BERSAGLIO" = tutti ]; then
  bersagli=("${noti[@]}")
else
  if ! printf '%s\n' "${noti[@]}" | grep -x -- "$BERSAGLIO" >/dev/null; then
    echo "fuzz: bersaglio sconosciuto '$BERSAGLIO'; quelli disponibili:" >&2
    elenco | sed 's/^/  /' >&2
    exit 2
  fi
  bersagli=("$BERSAGLIO")
fi

configura=(cmake --preset fuzz -B "$CARTELLA")
[ -n "${MARVOLEN_SOLO:-}" ] && configura+=("-DMARVOLEN_SOLO=$MARVOLEN_SOLO")
mkdir -p "$(dirname "$CARTELLA")"
if ! "${configura[@]}" >"$CARTELLA.configura.log" 2>&1; then
  cat "$CARTELLA.configura.log" >&2
  exit 1
fi
cmake --build "$CARTELLA" -j"${JOBS:-2}" --target "${bersagli[@]}"

esito=0
for b in "${bersagli[@]}"; do
  eseguibile=$(find "$CARTELLA" -type f -name "$b" -perm -u+x | head -1)
  if [ -z "$eseguibile" ]; then
    echo "fuzz: non trovo l'eseguibile di $b in $CARTELLA" >&2
    exit 1
  fi
  mkdir -p "fuzz-out/$b" "fuzz-out/guasti/$b"
  echo "== $b per $SECONDI secondi (corpus fuzz-out/$b)"
  if ! "$eseguibile" -max_total_time="$SECONDI" -print_final_stats=1 \
      -artifact_prefix="fuzz-out/guasti/$b/" "fuzz-out/$b"; then
    echo "fuzz: $b si è fermato su un guasto; i casi sono in fuzz-out/guasti/$b/" >&2
    esito=1
  fi
done
exit $esito
