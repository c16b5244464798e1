#!/usr/bin/env bash
# The Linux window program started twice in a row on a virtual X display, in a session of its own
# ($XDG_RUNTIME_DIR a private folder): the second start, from the files' folder with a relative
# name, ends with status 0 and its file arrives in the first window, which the test-only plugin
# (windows_driver.cpp) watches; then a start after that window has gone opens its own.
#   one_window.sh QUILLOCK_GUI QUILLOCK DRIVER
set -euo pipefail
gui=$1 tool=$2 driver=$3
if [ -z "${QUILLOCK_ONE_WINDOW_DISPLAY:-}" ]; then
    # One display for both starts: the meeting point is the display's.
    exec env -u QT_QPA_PLATFORM QUILLOCK_ONE_WINDOW_DISPLAY=1 \
        xvfb-run -a -s '-screen 0 1024x768x24' "$0" "$@"
fi
tmp=$(mktemp -d)
first=
trap '[ -z "$first" ] || kill "$first" 2>/dev/null; rm -rf "$tmp"' EXIT
. "$(dirname "$0")/drive_log.sh"

mkdir -p "$tmp/app/generic" "$tmp/work" "$tmp/runtime"
chmod 700 "$tmp/runtime"
cp "$gui" "$tool" "$tmp/app/"
cp "$driver" "$tmp/app/generic/"
export XDG_RUNTIME_DIR=$tmp/runtime QT_QPA_GENERIC_PLUGINS=quillockdriver
work=$tmp/work name="März 報告.txt"

QUILLOCK_DRIVE_AWAIT="$work/$name" QUILLOCK_DRIVE_LOG="$tmp/first.log" \
    timeout 60 "$tmp/app/quillock_gui" &
first=$!
for _ in $(seq 300); do
    grep -q '^serving' "$tmp/first.log" 2>/dev/null && break
    sleep 0.1
done
grep -q '^serving' "$tmp/first.log" || fail "the first window did not come up"

started=$(date +%s%N)
(cd "$work" && QUILLOCK_DRIVE_OPENED=1 QUILLOCK_DRIVE_LOG="$tmp/second.log" \
    timeout 30 "$tmp/app/quillock_gui" "$name") || fail "the second start ended with status $?"
ended=$(date +%s%N)
[ ! -e "$tmp/second.log" ] || fail "the second start opened a window of its own"
wait "$first" || fail "the first window ended with status $?"
first=
arrived=$(date +%s%N)
[ "$(tr -d '\r' <"$tmp/first.log")" = "serving
handed: Encrypt: $work/$name" ] || fail "the first window saw: $(cat "$tmp/first.log")"
echo "one_window.sh: the second start ended after $(((ended - started) / 1000000)) ms," \
    "its file was in the first window (and that window closed) after" \
    "$(((arrived - started) / 1000000)) ms"

# With no window left, the next start is the window.
(cd "$work" && QUILLOCK_DRIVE_OPENED=1 QUILLOCK_DRIVE_LOG="$tmp/third.log" \
    timeout 30 "$tmp/app/quillock_gui" "$name") || fail "the third start ended with status $?"
grep -q "^field: $work/$name" "$tmp/third.log" || fail "the third start opened otherwise"
echo "one_window.sh: passed"
