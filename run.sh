#!/usr/bin/env bash
# Builds what it runs, then runs it.
#   ./run.sh            the window program when a display is available, else the console program's
#                       usage text
#   ./run.sh ARGS...    the console program: quillock ARGS...
#   ./run.sh -v ...     the same, with the build's output shown
# It installs only the Debian packages that building and running that program need, and builds only
# that program (the window program with the console program it runs beside itself) into build/bin/.
# The build's output is shown only when the build fails; when nothing changed, nothing is rebuilt
# and the program starts at once. ./test.sh builds and tests everything.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$here/build"

verbose=0
if [ "${1:-}" = -v ]; then
    verbose=1
    shift
fi
window=0
if [ $# -eq 0 ] && [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    window=1
fi

. "$here/deps.sh"
packages=("${QUILLOCK_RUN_PACKAGES[@]}")
targets=(quillock)
if [ $window -eq 1 ]; then
    packages+=("${QUILLOCK_WINDOW_PACKAGES[@]}")
    targets+=(quillock_gui)
fi
quillock_need "${packages[@]}"

# quietly COMMAND...  Runs a build step with its output in a log, shown only when the step fails.
quietly() {
    if [ $verbose -eq 1 ]; then
        "$@" >&2
        return
    fi
    local log="$build/run-build.log"
    if ! "$@" >"$log" 2>&1; then
        cat "$log" >&2
        echo "run.sh: the build failed (its output is above and in $log)" >&2
        exit 1
    fi
}

# A new build folder gets a Release build without the tests, and the window program only when it
# is to run; a folder configured before (by ./test.sh, say) is kept as it is, with the window
# program switched on when it is wanted and was left out.
mkdir -p "$build"
configure=()
if [ ! -f "$build/CMakeCache.txt" ]; then
    gui=OFF
    [ $window -eq 1 ] && gui=ON
    configure=(-DCMAKE_BUILD_TYPE=Release -DQUILLOCK_BUILD_TESTS=OFF "-DQUILLOCK_BUILD_GUI=$gui")
elif [ $window -eq 1 ] && grep -qx 'QUILLOCK_BUILD_GUI:BOOL=OFF' "$build/CMakeCache.txt"; then
    configure=(-DQUILLOCK_BUILD_GUI=ON)
fi
if [ ${#configure[@]} -gt 0 ] || { [ ! -f "$build/Makefile" ] && [ ! -f "$build/build.ninja" ]; }; then
    quietly cmake -S "$here" -B "$build" "${configure[@]}"
fi
quietly cmake --build "$build" --target "${targets[@]}" -j "$(nproc)"

if [ $# -gt 0 ]; then
    exec "$build/bin/quillock" "$@"
fi
if [ $window -eq 1 ]; then
    exec "$build/bin/quillock_gui"
fi
echo "No display found (DISPLAY/WAYLAND_DISPLAY unset): showing the console program's usage." >&2
exec "$build/bin/quillock"
