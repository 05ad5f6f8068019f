#!/usr/bin/env bash
# Sets up the machine, builds and runs the whole test suite headless:
# the unit, integration and UI tests (Xvfb, Mesa software OpenGL), the fuzzers
# for a short while, and the tests marked for the sanitizer builds.
# Sized for CI on two cores: the sanitizer trees build only the tests marked for
# them, at -O1 with line tables only; ccache, when installed, shares whatever
# compiles alike between runs; the fuzzers run for less time on small machines.
set -euo pipefail
top=$(cd "$(dirname "$0")" && pwd)
"$top/scripts/setup.sh"

cores=$(nproc)
jobs=$cores; [ "$jobs" -gt 8 ] && jobs=8
# The UI tests start an X server each (tests/own-display.sh).
cache=()
# ccache takes what reads the tests' precompiled headers only when told it may.
launcher="env;CCACHE_SLOPPINESS=pch_defines,time_macros;ccache"
command -v ccache > /dev/null && cache=("-DCMAKE_C_COMPILER_LAUNCHER=$launcher" "-DCMAKE_CXX_COMPILER_LAUNCHER=$launcher")
# Enough for the sanitizers' reports (file and line), much quicker to build than -O2 -g.
sanitizer_flags="-O1 -g1 -DNDEBUG"
fuzz_seconds=20; [ "$cores" -lt 4 ] && fuzz_seconds=10
times=()
stage() { times+=("$1 $(( SECONDS - stage_start )) s"); stage_start=$SECONDS; }
stage_start=$SECONDS

echo "== Construction et tests"
"$top/scripts/build.sh" "$top/build" "${cache[@]}"
(cd "$top/build" && ctest -j "$jobs" --output-on-failure --timeout 300)
stage "construction et tests :"

echo "== La suite avec la découverte réseau (un hôte de test avec son D-Bus et son avahi-daemon)"
# The network-namespace tests build their own hosts; small machines skip the windows.
lab_filter=(-E '^(tst_ndinetwork|tst_headlesshosts)$'); [ "$cores" -lt 4 ] && lab_filter+=(-LE '^gui$')
lab_status=0
# The lab's hosts have a /tmp of their own: a clone there is bound back into them.
HLR_LAB_KEEP="$top" "$top/build/bin/halvaro-netlab" -- ctest --test-dir "$top/build" -j "$jobs" --output-on-failure \
    --timeout 300 "${lab_filter[@]}" || lab_status=$?
if [ "$lab_status" -eq 77 ]; then
    echo "(sautée : pas d'hôte de test possible ici)"
elif [ "$lab_status" -ne 0 ]; then
    exit "$lab_status"
fi
stage "découverte réseau :"

echo "== Paquet Debian"
"$top/scripts/package.sh" "$top/build"

echo "== Fuzzers"
dir="$top/build-fuzz"
[ -f "$dir/build.ninja" ] || cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_C_COMPILER=clang \
    -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHLR_BUILD_FUZZERS=ON \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="$sanitizer_flags" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$sanitizer_flags" \
    -DHLR_FUZZ_SECONDS="$fuzz_seconds" "${cache[@]}" > /dev/null
cmake --build "$dir" -j "$cores" --target fuzzers
(cd "$top/build-fuzz" && ctest -j "$jobs" -L fuzz --output-on-failure)
stage "fuzzers :"

for san in address thread; do
    echo "== Sanitizer: $san"
    labels='^sanitize$'; [ "$san" = address ] && labels='^sanitize'
    dir="$top/build-$san"
    [ -f "$dir/build.ninja" ] || cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_C_FLAGS_RELWITHDEBINFO="$sanitizer_flags" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$sanitizer_flags" \
        -DHLR_SANITIZE=$san "${cache[@]}" > /dev/null
    cmake --build "$dir" -j "$cores" --target sanitize_tests
    (cd "$dir" && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 die_after_fork=0 ignore_noninstrumented_modules=1 suppressions=$top/tests/tsan.supp" \
        ASAN_OPTIONS="detect_leaks=0" ctest -j "$jobs" -L "$labels" --output-on-failure --timeout 600)
    stage "$san :"
done
echo "== Durées (${cores} cœurs) : ${times[*]}"
echo "== Tous les tests sont passés"
