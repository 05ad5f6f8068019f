#!/usr/bin/env bash
# Checks a built halvaro_*.deb without installing it: the files an installed
# application needs are there, the run-time packages the set-up script installs
# are declared, the metadata validates, and lintian finds no error or warning.
# Usage: check-package.sh halvaro_<version>_<arch>.deb
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
deb=$(realpath "$1")
failures=0
fail() { echo "ÉCHEC : $*" >&2; failures=$((failures + 1)); }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dpkg-deb -x "$deb" "$work/root"
root=$work/root
id=fr.halvaro.NdiMultiviewer

for f in usr/bin/halvaro usr/bin/halvaro-mire usr/bin/halvaro-probe \
         usr/share/halvaro/Notice.pdf usr/share/halvaro/licences_Qt.txt \
         usr/share/halvaro/libndi_licenses.txt usr/share/halvaro/Conditions_utilisation.txt \
         usr/share/halvaro/Licence_DejaVu.txt \
         usr/share/applications/$id.desktop usr/share/metainfo/$id.metainfo.xml \
         usr/share/man/man1/halvaro.1.gz usr/share/man/man1/halvaro-mire.1.gz \
         usr/share/man/man1/halvaro-probe.1.gz lib/systemd/system/halvaro-router.service \
         usr/share/doc/halvaro/copyright usr/share/doc/halvaro/changelog.gz; do
    [ -s "$root/$f" ] || fail "fichier absent du paquet : /$f"
done
for size in 16 22 24 32 48 64 128 256 512; do
    icon=$root/usr/share/icons/hicolor/${size}x${size}/apps/$id.png
    if [ ! -s "$icon" ]; then
        fail "icône absente : ${size}x${size}"
    elif ! file "$icon" | grep -q "PNG image data, $size x $size,"; then
        fail "icône de mauvaise taille : $(file -b "$icon")"
    fi
done
for page in "$root"/usr/share/man/man1/*.1.gz; do
    zcat "$page" | grep -q '^\.SH NAME' || fail "page de manuel sans NAME : ${page##*/}"
done
# Nothing the application looks for beside its executable may be left in the build tree's layout.
[ -z "$(find "$root" -path '*/build/*' -print -quit)" ] || fail "chemins du dossier de construction dans le paquet"

# Dependencies: every QML module, platform plugin package, translation and font the set-up
# script installs for the application or the start-up check asks for (QtTest's module is for the tests), and
# the libraries shlibdeps found (the NDI runtime's video codec among them).
depends=$(dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed 's/^ *//; s/ .*//')
runtime=$(grep -ohE '\b(qml6-module-[a-z0-9-]+|qt6-qpa-plugins|qt6-translations-l10n|fonts-[a-z0-9-]+)\b' "$top/scripts/setup.sh" "$top/app/QmlModules.cpp" \
    | grep -vx qml6-module-qttest | sort -u)
for p in $runtime libqt6quick6 libqt6multimedia6 libqt6network6 libc6 libavcodec59 libswscale6; do
    grep -qx "$p" <<< "$depends" || fail "dépendance non déclarée : $p"
done

# Sources on other machines are found through the mDNS engine.
dpkg-deb -f "$deb" Recommends | grep -qw avahi-daemon || fail "avahi-daemon non recommandé"

appstreamcli validate --no-net --explain "$root/usr/share/metainfo/$id.metainfo.xml" > "$work/appstream.txt" \
    || { cat "$work/appstream.txt"; fail "métadonnées AppStream invalides"; }
desktop-file-validate "$root/usr/share/applications/$id.desktop" || fail "entrée .desktop invalide"
icon_name=$(sed -n 's/^Icon=//p' "$root/usr/share/applications/$id.desktop")
[ "$icon_name" = "$id" ] || fail "l'entrée .desktop nomme l'icône « $icon_name »"

# Errors and warnings fail; the informational tags left are explained in packaging/README.md.
if ! lintian --fail-on error,warning "$deb" > "$work/lintian.txt" 2>&1; then
    cat "$work/lintian.txt" >&2
    fail "lintian"
fi

[ "$failures" -eq 0 ] || exit 1
echo "Paquet vérifié : ${deb##*/}"
