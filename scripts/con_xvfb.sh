#!/usr/bin/env bash
# Esegue un comando su un Xvfb suo (numero di display scelto da Xvfb stesso), con una
# casa e cartelle XDG private, e ferma Xvfb per numero di processo alla fine, anche se
# il comando fallisce. Dà lo stato d'uscita del comando; 77 (prova saltata) quando
# mancano Xvfb o xdotool.
#   scripts/con_xvfb.sh COMANDO [ARGOMENTI...]
set -euo pipefail
command -v Xvfb >/dev/null || { echo "PROVA SALTATA: manca Xvfb (pacchetto xvfb)"; exit 77; }
command -v xdotool >/dev/null || { echo "PROVA SALTATA: manca xdotool (pacchetto xdotool)"; exit 77; }
LAVORO="$(mktemp -d "${TMPDIR:-/tmp}/con-xvfb-XXXXXX")"
PID_XVFB=""
ferma() {
    [[ -n "$PID_XVFB" ]] && kill "$PID_XVFB" 2>/dev/null && wait "$PID_XVFB" 2>/dev/null
    rm -rf "$LAVORO"
}
trap 'ferma || true' EXIT
Xvfb -displayfd 1 -screen 0 1024x900x24 -nolisten tcp >"$LAVORO/display" 2>"$LAVORO/xvfb.log" &
PID_XVFB=$!
for _ in $(seq 100); do [[ -s "$LAVORO/display" ]] && break; sleep 0.1; done
[[ -s "$LAVORO/display" ]] || { echo "Xvfb non è partito: $(cat "$LAVORO/xvfb.log")" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$LAVORO/display")"
unset WAYLAND_DISPLAY
export HOME="$LAVORO/casa" XDG_RUNTIME_DIR="$LAVORO/run"
# Le impostazioni di GTK in memoria: nessun dconf da avviare né da riempire.
export GSETTINGS_BACKEND=memory
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share" XDG_CACHE_HOME="$HOME/.cache"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
stato=0
"$@" || stato=$?
exit $stato
