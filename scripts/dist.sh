#!/usr/bin/env bash
# make dist [DATI=CARTELLA]: il programma impacchettato, un solo file con i dati dentro,
#   dist/MARVOLEN-ITA.exe   Windows x86-64 (mingw-w64, statico, sottosistema grafico)
#   dist/marvolen-ita       Linux x86-64
#   dist/SHA256SUMS         le impronte SHA-256 dei file costruiti (sha256sum -c SHA256SUMS)
# Lo stesso albero, nella stessa cartella, dà gli stessi byte.
# I dati (gui.json, traduzione.json, ui/index.html, "screen e video/header.jpg") vengono
# da DATI; senza, dalla traduzione d'esempio della copia piena forgiata (dati_dist.sh).
#   dist.sh [--solo-linux]   (make demo costruisce solo il programma per Linux)
set -euo pipefail
cd "$(dirname "$0")/.."
SOLO_LINUX=0
[[ "${1:-}" == "--solo-linux" ]] && SOLO_LINUX=1

# Si configura solo quando serve: un albero già configurato con gli stessi dati si
# costruisce e basta (ninja rifà da sé la configurazione se un CMakeLists.txt è cambiato).
configura() {  # preset [cartella dei dati]
    if [[ -f "build/$1/build.ninja" ]] && { [[ $# -lt 2 ]] || grep -qxF "MARVOLEN_DATI:PATH=$2" "build/$1/CMakeCache.txt"; }; then
        return
    fi
    cmake --preset "$1" ${2:+-DMARVOLEN_DATI="$2"} >/dev/null
}
configura nativo
if [[ -n "${DATI:-}" ]]; then
    DATI_DIST="$(cd "$DATI" && pwd)"
    for f in gui.json traduzione.json ui/index.html "screen e video/header.jpg"; do
        [[ -f "$DATI_DIST/$f" ]] || { echo "make dist: manca $DATI_DIST/$f" >&2; exit 1; }
    done
else
    cmake --build build/nativo -j2 --target fucina confeziona gui_host_dati | tail -n 1
    source scripts/dati_dist.sh
fi

mkdir -p dist
echo "Costruisco dist/marvolen-ita con i dati di $DATI_DIST…"
configura nativo "$DATI_DIST"
cmake --build build/nativo -j2 --target marvolen_ita | tail -n 1
cp build/nativo/gui_host/marvolen-ita dist/marvolen-ita.tmp && mv dist/marvolen-ita.tmp dist/marvolen-ita
if [[ "$SOLO_LINUX" == 0 ]]; then
    echo "Costruisco dist/MARVOLEN-ITA.exe (mingw-w64) con gli stessi dati…"
    configura windows "$DATI_DIST"
    cmake --build build/windows -j2 --target marvolen_ita | tail -n 1
    cp build/windows/gui_host/MARVOLEN-ITA.exe dist/MARVOLEN-ITA.exe.tmp
    mv dist/MARVOLEN-ITA.exe.tmp dist/MARVOLEN-ITA.exe
fi
# Le impronte dei file appena costruiti, da pubblicare accanto a loro: lo stesso albero
# dà gli stessi byte, quindi chi scarica può controllare (README, «Check a download»).
costruiti=(marvolen-ita)
[[ "$SOLO_LINUX" == 0 ]] && costruiti+=(MARVOLEN-ITA.exe)
(cd dist && sha256sum "${costruiti[@]}" >SHA256SUMS.tmp && mv SHA256SUMS.tmp SHA256SUMS)
ls -l dist/
cat dist/SHA256SUMS
