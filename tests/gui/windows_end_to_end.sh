#!/usr/bin/env bash
# The Windows window program under Wine on a virtual X display, driven by the test-only plugin
# (windows_driver.cpp) the way a user does, with the real quillock.exe beside it:
#   portable   the portable folder: a key file, an encryption, a decryption to identical bytes,
#              a long encryption cancelled with nothing left; the settings file beside the
#              programs; pictures of the three tabs (copied to $QUILLOCK_SHOTS_TO when set);
#              then started with files on its command line, from the files' folder: the Encrypt
#              tab opened with the absolute paths filled, and nothing started
#   installer  the installer run silently into a fresh Wine prefix: files, Start-menu entry; the
#              installed window program keeps its settings under the user's application data
#              and starts its dialogs in Documents; the silent uninstaller leaves nothing of it
# windows_end_to_end.sh MODE SOURCE BUILD DRIVER VERSION QT_PREFIX
set -euo pipefail
mode=$1 source=$2 build=$3 driver=$4 version=$5 qt=$6
. "$source/packaging/windows/window_program.sh"
run=$source/packaging/windows/wine-run.sh
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

. "$source/tests/gui/drive_log.sh"
# A folder of this machine as Wine sees it (drive Z: is the root).
win() { printf 'Z:%s' "${1//\//\\}"; }
# The driven window program: drive PROGRAM VARIABLE=VALUE..., with the arguments in
# drive_arguments, from the current folder.
drive_arguments=()
drive() {
    local program=$1
    shift
    rm -f "$tmp/drive.log"
    # A Wine session that console tests started without a display has a desktop that shows no
    # window: the window program starts a session of its own on the virtual display.
    "$run" --stop
    env -u QT_QPA_PLATFORM QT_QPA_GENERIC_PLUGINS=quillockdriver \
        QUILLOCK_DRIVE_LOG="$(win "$tmp/drive.log")" "$@" \
        timeout 300 xvfb-run -a -s '-screen 0 1024x768x24' "$run" "$program" \
        "${drive_arguments[@]}" ||
        fail "the window program ended with status $?"
    [ -f "$tmp/drive.log" ] || fail "the driver wrote nothing"
}
# The first line of a settings file, without its CR LF.
first_line() { head -n 1 "$1" | tr -d '\r\n'; }

portable() {
    local folder=$tmp/portable work=$tmp/work ellipsis=$'\xe2\x80\xa6'
    mkdir -p "$folder/generic" "$work" "$tmp/shots"
    install -m 644 "$build/bin/quillock.exe" "$folder/"
    quillock_stage_window_program "$build" "$qt" "$folder"
    cp "$driver" "$folder/generic/"
    head -c 300001 /dev/urandom >"$work/plain.bin"
    truncate -s 1G "$work/big.bin"  # RC2 takes many seconds for it: time to cancel
    drive "$folder/quillock_gui.exe" QUILLOCK_DRIVE_FOLDER="$(win "$work")" \
        QUILLOCK_DRIVE_CIPHER="RC2 (128 bit)" QUILLOCK_DRIVE_SHOTS="$(win "$tmp/shots")"
    local w
    w=$(win "$work")
    # Paths come back from the dialogs with the system's separators.
    expect_line "dialog: Save keyfile as in $(win "$folder")"
    expect_line "status: Keyfile saved as $w\\k.key"
    expect_line "status: Encrypted file saved as $w\\plain.enc"
    expect_line "status: Decrypted file saved as $w\\plain.out"
    expect_line "running: Encrypting big.bin$ellipsis"
    expect_line "status: Encryption cancelled"
    cmp "$work/plain.bin" "$work/plain.out" || fail "the decrypted file differs"
    cmp -s "$work/plain.bin" "$work/plain.enc" && fail "the encrypted file is the plain one"
    [ $(($(stat -c %s "$work/plain.enc") % 8)) -eq 0 ] || fail "plain.enc is no whole RC2 block"
    # The cancelled job left nothing: no output, no temporary.
    [ "$(cd "$work" && ls -A | tr '\n' ' ')" = "big.bin k.key plain.bin plain.enc plain.out " ] ||
        fail "the work folder holds: $(ls -A "$work")"
    # The portable copy keeps its settings beside itself, folders with the system's separators.
    [ -f "$folder/quillock_gui.ini" ] || fail "no quillock_gui.ini beside the programs"
    [ "$(first_line "$folder/quillock_gui.ini")" = "$w\\" ] ||
        fail "settings: $(od -c "$folder/quillock_gui.ini" | head -3)"

    # As Explorer starts it for a file dropped on its icon: the file as an argument. Names with
    # blanks and outside ASCII arrive whole, relative ones against the starting folder; of two
    # files the first is taken.
    local odd="plain ü 😀.bin"
    cp "$work/plain.bin" "$work/$odd"
    drive_arguments=(--key k.key "$odd" plain.bin)
    cd "$work"
    drive "$folder/quillock_gui.exe" QUILLOCK_DRIVE_OPENED=1 LC_ALL=C.UTF-8 \
        QUILLOCK_DRIVE_SHOTS="$(win "$tmp/shots")"
    cd - >/dev/null
    drive_arguments=()
    expect_line "tab: Encrypt"
    expect_line "field: $w\\k.key"
    expect_line "field: $w\\$odd"
    expect_line "focus: Encrypt file..."
    expect_line "status: Only the first file was taken; files left out: 1"
    expect_line "modal: no"
    rm "$work/$odd"

    for shot in key_generator encrypt decrypt progress opened; do
        [ -s "$tmp/shots/$shot.png" ] || fail "no picture of $shot"
        if [ -n "${QUILLOCK_SHOTS_TO:-}" ]; then
            cp "$tmp/shots/$shot.png" "$QUILLOCK_SHOTS_TO/quillock_gui_windows_$shot.png"
        fi
    done
}

