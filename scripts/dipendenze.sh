#!/usr/bin/env bash
# Installa tutto ciò che serve al progetto. Idempotente: quando c'è già tutto
# non scarica nulla e finisce in un attimo.
set -euo pipefail
cd "$(dirname "$0")/.."

PACCHETTI=(
  cmake ninja-build make g++ clang libclang-rt-14-dev pkg-config
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev libcli11-dev libssl-dev libfreetype-dev libboost-dev
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  wine wine64 mono-mcs
  fonts-dejavu-core dpkg-dev xvfb python3 imagemagick curl
  chromium
  libwebkit2gtk-4.1-0 xdotool
)
# Node.js per le prove della pagina: quello di Debian quando la macchina non ne ha già uno.
command -v npm >/dev/null 2>&1 || PACCHETTI+=(nodejs npm)

mancanti=()
for p in "${PACCHETTI[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || mancanti+=("$p")
done
if ((${#mancanti[@]})); then
  echo "dipendenze: installo ${mancanti[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y --no-install-recommends "${mancanti[@]}"
fi

# FreeType statica per Windows, dal pacchetto sorgente di Debian.
DEPS="$PWD/.deps"
if [ ! -f "$DEPS/mingw/lib/libfreetype.a" ]; then
  echo "dipendenze: costruisco FreeType per Windows"
  if ! grep -rqs "deb-src" /etc/apt/sources.list /etc/apt/sources.list.d/ && \
     ! grep -rqs "Types:.*deb-src" /etc/apt/sources.list.d/; then
    suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
    printf 'Types: deb-src\nURIs: http://deb.debian.org/debian\nSuites: %s\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
      "$suite" > /etc/apt/sources.list.d/marvolen-sorgenti.sources
    apt-get update -qq
  fi
  rm -rf "$DEPS/src/freetype"
  mkdir -p "$DEPS/src/freetype"
  (cd "$DEPS/src/freetype" && apt-get source -qq freetype >/dev/null 2>&1)
  dir=$(find "$DEPS/src/freetype" -maxdepth 1 -type d -name 'freetype-*' | head -1)
  cmake -S "$dir" -B "$DEPS/src/freetype/build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw.cmake" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$DEPS/mingw" -DBUILD_SHARED_LIBS=OFF \
    -DFT_DISABLE_ZLIB=ON -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_PNG=ON \
    -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BROTLI=ON >/dev/null
  cmake --build "$DEPS/src/freetype/build" >/dev/null
  cmake --install "$DEPS/src/freetype/build" >/dev/null
fi

# Le prove della pagina guidano il chromium di Debian con puppeteer-core (che non scarica
# nessun browser), installato dal package-lock accanto alle prove.
PROVE_PAGINA=gui_host/ui/prove
if [ ! -d "$PROVE_PAGINA/node_modules/puppeteer-core" ] || \
   [ "$PROVE_PAGINA/package-lock.json" -nt "$PROVE_PAGINA/node_modules/.package-lock.json" ]; then
  echo "dipendenze: npm ci per le prove della pagina"
  (cd "$PROVE_PAGINA" && npm ci --no-audit --no-fund --loglevel=error)
fi
