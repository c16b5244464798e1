#!/usr/bin/env bash
# Builds quillock with warnings as errors and runs every test:
#   1. the normal build (both programs) and all its tests, the large-file test and the Debian
#      package (built from a copy of the sources with dpkg-buildpackage, then lintian) included;
#   2. each fuzz target for a short while (libFuzzer with ASan and UBSan);
#   3. the console program and its tests again with AddressSanitizer and UBSan;
#   4. and once more with ThreadSanitizer, for the engine's threads (the packaging tests, which
#      check no threads, run only in the first build);
#   5. the Debian package of the last commit built twice, from two clones, and compared
#      (packaging/reproduce.sh debian).
#
# ./test.sh windows instead builds both Windows programs, the zip and the installer with MinGW-w64
# (packaging/windows/build.sh), for 64-bit and for 32-bit Windows, and runs each build's tests
# under Wine: the unit and black-box tests as
# Windows programs, the tests across the two systems with a Linux build of the program, the
# window tests offscreen, and the real window program driven on a virtual display, from the
# portable folder and installed by the installer; then it builds the zips and the installers of
# the last commit twice and compares them (packaging/reproduce.sh windows).
set -euo pipefail
cd "$(dirname "$0")"
. ./deps.sh

windows_suite() {
    quillock_need "${QUILLOCK_BUILD_PACKAGES[@]}" "${QUILLOCK_WINDOWS_PACKAGES[@]}"
    echo "== the Linux console program, for the tests across the two systems"
    cmake -S . -B build-windows-host -DCMAKE_BUILD_TYPE=Release -DQUILLOCK_BUILD_GUI=OFF \
        -DQUILLOCK_BUILD_TESTS=OFF >/dev/null
    cmake --build build-windows-host -j2 --target quillock
    echo "== Windows builds (MinGW-w64): x64 and x86"
    QUILLOCK_WINDOWS_CMAKE_ARGS="-DQUILLOCK_BUILD_TESTS=ON" packaging/windows/build.sh
    local build
    for build in build-windows build-windows-x86; do
        cmake -S . -B "$build" -DQUILLOCK_BUILD_TESTS=ON \
            -DQUILLOCK_LINUX_BINARY="$PWD/build-windows-host/bin/quillock" >/dev/null
        cmake --build "$build" -j2
    done
    # Each build's tests in a Wine prefix of the build's own (the 32-bit programs run in a
    # 64-bit prefix, as on a 64-bit Windows), no display, and the Wine server ended afterwards.
    export WINEDEBUG=-all
    unset DISPLAY
    trap 'packaging/windows/wine-run.sh --stop' EXIT
    for build in build-windows build-windows-x86; do
        echo "== Windows tests under Wine: $build"
        export QUILLOCK_WINEPREFIX=$PWD/$build/wine-prefix
        # Two runs racing for one output, alone: with other tests' programs in the same Wine
        # server at once, one of the two runs now and then ends with -1 under Wine (seen twice in
        # about ten suites, never in 700 rounds alone, also under load; not seen on Linux).
        ctest --test-dir "$build" --output-on-failure -j2 -E '^Faults\.RacingRuns'
        ctest --test-dir "$build" --output-on-failure -R '^Faults\.RacingRuns'
        packaging/windows/wine-run.sh --stop
    done
    echo "== the zips and the installers of the last commit, built twice and compared"
    packaging/reproduce.sh windows
}

if [ "${1:-}" = windows ]; then
    windows_suite
    exit 0
fi

quillock_need "${QUILLOCK_BUILD_PACKAGES[@]}"

export QT_QPA_PLATFORM=offscreen

echo "== build and test"
# The tests switched on by name: ./run.sh leaves them out of a build folder it makes.
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DQUILLOCK_WERROR=ON -DQUILLOCK_BUILD_GUI=ON \
    -DQUILLOCK_BUILD_TESTS=ON >/dev/null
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

echo "== the Debian package of the last commit, built twice and compared"
packaging/reproduce.sh debian
