#!/usr/bin/env bash
# Starts the window program under a virtual X display and saves its window to docs/quillock_gui.png,
# and the window encrypting a large file to docs/quillock_gui_progress.png.
#   docs/screenshot.sh [BUILD_DIR]     (default: build)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build}"
program="$build/bin/quillock_gui"
if [ ! -x "$program" ]; then
    echo "No $program: build first (./run.sh or cmake --build)." >&2
    exit 1
fi
out="$here/docs/quillock_gui.png"
xvfb-run -a -s "-screen 0 1024x768x24" "$program" --screenshot "$out"
echo "Saved $out"

at_work="$build/tests/gui/progress_screenshot"
if [ -x "$at_work" ]; then
    out="$here/docs/quillock_gui_progress.png"
    xvfb-run -a -s "-screen 0 1024x768x24" "$at_work" "$out"
    echo "Saved $out"
fi
