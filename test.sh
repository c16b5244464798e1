#!/usr/bin/env bash
# Builds quillock with warnings as errors and runs every test:
#   1. the normal build (both programs) and all its tests, the large-file test and the Debian
#      package (built from a copy of the sources with dpkg-buildpackage, then lintian) included;
#   2. each fuzz target for a short while (libFuzzer with ASan and UBSan);
#   3. the console program and its tests again with AddressSanitizer and UBSan;
#   4. and once more with ThreadSanitizer, for the engine's threads (the packaging tests, which
#      check no threads, run only in the first build).
set -euo pipefail
cd "$(dirname "$0")"
. ./deps.sh
quillock_need "${QUILLOCK_BUILD_PACKAGES[@]}"

export QT_QPA_PLATFORM=offscreen

echo "== build and test"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DQUILLOCK_WERROR=ON -DQUILLOCK_BUILD_GUI=ON >/dev/null
cmake --build build -j2
ctest --test-dir build --output-on-failure -j2

echo "== fuzzing smoke run: key files, argument dispatch, settings file"
./fuzz/run.sh 20

echo "== console program under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLOCK_WERROR=ON \
    -DQUILLOCK_BUILD_GUI=OFF -DQUILLOCK_SANITIZE=address,undefined >/dev/null
cmake --build build-sanitize -j2
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-sanitize --output-on-failure -j2 --label-exclude large

echo "== console program under ThreadSanitizer"
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLOCK_WERROR=ON \
    -DQUILLOCK_BUILD_GUI=OFF -DQUILLOCK_SANITIZE=thread >/dev/null
cmake --build build-tsan -j2
# The first report fails the test that saw it; the programs the tests start report alike. As
# under AddressSanitizer, a report or a fatal signal ends a program with SIGABRT rather than an
# exit status, so the tests that kill a run still see it end by a signal.
TSAN_OPTIONS=halt_on_error=1:abort_on_error=1:second_deadlock_stack=1 \
    ctest --test-dir build-tsan --output-on-failure -j2 --label-exclude 'large|install|package'
