#!/usr/bin/env bash
# Builds the Debian package in a build tree and checks it.
# Usage: package.sh [build dir, default build]; prints the package's path last.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$top/build}
"$top/scripts/build.sh" "$dir"
rm -f "$dir"/halvaro_*.deb
cmake --build "$dir" --target package > "$dir/package.log" || { cat "$dir/package.log"; exit 1; }
deb=$(ls "$dir"/halvaro_*.deb)
"$top/tests/packaging/check-package.sh" "$deb"
echo "$deb"
