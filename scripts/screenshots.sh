#!/usr/bin/env bash
# Redraws the screenshots of docs/screenshots: the main window at 1400 × 900 with
# 1, 4 and 16 tiles fed by test patterns published from other processes, one
# with tally from a vision mixer, one with meters, marks and alarms, the menu of
# named layouts, the
# output popup and the mosaic it publishes, and the
# test-pattern window with three generators; the
# banner with two logos and a styled title, the settings and About windows; the
# router screen with its docked and detached viewer, an output in fallback and the
# remote-control popup.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"
"$top/scripts/build.sh" "$top/build"
cd "$top/build"
xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" \
    env QT_QPA_PLATFORM=xcb LIBGL_ALWAYS_SOFTWARE=1 HLR_BIN_DIR="$top/build/bin" \
    tests/qml/hlr_screenshots "$top/docs/screenshots"
xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" \
    env QT_QPA_PLATFORM=xcb LIBGL_ALWAYS_SOFTWARE=1 HLR_BIN_DIR="$top/build/bin" \
    tests/qml/hlr_brand_screenshots "$top/docs/screenshots"
xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" \
    env QT_QPA_PLATFORM=xcb LIBGL_ALWAYS_SOFTWARE=1 HLR_BIN_DIR="$top/build/bin" \
    tests/qml/hlr_router_screenshots "$top/docs/screenshots"
