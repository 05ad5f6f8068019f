#!/usr/bin/env bash
# Sets up the machine, builds and runs the whole test suite headless:
# the unit, integration and UI tests (Xvfb, Mesa software OpenGL), the fuzzers
# for a short while, and the tests marked for the sanitizer builds.
set -euo pipefail
top=$(cd "$(dirname "$0")" && pwd)
"$top/scripts/setup.sh"

jobs=$(nproc); [ "$jobs" -gt 8 ] && jobs=8
# The UI tests start an X server each (tests/own-display.sh).

echo "== Construction et tests"
"$top/scripts/build.sh" "$top/build"
(cd "$top/build" && ctest -j "$jobs" --output-on-failure --timeout 300)

echo "== Fuzzers"
dir="$top/build-fuzz"
[ -f "$dir/build.ninja" ] || cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_C_COMPILER=clang \
    -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHLR_BUILD_FUZZERS=ON > /dev/null
cmake --build "$dir" -j "$(nproc)" --target fuzzers
(cd "$top/build-fuzz" && ctest -j "$jobs" -L fuzz --output-on-failure)

for san in address thread; do
    echo "== Sanitizer: $san"
    labels='^sanitize$'; [ "$san" = address ] && labels='^sanitize'
    dir="$top/build-$san"
    [ -f "$dir/build.ninja" ] || cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DHLR_SANITIZE=$san > /dev/null
    cmake --build "$dir" -j "$(nproc)" --target sanitize_tests
    (cd "$dir" && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 die_after_fork=0 suppressions=$top/tests/tsan.supp" \
        ASAN_OPTIONS="detect_leaks=0" ctest -j "$jobs" -L "$labels" --output-on-failure --timeout 600)
done
echo "== Tous les tests sont passés"
