#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the application and the tests need.
# Quiet and quick when everything is already there.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config git
    qt6-base-dev qt6-declarative-dev qt6-multimedia-dev qt6-tools-dev-tools
    # qmllint, for the QML lint test.
    qt6-declarative-dev-tools
    qml6-module-qtqml qml6-module-qtqml-models qml6-module-qtqml-workerscript
    qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-templates
    qml6-module-qtquick-layouts qml6-module-qtquick-window qml6-module-qtquick-dialogs
    qml6-module-qtquick-shapes qml6-module-qt-labs-platform qml6-module-qtmultimedia
    qml6-module-qttest qt6-qpa-plugins
    libgl1-mesa-dri libegl-mesa0 fonts-dejavu-core fonts-symbola fonts-noto-color-emoji
    xvfb xauth python3
    clang libclang-rt-14-dev
    liblo-tools curl
    # The non-native file dialog of Qt Quick Dialogs loads this module when it opens.
    qml6-module-qt-labs-folderlistmodel
    # Qt's own French texts (buttons of the file and colour dialogs).
    qt6-translations-l10n
    # xprop: the window-title tests read the titles from the X server.
    x11-utils
    # The web panel's browser tests: headless Chromium driven through Selenium.
    chromium chromium-driver python3-selenium
    # The runtime's discovery across machines: the DNS-SD client library.
    libavahi-client-dev
    # The runtime's compressed video between machines (SpeedHQ) and its colour conversions.
    libavcodec-dev libavutil-dev libswscale-dev
    # sd_notify: the headless router's readiness and watchdog under systemd.
    libsystemd-dev
    # Loudness to EBU R128 on every tile's sound.
    libebur128-dev
    # The web panel's pictures of the wall and the router (JPEG).
    libturbojpeg0-dev
    # The mDNS engine that discovery talks to; the network tests start their own.
    avahi-daemon
    # avahi-publish: the network tests' announcements from a foreign host.
    avahi-utils
    # A system bus per host in the network tests.
    dbus
    # ip: the network tests' hosts in namespaces; tc: the benchmark's 1 Gbit/s link.
    iproute2
    # The Debian package: manual pages from --help, its checks and the install test.
    help2man dpkg-dev file lintian appstream desktop-file-utils
    debootstrap
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installation des paquets manquants : ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
    sudo_cmd=()
else
    sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
