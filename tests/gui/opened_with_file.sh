#!/usr/bin/env bash
# The Linux window program started as a file manager starts it, from the files' folder with names
# that hold blanks and characters outside ASCII, its copy working in a folder of its own: the
# Encrypt or Decrypt tab opens with its key file and all three files taken (the field names them)
# and the keyboard at the button, nothing started. Driven by the test-only plugin (windows_driver.cpp), offscreen.
#   opened_with_file.sh QUILLOCK_GUI QUILLOCK DRIVER
set -euo pipefail
gui=$1 tool=$2 driver=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
. "$(dirname "$0")/drive_log.sh"

# A portable copy: it works in its own folder, so a relative name resolved there would be wrong.
mkdir -p "$tmp/app/generic" "$tmp/Berichte März"
cp "$gui" "$tool" "$tmp/app/"
cp "$driver" "$tmp/app/generic/"
work="$tmp/Berichte März"
odd=" Quartal ü 報告 😀.pdf"
for decrypt in "" --decrypt; do
    rm -f "$tmp/drive.log"
    (cd "$work" && LC_ALL=C.UTF-8 QT_QPA_GENERIC_PLUGINS=quillockdriver QUILLOCK_DRIVE_OPENED=1 \
        QUILLOCK_DRIVE_LOG="$tmp/drive.log" timeout 60 "$tmp/app/quillock_gui" $decrypt \
        --key "keys/my key.key" "$odd" second.pdf third.pdf) ||
        fail "the window program ended with status $?"
    [ -f "$tmp/drive.log" ] || fail "the driver wrote nothing"
    expected="tab: $([ -z "$decrypt" ] && echo Encrypt || echo Decrypt)
field: $work/keys/my key.key
field: 3 files: $odd, second.pdf, third.pdf
focus: $([ -z "$decrypt" ] && echo Encrypt || echo Decrypt) file...
status: 
modal: no"
    [ "$(tr -d '\r' <"$tmp/drive.log")" = "$expected" ] || fail "opened otherwise ($decrypt)"
done
# Nothing was written beside the files.
[ -z "$(ls -A "$work")" ] || fail "the files' folder holds: $(ls -A "$work")"
echo "opened_with_file.sh: passed"
