#!/usr/bin/env bash
# Sets up the machine, builds and starts Halvaro NDI Multiviewer.
set -euo pipefail
top=$(cd "$(dirname "$0")" && pwd)
"$top/scripts/setup.sh"
"$top/scripts/build.sh" "$top/build"
exec "$top/build/bin/halvaro" "$@"
