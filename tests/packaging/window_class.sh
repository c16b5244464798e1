#!/usr/bin/env bash
# Runs a window program on the X display in $DISPLAY until it shows a window, then ends it and
# prints "INSTANCE CLASS" of the WM_CLASS of each window it shows, one a line. Exits 1 when no
# window is shown within 90 seconds: a shown window ends the wait at once, but on a busy machine a
# first client of a fresh X server (fonts, a fresh home) may take far longer than usual to get there.
#   window_class.sh PROGRAM
set -uo pipefail
"$1" &
pid=$!

# The classes of the top-level windows that are mapped (there is no window manager to reparent).
shown_classes() {
    local id instance class
    xwininfo -root -children |
        sed -n 's/^ *\(0x[0-9a-f]*\) .*("\([^"]*\)" "\([^"]*\)").*/\1 \2 \3/p' |
        while read -r id instance class; do
            if xwininfo -id "$id" | grep -q 'Map State: IsViewable'; then
                echo "$instance $class"
            fi
        done | sort -u
}

classes=
deadline=$((SECONDS + 90))
while [ "$SECONDS" -lt "$deadline" ]; do
    classes=$(shown_classes)
    [ -n "$classes" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.2
done
kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
[ -n "$classes" ] || exit 1
echo "$classes"
