#!/usr/bin/env bash
# A newcomer's installation: a fresh minimal Debian 12 root (debootstrap), the
# package installed there with `apt-get install ./halvaro_*.deb` and nothing
# else, then halvaro-mire and halvaro-probe run there and the headless router
# started and its HTTP state read. It proves the package's dependencies are
# complete. Needs root and the Debian mirror of /etc/apt/sources.list*; takes a
# few minutes, so it runs on demand only:
#     sudo tests/packaging/install-test.sh build/halvaro_1.0_amd64.deb
set -euo pipefail
deb=$(realpath "${1:?usage: install-test.sh halvaro_<version>_<arch>.deb}")
[ "$(id -u)" -eq 0 ] || { echo "install-test.sh: needs root (debootstrap, chroot)" >&2; exit 77; }

# The mirror this machine's own apt uses (deb822 or one-line sources).
mirror=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources 2>/dev/null \
    | grep -v '^#' | grep -oE 'https?://[^ ]*/debian/?( |$)' | head -1 | tr -d ' ' || true)
mirror=${mirror:-http://deb.debian.org/debian}
if ! curl -fsS --max-time 20 -o /dev/null "${mirror%/}/dists/bookworm/Release"; then
    echo "install-test.sh: Debian mirror $mirror unreachable" >&2
    exit 77
fi

root=$(mktemp -d /var/tmp/hlr-install-XXXXXX)
cleanup() {
    for m in proc sys dev/pts dev; do umount -l "$root/$m" 2>/dev/null || true; done
    rm -rf --one-file-system "$root"
}
trap cleanup EXIT

echo "== debootstrap bookworm ($mirror) dans $root"
debootstrap --variant=minbase bookworm "$root" "$mirror" > "$root.debootstrap.log" 2>&1 \
    || { tail -20 "$root.debootstrap.log"; exit 1; }
rm -f "$root.debootstrap.log"
mount -t proc proc "$root/proc"
mount -t sysfs sys "$root/sys"
mount --bind /dev "$root/dev"
mount --bind /dev/pts "$root/dev/pts"
cp /etc/resolv.conf "$root/etc/resolv.conf"
cp "$deb" "$root/tmp/"
in_root() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@"; }

echo "== apt-get install ./${deb##*/}"
in_root apt-get update -qq
in_root sh -c "cd /tmp && DEBIAN_FRONTEND=noninteractive apt-get install -y -q ./${deb##*/}" | tail -3
in_root dpkg -s halvaro | grep -E '^(Status|Version):'

echo "== halvaro-mire et halvaro-probe"
# A private discovery domain on loopback: nothing leaves the root's processes.
ndi_env=(HLR_NDI_DOMAIN=install-$$ HLR_NDI_LOOPBACK=1 HLR_NDI_MACHINE=INSTALL XDG_RUNTIME_DIR=/tmp/run)
in_root sh -c 'mkdir -m 700 -p /tmp/run'
# chroot and env exec the program: $! is its own process.
chroot "$root" /usr/bin/env -i PATH=/usr/bin:/bin "${ndi_env[@]}" halvaro-mire --name "Mire 1" --resolution 1280x720 --rate 25 --seconds 60 \
    > "$root/tmp/mire.log" 2>&1 &
mire=$!
sleep 2
in_root env "${ndi_env[@]}" halvaro-probe --list | tee "$root/tmp/list.txt"
grep -qx 'source=INSTALL (Mire 1)' "$root/tmp/list.txt"
in_root env "${ndi_env[@]}" halvaro-probe --source "INSTALL (Mire 1)" --seconds 2 | tee "$root/tmp/probe.txt"
grep -q 'width=1280 height=720' "$root/tmp/probe.txt"

echo "== halvaro --headless"
port=18081
mkdir -p "$root/root/.config/Halvaro"
printf '[ctl]\nhttpOn=true\nhttpPort=%d\n' "$port" > "$root/root/.config/Halvaro/NDI Multiviewer.conf"
chroot "$root" /usr/bin/env -i PATH=/usr/bin:/bin HOME=/root "${ndi_env[@]}" halvaro --headless > "$root/tmp/router.log" 2>&1 &
router=$!
# The minimal root has no curl: bash's own /dev/tcp speaks the request.
http_get() {
    in_root bash -c "exec 3<>/dev/tcp/127.0.0.1/$port && printf 'GET $1 HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n' >&3 && cat <&3" 2>/dev/null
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
in_root env "${ndi_env[@]}" halvaro-probe --source "INSTALL (HLR Out 1)" --seconds 2 | tee "$root/tmp/out.txt"
grep -q 'width=1280 height=720' "$root/tmp/out.txt"
kill -TERM "$router"
wait "$router"
cat "$root/tmp/router.log"
kill "$mire" 2>/dev/null || true
wait "$mire" 2>/dev/null || true
echo "== halvaro (fenêtre, sur la plateforme offscreen)"
# The interface loads every QML module it imports at start: a missing one ends
# the process at once, a complete installation keeps it running.
set +e
in_root env "${ndi_env[@]}" QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software \
    timeout 10 halvaro > "$root/tmp/gui.log" 2>&1
code=$?
set -e
cat "$root/tmp/gui.log"
[ "$code" -eq 124 ] || { echo "halvaro ended with code $code" >&2; exit 1; }

echo "== Installation vérifiée dans une racine Debian 12 neuve"
