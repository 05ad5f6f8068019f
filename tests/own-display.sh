#!/usr/bin/env bash
# Runs one test on an X server of its own (Xvfb, 1920 x 1080, 24 bits), so that
# UI tests running in parallel never take each other's focus or keystrokes.
# Xvfb picks a free display itself and says which one when it is ready.
# HLR_XVFB_SCREENS="1280x720x24 1920x1080x24" gives the server one X screen per
# entry instead, which Qt's xcb platform sees as that many monitors.
set -uo pipefail
ready=$(mktemp)
screens=()
n=0
for size in ${HLR_XVFB_SCREENS:-1920x1080x24}; do
    screens+=(-screen "$n" "$size")
    n=$((n + 1))
done
Xvfb -displayfd 3 "${screens[@]}" -nolisten tcp 3>"$ready" 2>/dev/null &
server=$!
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; rm -f "$ready"' EXIT
for _ in $(seq 300); do
    grep -q '^[0-9][0-9]*$' "$ready" 2>/dev/null && break
    kill -0 "$server" 2>/dev/null || { echo "Xvfb did not start" >&2; exit 1; }
    sleep 0.1
done
display=$(head -n 1 "$ready")
[ -n "$display" ] || { echo "Xvfb gave no display" >&2; exit 1; }
export DISPLAY=":$display"
"$@"
