#!/usr/bin/env bash
# Le prove della catena sotto ThreadSanitizer (a richiesta, non in `make test`).
# Configura build/tsan con i soli moduli che la catena usa, costruisce le prove della
# catena e delle cache del processo e le esegue una per una, ogni programma di prova
# in un processo solo (così le cache restano piene da un caso all'altro). Un rapporto
# di TSan ferma il programma con il codice 66; l'ultima riga dice l'esito:
#   tsan: N programmi puliti, N con guasti
set -uo pipefail
cd "$(dirname "$0")/.."
JOBS=${JOBS:-$(nproc)}
MODULI="piattaforma/testo;piattaforma/sistema;piattaforma/impronta;piattaforma/asset;piattaforma/generatore;piattaforma/font;tools/csvmap;tools/textasset;tools/serializzato;tools/comune;tools/gerarchia;tools/applica_catalogo;tools/applica_precotte;tools/applica_testo_cotto;fucina"
PROVE=(tools/comune/comune_test tools/comune/registro_test piattaforma/font/font_test
       tools/applica_catalogo/applica_catalogo_test tools/applica_precotte/applica_precotte_test
       tools/applica_testo_cotto/applica_testo_cotto_test tools/applica_testo_cotto/catena_fili_test)

mkdir -p build
if ! cmake --preset tsan -DMARVOLEN_SOLO="$MODULI" >build/tsan.configura.log 2>&1; then
  cat build/tsan.configura.log; exit 1
fi
bersagli=()
for p in "${PROVE[@]}"; do bersagli+=(--target "$(basename "$p")"); done
cmake --build build/tsan -j"$JOBS" "${bersagli[@]}" 2>&1 | tail -n 20
[ "${PIPESTATUS[0]}" -eq 0 ] || exit 1

puliti=0; guasti=0
for p in "${PROVE[@]}"; do
  echo "== $p"
  log="build/tsan/$(basename "$p").log"
  ( cd "build/tsan/$(dirname "$p")" &&
    TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1" "./$(basename "$p")" ) >"$log" 2>&1
  r=$?
  tail -n 3 "$log"
  if [ $r -eq 0 ]; then puliti=$((puliti + 1)); else guasti=$((guasti + 1)); echo "   codice $r, vedi $log"; fi
done
echo "tsan: $puliti programmi puliti, $guasti con guasti"
[ $guasti -eq 0 ]
