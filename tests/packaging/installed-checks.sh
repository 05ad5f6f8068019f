#!/usr/bin/env bash
# Run by install-test.sh inside the fresh root, after the package is installed:
# the tools, the headless router and the window, as a user would start them.
set -euo pipefail
echo "== halvaro-mire et halvaro-probe"
# A private discovery domain, senders on loopback.
ndi_env=(HLR_NDI_DOMAIN=install-$$ HLR_NDI_LOOPBACK=1 HLR_NDI_MACHINE=INSTALL XDG_RUNTIME_DIR=/tmp/run)
mkdir -m 700 -p /tmp/run
env "${ndi_env[@]}" halvaro-mire --name "Mire 1" --resolution 1280x720 --rate 25 --seconds 60 \
    > "/tmp/mire.log" 2>&1 &
mire=$!
sleep 2
env "${ndi_env[@]}" halvaro-probe --list | tee "/tmp/list.txt"
grep -qx 'source=INSTALL (Mire 1)' "/tmp/list.txt"
env "${ndi_env[@]}" halvaro-probe --source "INSTALL (Mire 1)" --seconds 2 | tee "/tmp/probe.txt"
grep -q 'width=1280 height=720' "/tmp/probe.txt"

echo "== halvaro --headless"
port=18081
mkdir -p "/root/.config/Halvaro"
printf '[ctl]\nhttpOn=true\nhttpPort=%d\n' "$port" > "/root/.config/Halvaro/NDI Multiviewer.conf"
env "${ndi_env[@]}" halvaro --headless > "/tmp/router.log" 2>&1 &
router=$!
# The minimal root has no curl: bash's own /dev/tcp speaks the request.
http_get() {
    ( exec 3<>"/dev/tcp/127.0.0.1/$port" && printf 'GET %s HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n' "$1" >&3 && cat <&3 ) 2>/dev/null
}
state=
for _ in $(seq 1 50); do
    state=$(http_get /api/state) && break
    sleep 0.2
done
echo "$state" | tail -1 | cut -c1-200
grep -q '"ok":true' <<< "$state"
grep -q '"name":"HLR Out 1"' <<< "$state"
for _ in $(seq 1 50); do
    http_get /api/sources | grep -q 'INSTALL (Mire 1)' && break
    sleep 0.2
done
http_get "/api/route?out=1&source=Mire+1" | tail -1
env "${ndi_env[@]}" halvaro-probe --source "INSTALL (HLR Out 1)" --seconds 2 | tee "/tmp/out.txt"
grep -q 'width=1280 height=720' "/tmp/out.txt"
kill -TERM "$router"
wait "$router"
cat "/tmp/router.log"
kill "$mire" 2>/dev/null || true
wait "$mire" 2>/dev/null || true
echo "== halvaro (fenêtre, sur la plateforme offscreen)"
# The interface checks and loads every QML module it imports at start: a
# complete installation keeps the main window running.
set +e
env "${ndi_env[@]}" QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software \
    timeout 10 halvaro > "/tmp/gui.log" 2>&1
code=$?
set -e
cat "/tmp/gui.log"
[ "$code" -eq 124 ] || { echo "halvaro ended with code $code" >&2; exit 1; }
# With a module missing, the window that says so would keep running too.
! grep -q "ne peut pas démarrer" /tmp/gui.log

