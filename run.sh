#!/usr/bin/env bash
# Builds quillock, then runs it.
#   ./run.sh            the window program when a display is available, else the tool's usage text
#   ./run.sh ARGS...    the console program: quillock ARGS...
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/deps.sh"
quillock_need "${QUILLOCK_BUILD_PACKAGES[@]}"

cmake -S "$here" -B "$here/build" -DCMAKE_BUILD_TYPE=Release -DQUILLOCK_BUILD_GUI=ON >/dev/null
cmake --build "$here/build" -j2 >&2

if [ $# -gt 0 ]; then
    exec "$here/build/bin/quillock" "$@"
fi
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -x "$here/build/bin/quillock_gui" ]; then
    exec "$here/build/bin/quillock_gui"
fi
echo "No display found (DISPLAY/WAYLAND_DISPLAY unset): showing the console program's usage." >&2
exec "$here/build/bin/quillock"
