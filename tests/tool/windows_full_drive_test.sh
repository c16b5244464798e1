#!/usr/bin/env bash
# A full drive: quillock.exe writing onto a drive letter of 1 MiB (a tmpfs mounted for the test and
# mapped as a drive in the Wine prefix) fails with "Error writing to stream" and leaves the drive
# as it was: an existing target whole, no new file, no temporary file.
#   windows_full_drive_test.sh WINDOWS_QUILLOCK_EXE WINE_RUNNER
# Mounting needs root: elsewhere the test is skipped (status 77).
windows=$1
wine_run=$2
. "$(dirname "$0")/host_test.sh"

prefix=${QUILLOCK_WINEPREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/quillock/wine-prefix-wine64}
on_windows() { "$wine_run" "$windows" "$@"; }

# The key file and the input on the host's own drive; the prefix made if it was not yet.
on_windows makecustomkey aes 0123456789abcdef0123456789abcdef iv k.key
head -c $((3 << 20)) /dev/urandom >in
[ -d "$prefix/dosdevices" ] || fail "no Wine prefix at $prefix"
mkdir small
if [ "$(id -u)" -ne 0 ] || ! mount -t tmpfs -o size=1m quillock-full-drive small 2>/dev/null; then
    echo "SKIP: mounting a small file system needs root"
    exit 77
fi
at_exit 'umount "$work/small"'
letter=
for candidate in q r s t u v w x y; do
    if [ ! -e "$prefix/dosdevices/$candidate:" ] && [ ! -L "$prefix/dosdevices/$candidate:" ]; then
        letter=$candidate
        break
    fi
done
[ -n "$letter" ] || fail "no free drive letter in $prefix/dosdevices"
ln -s "$work/small" "$prefix/dosdevices/$letter:"
at_exit "rm -f '$prefix/dosdevices/$letter:'"
drive="${letter^^}:"

printf 'precious' >small/old.bin
expect_full() {
    local out status
    set +e
    out=$(on_windows "$@" 2>&1)
    status=$?
    set -e
    [ "$status" -eq 255 ] && [ "$out" = "Error writing to stream" ] ||
        fail "$*: status $status, output '$out'; want 255 and Error writing to stream"
    [ "$(ls -A small | tr '\n' ' ')" = "old.bin " ] || fail "$*: left on the drive: $(ls -A small)"
    [ "$(cat small/old.bin)" = precious ] || fail "$*: the existing target changed"
}
# Larger than the drive: a new target and one that replaces a file.
expect_full encrypt in "$drive\\new.bin" k.key
expect_full encrypt in "$drive\\old.bin" k.key
# The drive filled to its last byte: not even a key file fits.
head -c $((2 << 20)) /dev/zero >small/filler 2>/dev/null || true
printf 'precious' | cmp -s - small/old.bin || fail "the filler reached old.bin"
set +e
out=$(on_windows makekey aes "$drive\\k.key" 2>&1)
status=$?
set -e
[ "$status" -eq 255 ] && [ "$out" = "Error writing to stream" ] ||
    fail "makekey on a full drive: status $status, output '$out'"
[ "$(ls -A small | tr '\n' ' ')" = "filler old.bin " ] || fail "makekey left: $(ls -A small)"
echo "full drive: passed"
