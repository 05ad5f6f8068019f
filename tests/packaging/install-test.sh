#!/usr/bin/env bash
# A newcomer's installation: a fresh minimal Debian 12 root (debootstrap), the
# package installed there with `apt-get install ./halvaro_*.deb` and nothing
# else, then halvaro-mire and halvaro-probe run there and the headless router
# started and its HTTP state read. It proves the package's dependencies are
# complete. The programs run in a network namespace of their own with loopback
# only. Needs root and the Debian mirror of /etc/apt/sources.list*; takes a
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

# Nothing installed here may start a service (avahi-daemon among the recommended
# packages would announce itself on this machine's network).
printf '#!/bin/sh\nexit 101\n' > "$root/usr/sbin/policy-rc.d"
chmod +x "$root/usr/sbin/policy-rc.d"

echo "== apt-get install ./${deb##*/}"
in_root apt-get update -qq
in_root sh -c "cd /tmp && DEBIAN_FRONTEND=noninteractive apt-get install -y -q ./${deb##*/}" | tail -3
in_root dpkg -s halvaro | grep -E '^(Status|Version):'

# The programs run with loopback only: a network namespace of their own.
cp "$(dirname "$0")/installed-checks.sh" "$root/tmp/"
unshare --net -- sh -c "ip link set lo up && exec chroot '$root' /usr/bin/env -i \
    PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 bash /tmp/installed-checks.sh"
echo "== Installation vérifiée dans une racine Debian 12 neuve"