installer() {
    # A Wine prefix of its own, with a home of its own (Wine links Documents into it), so that
    # only the installer's work is seen.
    export QUILLOCK_WINEPREFIX=$tmp/prefix HOME=$tmp/home
    mkdir -p "$HOME" "$tmp/stage" "$tmp/keys"
    install -m 644 "$build/bin/quillock.exe" "$tmp/stage/"
    quillock_stage_window_program "$build" "$qt" "$tmp/stage"
    quillock_write_installer "$tmp/stage" "$version" "$tmp/setup.exe" \
        "$build/windows-icon/quillock.ico"
    xvfb-run -a "$run" "$tmp/setup.exe" /S || fail "the installer ended with status $?"
    local c=$QUILLOCK_WINEPREFIX/drive_c
    local installed="$c/Program Files/quillock"
    local entry="$c/ProgramData/Microsoft/Windows/Start Menu/Programs/quillock.lnk"
    [ "$(cd "$installed" && find . -type f | sort)" = \
        "$( (cd "$tmp/stage" && find . -type f; echo ./uninstall.exe) | sort)" ] ||
        fail "installed: $(cd "$installed" && find . -type f | sort)"
    [ -f "$entry" ] || fail "no Start-menu entry"

    mkdir "$installed/generic"
    cp "$driver" "$installed/generic/"
    drive 'C:\Program Files\quillock\quillock_gui.exe' QUILLOCK_DRIVE_ONLY_KEY=1 \
        QUILLOCK_DRIVE_FOLDER="$(win "$tmp/keys")" QUILLOCK_DRIVE_CIPHER="AES (256 bit)"
    rm -r "$installed/generic"
    grep -q "^dialog: Save keyfile as in C:\\\\users\\\\[^\\\\]*\\\\Documents" "$tmp/drive.log" ||
        fail "the dialog did not start in Documents"
    expect_line "status: Keyfile saved as $(win "$tmp/keys")\\k.key"
    local settings
    settings=$(echo "$c"/users/*/AppData/Roaming/quillock/quillock_gui.ini)
    [ -f "$settings" ] || fail "no settings under the user's application data"
    [ "$(first_line "$settings")" = "$(win "$tmp/keys")\\" ] || fail "settings: $(cat "$settings")"
    [ ! -e "$installed/quillock_gui.ini" ] || fail "settings written beside the installed programs"

    xvfb-run -a "$run" 'C:\Program Files\quillock\uninstall.exe' /S ||
        fail "the uninstaller ended with status $?"
    # It goes on from a copy of itself in the temporary folder.
    for _ in $(seq 60); do
        [ -e "$installed" ] || [ -e "$entry" ] || break
        sleep 1
    done
    [ ! -e "$installed" ] || fail "left behind: $(find "$installed")"
    [ ! -e "$entry" ] || fail "the Start-menu entry is still there"
    "$run" --stop
    ! grep -q 'Uninstall\\\\quillock' "$QUILLOCK_WINEPREFIX/system.reg" ||
        fail "the uninstall entry is still in the registry"
    [ -f "$settings" ] || fail "the user's settings went with the program"
}

"$mode"
echo "windows_end_to_end.sh $mode: passed"
