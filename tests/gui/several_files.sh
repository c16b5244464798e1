#!/usr/bin/env bash
# The Linux window program on a virtual X display, started as a file manager starts it with three
# files and a key file, driven by the test-only plugin (windows_driver.cpp) with the real console
# program beside it: the field names the three files, the run button asks for a folder, the
# status line counts the files while they run and says where they went; each output decrypts to
# its input with the console program.
#   several_files.sh QUILLOCK_GUI QUILLOCK DRIVER [SHOTS_FOLDER [POINTS]]
set -euo pipefail
gui=$1 tool=$2 driver=$3 shots=${4:-} points=${5:-}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
. "$(dirname "$0")/drive_log.sh"

mkdir -p "$tmp/app/generic" "$tmp/work/out" "$tmp/home/runtime"
chmod 700 "$tmp/home/runtime"
cp "$gui" "$tool" "$tmp/app/"
cp "$driver" "$tmp/app/generic/"
work=$tmp/work ellipsis=$'\xe2\x80\xa6'
odd="c ü 😀.bin"
"$tool" makekey rc2 "$work/k.key"
# RC2 takes a while for each: the second file is seen at work.
for name in a.txt "b b.txt" "$odd"; do
    head -c 40000000 /dev/urandom >"$work/$name"
done
(cd "$work" && env -u QT_QPA_PLATFORM HOME="$tmp/home" XDG_RUNTIME_DIR="$tmp/home/runtime" \
    LC_ALL=C.UTF-8 QT_QPA_GENERIC_PLUGINS=quillockdriver QUILLOCK_DRIVE_SEVERAL=1 \
    QUILLOCK_DRIVE_FOLDER="$work/out" QUILLOCK_DRIVE_LOG="$tmp/drive.log" \
    QUILLOCK_DRIVE_SHOTS="$shots" QUILLOCK_DRIVE_POINTS="$points" \
    timeout 120 xvfb-run -a -s "-screen 0 1024x768x24" "$tmp/app/quillock_gui" --key k.key \
    a.txt "b b.txt" "$odd") || fail "the window program ended with status $?"
[ -f "$tmp/drive.log" ] || fail "the driver wrote nothing"
expect_line "field: $work/k.key"
expect_line "field: 3 files: a.txt, b b.txt, $odd"
grep -q '^dialog: Save encrypted files in in ' "$tmp/drive.log" || fail "no folder dialog"
expect_line "running: File 2 of 3: Encrypting b b.txt$ellipsis"
expect_line "status: 3 files encrypted into $work/out/"
for name in a.txt "b b.txt" "$odd"; do
    "$tool" decrypt "$work/out/$name.enc" "$tmp/back" "$work/k.key" ||
        fail "$name.enc does not decrypt"
    cmp -s "$work/$name" "$tmp/back" || fail "$name.enc decrypts to other bytes"
done
[ "$(ls -A "$work/out" | wc -l)" = 3 ] || fail "the folder holds: $(ls -A "$work/out")"
echo "several_files.sh: passed"
