#!/usr/bin/env bash
# Costruisce e prova tutto: nativo, con ASan+UBSan, per Windows sotto wine.
# Le ultime righe sono un riassunto per piattaforma:
#   linux: N passed, N failed
#   windows: N passed, N failed
set -uo pipefail
cd "$(dirname "$0")/.."
JOBS=${JOBS:-$(nproc)}
esito=0

# conta PRESET -> stampa "passati falliti" dalle righe finali di ctest
conta() {
  local log=$1 tot fal
  tot=$(grep -Eo 'tests failed out of [0-9]+' "$log" | tail -1 | grep -Eo '[0-9]+$')
  fal=$(grep -Eo '[0-9]+ tests failed out of' "$log" | tail -1 | grep -Eo '^[0-9]+')
  if [ -z "$tot" ]; then echo "0 0"; return; fi
  echo "$((tot - fal)) $fal"
}

costruisci() {  # preset
  local p=$1
  echo "== costruisco $p"
  if ! cmake --preset "$p" >"build/$p.configura.log" 2>&1; then
    cat "build/$p.configura.log"; return 1
  fi
  cmake --build "build/$p" -j"$JOBS" 2>&1 | tail -n 30
  return "${PIPESTATUS[0]}"
}

prova() {  # preset -> scrive build/PRESET.ctest.log
  local p=$1
  echo "== prove $p"
  ctest --test-dir "build/$p" -j"$JOBS" --output-on-failure --timeout 900 >"build/$p.ctest.log" 2>&1
  local r=$?
  grep -E 'Failed|\*\*\*|tests passed|tests failed' "build/$p.ctest.log" | tail -n 40
  # Ciò che ogni prova fallita ha stampato (le ultime righe), perché un guasto visto solo
  # nella CI si possa capire dal suo resoconto.
  if [ $r != 0 ]; then
    awk '/\*\*\*(Failed|Timeout|Exception)/ { dentro = 1; n = 0; print "---- " $0; next }
         /^ *[0-9]+\/[0-9]+ Test +#/ || /^ *Start +[0-9]+:/ { dentro = 0 }
         dentro && n < 80 { print; n++ }' "build/$p.ctest.log"
  fi
  return $r
}

mkdir -p build
declare -A passati falliti rotti
for p in nativo debug-asan windows; do passati[$p]=0; falliti[$p]=0; rotti[$p]=0; done

for p in nativo debug-asan; do
  if costruisci "$p"; then
    prova "$p" || esito=1
    read -r ok ko < <(conta "build/$p.ctest.log")
    passati[$p]=$ok; falliti[$p]=$ko
  else
    rotti[$p]=1; esito=1
  fi
done

if costruisci windows; then
  # Un prefisso di wine nuovo per ogni giro, e i servizi avviati prima e
  # fermati dopo: altrimenti ctest aspetta i processi di wine in sottofondo.
  export WINEPREFIX
  WINEPREFIX=$(mktemp -d /tmp/marvolen-wine.XXXXXX)
  export WINEDEBUG=-all WINEDLLOVERRIDES="winedbg.exe=d;mscoree=d;mshtml=d"
  wineserver -p
  wine cmd /c exit </dev/null >/dev/null 2>&1
  prova windows || esito=1
  wineserver -k 2>/dev/null
  rm -rf "$WINEPREFIX"
  read -r ok ko < <(conta build/windows.ctest.log)
  passati[windows]=$ok; falliti[windows]=$ko
else
  rotti[windows]=1; esito=1
fi

lin_ok=$((passati[nativo] + passati[debug-asan]))
lin_ko=$((falliti[nativo] + falliti[debug-asan]))
echo
for p in nativo debug-asan windows; do
  [ "${rotti[$p]}" = 1 ] && echo "ATTENZIONE: la build $p non è riuscita"
done
[ "${rotti[nativo]}" = 1 ] || [ "${rotti[debug-asan]}" = 1 ] && lin_ko=$((lin_ko + 1))
win_ko=${falliti[windows]}
[ "${rotti[windows]}" = 1 ] && win_ko=$((win_ko + 1))
echo "linux: $lin_ok passed, $lin_ko failed"
echo "windows: ${passati[windows]} passed, $win_ko failed"
exit $esito
