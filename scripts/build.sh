#!/usr/bin/env bash
# Configures (once) and builds one build tree. Usage: build.sh <dir> [cmake options...]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=$1; shift
if [ ! -f "$dir/build.ninja" ]; then
    cmake -S "$top" -B "$dir" -G Ninja "$@" > /dev/null
fi
jobs=$(nproc); [ "$jobs" -gt 12 ] && jobs=12
cmake --build "$dir" -j "$jobs"
