#!/usr/bin/env bash
# The Windows window program under Wine on a virtual X display, driven by the test-only plugin
# (windows_driver.cpp) the way a user does, with the real quillock.exe beside it:
#   portable   the portable folder: a key file, an encryption, a decryption to identical bytes,
#              a long encryption cancelled with nothing left; the settings file beside the
#              programs; pictures of the three tabs (copied to $QUILLOCK_SHOTS_TO when set);
#              then started with files on its command line, from the files' folder: the Encrypt
#              tab opened with the absolute paths filled, and nothing started; then with three
#              files and a key file: one job into a folder chosen, the second file seen at work,
#              the outcome, each output decrypted back (pictures of the job at work and done)
#   typing     text typed into a field of the portable window program, checked on the screen to
#              lie inside the field row for row, at 100 %, 125 % and 150 % display scaling and at
#              a 13 pt font, in a fresh Wine prefix (pictures at 100 % and 150 % copied to
#              $QUILLOCK_SHOTS_TO when set); a job of three files at 150 % and at 13 pt (its
#              pictures likewise)
#   system_font  the window's fields laid out with the font Wine's windows platform gives
#              (layout_test on the virtual display rather than offscreen)
#   custom_key a table of custom keys outside ASCII (Latin-1 range, CJK, outside the BMP) typed
#              into the portable window program's Key Generator: each key file holds the same
#              bytes as the one the console program makes from the same texts on its command
#              line, the texts' UTF-8
#   one_window the portable window program started twice in a row in one session: the second
#              start, from the file's folder with a relative name, ends with status 0 and its
#              file arrives in the first window
#   taskbar    the shell's taskbar list takes each state of the window program's taskbar button
#              for a real window on the virtual display (taskbar_windows_test)
#   installer  the installer run silently into a fresh Wine prefix whose PATH is 3000 characters
#              long: files, Start-menu entry, PATH kept whole with the installation folder
#              appended, Explorer's menu entries and "Open with"; the installed window program
#              keeps its settings under the user's application data and starts its dialogs in
#              Documents; the silent uninstaller leaves nothing of it, and PATH and the registry
#              byte for byte as they were. Then with a PATH too long to take the entry: left
#              alone. Then with a short PATH: a new console finds quillock. Last, the PATH
#              tool's own table (entries that name the folder, separators, the value's type).
#              The 32-bit programs' installer installs where a 64-bit Windows keeps 32-bit
#              programs (Program Files (x86), the 32-bit view of the registry).
#   refused    the 64-bit programs' installer run silently on a 32-bit Windows (a 32-bit Wine
#              prefix): it stops with status 2 and installs nothing
#   installer_per_user  the installer for the current user only (/CurrentUser): the user's folder,
#              PATH and keys, nothing of the machine's, and all of it gone after the uninstall
#   signing    with a throwaway certificate made here: every program and package signed, the
#              uninstaller inside the installer too
#   msi        the Windows Installer package, the same way: install, repair, uninstall, PATH left
#              out with ADDLOCAL, and an upgrade to a later version
# windows_end_to_end.sh MODE SOURCE BUILD DRIVER VERSION QT_PREFIX
set -euo pipefail
mode=$1 source=$2 build=$3 driver=$4 version=$5 qt=$6
. "$source/packaging/windows/window_program.sh"
arch=$(quillock_image_arch "$build/bin/quillock_gui.exe")
# Where the installer puts the programs and its uninstall entry, as Windows names them.
if [ "$arch" = i686 ]; then
    program_files='C:\Program Files (x86)'
    uninstall_key='HKLM\Software\Wow6432Node\Microsoft\Windows\CurrentVersion\Uninstall\quillock'
else
    program_files='C:\Program Files'
    uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\quillock'
fi
install_folder="$program_files\quillock"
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
        timeout 300 xvfb-run -a -s "-screen 0 ${screen:-1024x768}x24" "$run" "$program" \
        "${drive_arguments[@]}" ||
        fail "the window program ended with status $?"
    [ -f "$tmp/drive.log" ] || fail "the driver wrote nothing"
}
# The first line of a settings file, without its CR LF.
first_line() { head -n 1 "$1" | tr -d '\r\n'; }

# The portable folder in $tmp/portable: the programs, the Qt files and the driver.
stage_portable() {
    local folder=$tmp/portable
    mkdir -p "$folder/generic"
    install -m 644 "$build/bin/quillock.exe" "$folder/"
    quillock_stage_window_program "$build" "$qt" "$folder"
    cp "$driver" "$folder/generic/"
}

portable() {
    local folder=$tmp/portable work=$tmp/work ellipsis=$'\xe2\x80\xa6'
    stage_portable
    mkdir -p "$work" "$tmp/shots"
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
    # blanks and outside ASCII arrive whole, relative ones against the starting folder; two files
    # are both taken.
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
    expect_line "field: 2 files: $odd, plain.bin"
    expect_line "focus: Encrypt file..."
    expect_line "status: "
    expect_line "modal: no"
    rm "$work/$odd"
    several "$folder" "$work"

    for shot in key_generator encrypt decrypt progress opened several_running several_done; do
        [ -s "$tmp/shots/$shot.png" ] || fail "no picture of $shot"
        if [ -n "${QUILLOCK_SHOTS_TO:-}" ]; then
            cp "$tmp/shots/$shot.png" "$QUILLOCK_SHOTS_TO/quillock_gui_windows_$shot.png"
        fi
    done
}

# Three files and a key file on the command line, from their folder: one job into "out", with
# the application font at POINTS when given.
#   several FOLDER WORK [POINTS]
several() {
    local folder=$1 work=$2/several ellipsis=$'\xe2\x80\xa6' odd="c ü 😀.bin" name
    mkdir -p "$work/out"
    "$run" "$folder/quillock.exe" makekey rc2 "$(win "$work/k.key")" || fail "no key file"
    for name in a.txt "b b.txt" "$odd"; do
        head -c 40000000 /dev/urandom >"$work/$name"
    done
    drive_arguments=(--key k.key a.txt "b b.txt" "$odd")
    cd "$work"
    drive "$folder/quillock_gui.exe" QUILLOCK_DRIVE_SEVERAL=1 LC_ALL=C.UTF-8 \
        QUILLOCK_DRIVE_FOLDER="$(win "$work/out")" QUILLOCK_DRIVE_SHOTS="$(win "$tmp/shots")" \
        QUILLOCK_DRIVE_POINTS="${3:-}"
    cd - >/dev/null
    drive_arguments=()
    local w
    w=$(win "$work")
    expect_line "field: $w\\k.key"
    expect_line "field: 3 files: a.txt, b b.txt, $odd"
    expect_line "running: File 2 of 3: Encrypting b b.txt$ellipsis"
    expect_line "status: 3 files encrypted into $w\\out\\"
    for name in a.txt "b b.txt" "$odd"; do
        "$run" "$folder/quillock.exe" decrypt "$(win "$work/out/$name.enc")" \
            "$(win "$work/back")" "$(win "$work/k.key")" || fail "$name.enc does not decrypt"
        cmp -s "$work/$name" "$work/back" || fail "$name.enc decrypts to other bytes"
        rm "$work/back"
    done
    rm -rf "$work"
}

# The installer's registry work: PATH and Explorer's entries, read back through reg.exe's export
# (UTF-16 text; values that are not plain strings as their stored bytes in hex).
environment_key='HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\Environment'
classes_key='HKLM\Software\Classes'
reg_export() {
    "$run" reg export "$1" "$(win "$2")" /y >/dev/null || fail "reg export $1"
}
# The text of an export, UTF-8 with LF line ends.
reg_text() { iconv -f UTF-16 -t UTF-8 "$1" | tr -d '\r'; }
# The PATH value of an export of the environment key, as "hex(2):" and its bytes.
path_value_of() {
    reg_text "$1" | awk 'tolower($0) ~ /^"path"=/ {p = 1} p {print} p && !/\\$/ {p = 0}' |
        sed 's/\\$//; s/^ *//' | tr -d '\n' | sed 's/^"PATH"=//I'
}
# A text as a REG_EXPAND_SZ value stores it: UTF-16LE and its terminator.
expand_sz_of() {
    printf 'hex(2):%s00,00' "$(printf '%s' "$1" | iconv -f UTF-8 -t UTF-16LE | od -An -v -tx1 |
        tr -s ' \n' ',,' | sed 's/^,//')"
}

# A PATH of 3000 characters, past every limit of an installer's string routines: the system's
# folders first (a console must still work), then folders with blanks and letters outside ASCII.
long_path() {
    local path='%SystemRoot%\system32;%SystemRoot%;%SystemRoot%\system32\wbem' i=0
    while [ ${#path} -lt 2970 ]; do
        i=$((i + 1))
        path+=";C:\\Tools\\répertoire $i\\bin"
    done
    while [ ${#path} -lt 3000 ]; do path+=x; done
    printf '%s' "$path"
}
# set_path TEXT: the machine's PATH, as a REG_EXPAND_SZ value (imported: no command line holds
# every length). Exports the environment key and Software\Classes as they are before.
set_path() {
    {
        printf 'Windows Registry Editor Version 5.00\n\n[%s]\n' \
            "HKEY_LOCAL_MACHINE${environment_key#HKLM}"
        printf '"PATH"=%s\n\n' "$(expand_sz_of "$1")"
    } | sed 's/$/\r/' | iconv -f UTF-8 -t UTF-16 >"$tmp/path.reg"
    "$run" reg import "$(win "$tmp/path.reg")" >/dev/null 2>&1 || fail "reg import of the PATH"
    reg_export "$environment_key" "$tmp/environment.before"
    [ "$(path_value_of "$tmp/environment.before")" = "$(expand_sz_of "$1")" ] ||
        fail "the PATH of ${#1} characters was not set"
    reg_export "$classes_key" "$tmp/classes.before"
}

# PATH is the one it was with the installation folder (";C:\Program Files\quillock") appended, still REG_EXPAND_SZ; the
# context menu's commands and "Open with" name the installed window program and the file.
check_installed_registry() {
    local expected
    reg_export "$environment_key" "$tmp/environment.installed"
    expected=$(expand_sz_of "$(long_path);$install_folder")
    [ "$(path_value_of "$tmp/environment.installed")" = "$expected" ] ||
        fail "PATH after the installation: $(path_value_of "$tmp/environment.installed" |
            tr ',' '\n' | grep -c .) bytes, not the $(tr ',' '\n' <<<"$expected" |
            grep -c .) of the PATH before with the entry appended"
    reg_export "$classes_key" "$tmp/classes.installed"
    reg_text "$tmp/classes.installed" >"$tmp/classes.text"
    # As an export writes it: quotes and backslashes escaped.
    local program='\"'"${install_folder//\\/\\\\}"'\\quillock_gui.exe\"' entry key line
    local keys=(
        '*\shell\quillock.encrypt|@="Encrypt with quillock"'
        '*\shell\quillock.encrypt\command|@="'"$program"' --encrypt \"%1\""'
        '*\shell\quillock.decrypt|@="Decrypt with quillock"'
        '*\shell\quillock.decrypt\command|@="'"$program"' --decrypt \"%1\""'
        'Applications\quillock_gui.exe\shell\open\command|@="'"$program"' \"%1\""'
        '*\OpenWithList\quillock_gui.exe|'
    )
    for entry in "${keys[@]}"; do
        key="[HKEY_LOCAL_MACHINE\\Software\\Classes\\${entry%%|*}]"
        line=${entry#*|}
        # The key's own lines, up to the blank line that ends them.
        key=$key awk 'tolower($0) == tolower(ENVIRON["key"]) {p = 1; next} /^$/ {p = 0} p' \
            "$tmp/classes.text" >"$tmp/key.lines"
        grep -qixF -- "$key" "$tmp/classes.text" || fail "no key $key"
        [ -z "$line" ] || grep -qxF -- "$line" "$tmp/key.lines" ||
            fail "$key holds $(cat "$tmp/key.lines"), not $line"
    done
}

# The uninstaller goes on from a copy of itself in the temporary folder: wait until it has
# removed the folder and, last of all, its uninstall entry. The virtual display stays up until
# then: the copy is still a window program of the display, and ends with it.
uninstall() {
    local installed=$1 status=0
    xvfb-run -a bash -c '
        "$1" "$2\uninstall.exe" /S || exit $?
        for _ in $(seq 60); do
            if [ ! -e "$3" ] && ! "$1" reg query "$4" >/dev/null 2>&1; then exit 0; fi
            sleep 1
        done
        exit 124' uninstall "$run" "$install_folder" "$installed" "$uninstall_key" || status=$?
    [ $status -ne 124 ] || fail "the uninstaller had not finished after a minute"
    [ $status -eq 0 ] || fail "the uninstaller ended with status $status"
}

# PATH and every key below Software\Classes byte for byte as before the installation.
check_restored_registry() {
    reg_export "$environment_key" "$tmp/environment.after"
    cmp -s "$tmp/environment.before" "$tmp/environment.after" ||
        fail "the uninstaller left the environment key changed: $(diff <(reg_text \
            "$tmp/environment.before") <(reg_text "$tmp/environment.after") | head -c 600)"
    reg_export "$classes_key" "$tmp/classes.after"
    cmp -s "$tmp/classes.before" "$tmp/classes.after" ||
        fail "the uninstaller left keys below Software\\Classes: $(diff <(reg_text \
            "$tmp/classes.before") <(reg_text "$tmp/classes.after") | head -c 600)"
}

# A PATH that the entry would take past what an environment variable holds is left as it is, by
# the installer and by the uninstaller.
too_long_path_untouched() {
    local installed=$1 path
    path=$(long_path)
    while [ ${#path} -lt 32750 ]; do path+=";$(long_path)"; done
    set_path "${path:0:32750}"
    xvfb-run -a "$run" "$tmp/setup.exe" /S || fail "the installer ended with status $?"
    [ -f "$installed/quillock.exe" ] || fail "the installation stopped at the PATH it refused"
    reg_export "$environment_key" "$tmp/environment.installed"
    cmp -s "$tmp/environment.before" "$tmp/environment.installed" ||
        fail "a PATH of 32750 characters was changed"
    uninstall "$installed"
    check_restored_registry
}

# A new console finds quillock on PATH. Wine builds a new process's environment from the registry
# with each value cut at 1023 characters (ntdll's set_registry_variables), so this round runs
# with the prefix's own short PATH; the round above shows that a long one is kept whole.
console_finds_quillock() {
    local installed=$1
    xvfb-run -a "$run" "$tmp/setup.exe" /S || fail "the installer ended with status $?"
    local direct found
    direct=$("$run" "$installed/quillock.exe" help) || fail "quillock.exe help: status $?"
    found=$(cd "$tmp" && "$run" cmd /c quillock help 2>&1) || true
    [ "$found" = "$direct" ] && [ -n "$found" ] ||
        fail "quillock help in a new console gave: $(head -c 300 <<<"$found")"
    uninstall "$installed"
    check_restored_registry
}

# The PATH tool's own table, on the prefix's PATH: TYPE (REG_EXPAND_SZ or REG_SZ), PATH before,
# action, folder, exit status (0 changed, 2 nothing to do), PATH after. An entry names the folder
# whatever its case, quotes, final backslash or variables; one that merely begins like it does not.
path_tool_table() {
    local rows=(
        'hex(2)|A;B|add|C:\Q|0|A;B;C:\Q'
        'hex(2)||add|C:\Q|0|C:\Q'
        'hex(2)|C:\Q|remove|C:\Q|0|'
        'hex(2)|A;|add|C:\Q|0|A;;C:\Q'
        'hex(2)|A;;C:\Q|remove|C:\Q|0|A;'
        'hex(2)|A;c:\q\;B|add|C:\Q|2|A;c:\q\;B'
        'hex(2)|A;"C:\Q";B|add|C:\Q|2|A;"C:\Q";B'
        'hex(2)|%SystemDrive%\Q;A|add|C:\Q|2|%SystemDrive%\Q;A'
        'hex(2)|A;C:\Q2|add|C:\Q|0|A;C:\Q2;C:\Q'
        'hex(2)|A;C:\Q;B|remove|C:\Q|0|A;B'
        'hex(2)|C:\Q;A|remove|C:\Q|0|A'
        'hex(2)|A;B|remove|C:\Q|2|A;B'
        'hex(1)|A|add|C:\Q|0|A;C:\Q'
    )
    local row type before action folder status after got value
    for row in "${rows[@]}"; do
        IFS='|' read -r type before action folder status after <<<"$row"
        {
            printf 'Windows Registry Editor Version 5.00\n\n[%s]\n' \
                "HKEY_LOCAL_MACHINE${environment_key#HKLM}"
            printf '"PATH"=%s\n\n' "$(expand_sz_of "$before" | sed "s/^hex(2)/$type/")"
        } | sed 's/$/\r/' | iconv -f UTF-8 -t UTF-16 >"$tmp/path.reg"
        "$run" reg import "$(win "$tmp/path.reg")" >/dev/null 2>&1 || fail "reg import of $before"
        got=0
        "$run" "$build/bin/quillock_path_entry.exe" "$action" "$folder" || got=$?
        reg_export "$environment_key" "$tmp/environment.row"
        value=$(path_value_of "$tmp/environment.row")
        # Wine's export writes a REG_SZ value as a quoted string.
        [ "$type" = 'hex(1)' ] && value=$(expand_sz_of "$(sed 's/^"//; s/"$//; s/\\\\/\\/g' \
            <<<"$value")" | sed 's/^hex(2)/hex(1)/')
        [ "$got" = "$status" ] && [ "$value" = "$(expand_sz_of "$after" | sed "s/^hex(2)/$type/")" ] ||
            fail "PATH tool: $action $folder on '$before' ($type) gave status $got and" \
                "'$(reg_text "$tmp/environment.row" | grep -i '^"PATH"')', not $status and '$after'"
    done
}

# Windows' display scaling, as the Display settings set it: dots per inch.
set_log_pixels() {
    "$run" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null
    "$run" reg add 'HKCC\Software\Fonts' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null
}

typing() {
    export QUILLOCK_WINEPREFIX=$tmp/prefix  # its own: the scaling set here stays here
    stage_portable
    mkdir -p "$tmp/shots"
    # Room for the window at 150 %.
    local case dpi points ratio screen=1600x1200
    for case in 96: 120: 144: 96:13; do
        dpi=${case%:*} points=${case#*:}
        set_log_pixels "$dpi"
        drive "$tmp/portable/quillock_gui.exe" QUILLOCK_DRIVE_TYPING=1 \
            QUILLOCK_DRIVE_POINTS="$points" QUILLOCK_DRIVE_SHOTS="$(win "$tmp/shots")"
        tr -d '\r' <"$tmp/drive.log" | sed "s/^/  $dpi dpi ${points:+$points pt}: /"
        ratio=$(awk "BEGIN { print $dpi / 96 }")
        grep -q "^field: .* at ratio $ratio," "$tmp/drive.log" || fail "not drawn at $ratio"
        expect_line "typed: inside the field, row for row"
        if [ -n "${QUILLOCK_SHOTS_TO:-}" ] && [ "$dpi" != 120 ] && [ -z "$points" ]; then
            cp "$tmp/shots/typed.png" "$QUILLOCK_SHOTS_TO/quillock_gui_windows_typed_$dpi.png"
        fi
        rm -f "$tmp/shots/typed.png"
        # A job of three files at 150 % and at 13 pt.
        if [ "$dpi" = 144 ] || [ -n "$points" ]; then
            several "$tmp/portable" "$tmp" "$points"
            local suffix=_150
            [ -n "$points" ] && suffix=_13pt
            for shot in running done; do
                [ -s "$tmp/shots/several_$shot.png" ] || fail "no picture of several_$shot"
                if [ -n "${QUILLOCK_SHOTS_TO:-}" ]; then
                    cp "$tmp/shots/several_$shot.png" \
                        "$QUILLOCK_SHOTS_TO/quillock_gui_windows_several_$shot$suffix.png"
                fi
                rm "$tmp/shots/several_$shot.png"
            done
        fi
    done
    "$run" --stop
}

system_font() {
    "$run" --stop  # a session started without a display shows no window
    env QT_QPA_PLATFORM=windows WINEPATH="$(win "$qt/bin")" \
        timeout 300 xvfb-run -a -s '-screen 0 1024x768x24' \
        "$run" "$build/tests/gui/layout_test.exe" fieldsShowTheirText ||
        fail "layout_test on the windows platform ended with status $?"
}

custom_key() {
    local folder=$tmp/portable work=$tmp/work row key iv w
    stage_portable
    mkdir -p "$work"
    w=$(win "$work")
    for row in "clé über ñandú|çà1234" "鍵の言葉秘密|鍵12345" "🔑𝄞 key|🔑1234"; do
        key=${row%|*} iv=${row#*|}
        rm -f "$work"/*.key
        printf '%s\n%s' "$key" "$iv" >"$tmp/texts"
        drive "$folder/quillock_gui.exe" QUILLOCK_DRIVE_FOLDER="$w" \
            QUILLOCK_DRIVE_CUSTOM_KEY="$(win "$tmp/texts")" QUILLOCK_DRIVE_CIPHER="Blowfish (448 bit)"
        expect_line "typed: key, IV"
        expect_line "status: Keyfile saved as $w\\window.key"
        LC_ALL=C.UTF-8 "$run" "$folder/quillock.exe" makecustomkey blowfish "$key" "$iv" \
            "$w\\console.key" || fail "makecustomkey ended with status $?"
        cmp "$work/window.key" "$work/console.key" || fail "the key files of '$key' differ"
        [ "$(od -An -v -tx1 "$work/window.key")" = \
            "$(printf '%s\r\n%s\r\nbf_cbc\r\n' "$key" "$iv" | od -An -v -tx1)" ] ||
            fail "the key file of '$key' is not its UTF-8"
    done
}

one_window() {
    local folder=$tmp/portable work=$tmp/work name="März 報告.txt"
    stage_portable
    mkdir -p "$work"
    "$run" --stop
    # Both starts on one display and in one Wine session.
    cat >"$tmp/two_starts.sh" <<'STARTS'
set -u
run=$1 program=$2 work=$3 name=$4 first_log=$5
"$run" "$program" &
first=$!
for _ in $(seq 600); do
    [ -f "$first_log" ] && grep -q '^serving' "$first_log" && break
    sleep 0.1
done
started=$(date +%s%N)
(cd "$work" && env -u QUILLOCK_DRIVE_AWAIT QUILLOCK_DRIVE_OPENED=1 "$run" "$program" "$name")
second=$?
ended=$(date +%s%N)
echo "second start: status $second after $(((ended - started) / 1000000)) ms"
wait "$first"
STARTS
    (export QT_QPA_GENERIC_PLUGINS=quillockdriver LC_ALL=C.UTF-8 \
        QUILLOCK_DRIVE_AWAIT="$(win "$work")\\$name" QUILLOCK_DRIVE_LOG="$(win "$tmp/drive.log")"
        env -u QT_QPA_PLATFORM timeout 300 xvfb-run -a -s '-screen 0 1024x768x24' \
            bash "$tmp/two_starts.sh" "$run" "$folder/quillock_gui.exe" "$work" "$name" \
            "$tmp/drive.log") >"$tmp/starts.log" 2>&1 || fail "the first window ended otherwise"
    cat "$tmp/starts.log"
    grep -q '^second start: status 0 ' "$tmp/starts.log" || fail "the second start failed"
    [ "$(tr -d '\r' <"$tmp/drive.log")" = "serving
handed: Encrypt: $(win "$work")\\$name" ] || fail "the first window saw otherwise"
}

taskbar() {
    "$run" --stop  # a session started without a display shows no window
    env QT_QPA_PLATFORM=windows WINEPATH="$(win "$qt/bin")" \
        timeout 300 xvfb-run -a -s '-screen 0 1024x768x24' \
        "$run" "$build/tests/gui/taskbar_windows_test.exe" ||
        fail "taskbar_windows_test on the windows platform ended with status $?"
}

installer() {
    # A Wine prefix of its own, with a home of its own (Wine links Documents into it), so that
    # only the installer's work is seen.
    export QUILLOCK_WINEPREFIX=$tmp/prefix HOME=$tmp/home
    mkdir -p "$HOME" "$tmp/stage" "$tmp/keys"
    install -m 644 "$build/bin/quillock.exe" "$tmp/stage/"
    quillock_stage_window_program "$build" "$qt" "$tmp/stage"
    quillock_write_installer "$tmp/stage" "$version" "$tmp/setup.exe" \
        "$build/windows-icon/quillock.ico" "$build/bin/quillock_path_entry.exe"
    set_path "$(long_path)"
    xvfb-run -a "$run" "$tmp/setup.exe" /S || fail "the installer ended with status $?"
    local c=$QUILLOCK_WINEPREFIX/drive_c
    local installed="$c/${program_files#C:\\}/quillock"
    local entry="$c/ProgramData/Microsoft/Windows/Start Menu/Programs/quillock.lnk"
    [ "$(cd "$installed" && find . -type f | sort)" = \
        "$( (cd "$tmp/stage" && find . -type f; echo ./uninstall.exe) | sort)" ] ||
        fail "installed: $(cd "$installed" && find . -type f | sort)"
    [ -f "$entry" ] || fail "no Start-menu entry"
    check_installed_registry

    mkdir "$installed/generic"
    cp "$driver" "$installed/generic/"
    drive "$install_folder\quillock_gui.exe" QUILLOCK_DRIVE_ONLY_KEY=1 \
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

    uninstall "$installed"
    [ ! -e "$installed" ] || fail "left behind: $(find "$installed")"
    [ ! -e "$entry" ] || fail "the Start-menu entry is still there"
    check_restored_registry
    [ -f "$settings" ] || fail "the user's settings went with the program"

    too_long_path_untouched "$installed"
    # A short PATH, like the one Wine makes, for the console round.
    set_path '%SystemRoot%\system32;%SystemRoot%;%SystemRoot%\system32\wbem'
    console_finds_quillock "$installed"
    path_tool_table
    "$run" --stop
    ! grep -q 'Uninstall\\\\quillock' "$QUILLOCK_WINEPREFIX/system.reg" ||
        fail "the uninstall entry is still in the registry"
}

# msiexec ARGUMENT...: Windows Installer, silent; its status must be 0.
msiexec() {
    "$run" msiexec "$@" /qn || fail "msiexec $* ended with status $?"
}
# The product codes of quillock that Windows Installer lists as installed.
msi_products() {
    "$run" reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' 2>/dev/null |
        tr -d '\r' | grep -o '{[0-9A-F-]*}$' | while read -r code; do
        "$run" reg query "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$code" \
            /v DisplayName 2>/dev/null | grep -q 'quillock' && echo "$code"
    done
}
# The files of the installation folder; the Start-menu entry where Windows puts one for the machine
# or where Wine does (its Windows Installer takes the user's programs menu for either).
installed_files() { (cd "$1" && find . -type f | sort); }
start_menu_entry() {
    local c=$QUILLOCK_WINEPREFIX/drive_c
    find "$c/ProgramData/Microsoft/Windows/Start Menu/Programs" \
        "$c/users/$USER/AppData/Roaming/Microsoft/Windows/Start Menu/Programs" \
        -name quillock.lnk 2>/dev/null
}

# The Windows Installer package into a fresh prefix whose PATH is 3000 characters long: the same
# files, Start-menu entry, PATH and Explorer entries as the installer; a repair brings back a lost
# file and leaves PATH as it is; the uninstall leaves PATH and the registry byte for byte as they
# were. With ADDLOCAL=Program, PATH is not touched. A later version replaces the earlier one.
msi() {
    export QUILLOCK_WINEPREFIX=$tmp/prefix HOME=$tmp/home USER=${USER:-$(id -un)}
    mkdir -p "$HOME" "$tmp/stage"
    install -m 644 "$build/bin/quillock.exe" "$tmp/stage/"
    quillock_stage_window_program "$build" "$qt" "$tmp/stage"
    local tool=$build/bin/quillock_path_entry.exe icon=$build/windows-icon/quillock.ico
    quillock_write_msi "$tmp/stage" "$version" x64 "$tmp/quillock.msi" "$icon" "$tool"
    quillock_write_msi "$tmp/stage" "$version.1" x64 "$tmp/later.msi" "$icon" "$tool"
    local package later installed=$QUILLOCK_WINEPREFIX/drive_c/Program\ Files/quillock
    package=$(win "$tmp/quillock.msi") later=$(win "$tmp/later.msi")
    local expected
    expected=$( (cd "$tmp/stage" && find . -type f; echo ./quillock_path_entry.exe) | sort)
    # Windows Installer's own lists of products, which every Windows has and a fresh Wine prefix
    # makes at the first installation: there before, so that what is compared is ours alone.
    local list
    for list in Features Products UpgradeCodes; do
        "$run" reg add "HKLM\\Software\\Classes\\Installer\\$list" /f >/dev/null
    done
    set_path "$(long_path)"

    msiexec /i "$package"
    [ "$(installed_files "$installed")" = "$expected" ] ||
        fail "installed: $(installed_files "$installed")"
    [ -n "$(start_menu_entry)" ] || fail "no Start-menu entry"
    check_installed_registry
    # Wine's msiexec takes no product code for /f: the package with REINSTALL is the same repair.
    rm "$installed/quillock.exe"
    msiexec /i "$package" REINSTALL=ALL REINSTALLMODE=amus
    [ -f "$installed/quillock.exe" ] || fail "the repair did not bring back quillock.exe"
    check_installed_registry
    msiexec /x "$package"
    [ ! -e "$installed" ] || fail "left behind: $(find "$installed")"
    [ -z "$(start_menu_entry)" ] || fail "the Start-menu entry is still there"
    check_restored_registry

    msiexec /i "$package" ADDLOCAL=Program
    reg_export "$environment_key" "$tmp/environment.installed"
    cmp -s "$tmp/environment.before" "$tmp/environment.installed" ||
        fail "ADDLOCAL=Program changed PATH"
    [ ! -e "$installed/quillock_path_entry.exe" ] || fail "ADDLOCAL=Program installed the PATH tool"
    [ -f "$installed/quillock_gui.exe" ] || fail "ADDLOCAL=Program installed no program"
    msiexec /x "$package"
    check_restored_registry

    msiexec /i "$package"
    local first
    first=$(msi_products)
    msiexec /i "$later"
    [ "$(msi_products | wc -l)" = 1 ] && [ "$(msi_products)" != "$first" ] ||
        fail "after the upgrade installed: $(msi_products | tr '\n' ' ') (before: $first)"
    check_installed_registry
    msiexec /x "$later"
    [ ! -e "$installed" ] || fail "left behind after the upgrade: $(find "$installed")"
    check_restored_registry
    [ -z "$(msi_products)" ] || fail "still installed: $(msi_products)"
    msi_per_user "$package"
    "$run" --stop
}

# For the current user only: the user's programs folder, PATH and Explorer's entries under HKCU,
# the machine's keys untouched; the uninstall gives the user's environment and classes back byte
# for byte. Wine's Windows Installer knows no MSIINSTALLPERUSER: an empty ALLUSERS, which is what
# Windows makes of MSIINSTALLPERUSER=1, stands in for it.
msi_per_user() {
    local package=$1 folder
    folder=$(echo "$QUILLOCK_WINEPREFIX"/drive_c/users/"$USER"/AppData/Local)/Programs/quillock
    # Every Windows has the user's classes key; a fresh Wine prefix makes it on first use.
    "$run" reg add 'HKCU\Software\Classes' /f >/dev/null
    reg_export 'HKCU\Environment' "$tmp/user_environment.before"
    reg_export 'HKCU\Software\Classes' "$tmp/user_classes.before"
    reg_export "$classes_key" "$tmp/classes.before"
    msiexec /i "$package" ALLUSERS=
    [ -f "$folder/quillock_gui.exe" ] || fail "nothing in the user's programs folder"
    [ ! -e "$QUILLOCK_WINEPREFIX/drive_c/Program Files/quillock" ] || fail "installed for the machine"
    "$run" reg query 'HKCU\Environment' /v Path | tr -d '\r' |
        grep -qi 'REG_EXPAND_SZ *C:\\users\\[^\\]*\\AppData\\Local\\Programs\\quillock$' ||
        fail "user PATH: $("$run" reg query 'HKCU\Environment' /v Path)"
    "$run" reg query 'HKCU\Software\Classes\*\shell\quillock.encrypt\command' | tr -d '\r' |
        grep -qiF 'Programs\quillock\quillock_gui.exe" --encrypt "%1"' ||
        fail "no Encrypt entry in the user's classes"
    reg_export "$environment_key" "$tmp/environment.installed"
    reg_export "$classes_key" "$tmp/classes.installed"
    cmp -s "$tmp/environment.before" "$tmp/environment.installed" &&
        cmp -s "$tmp/classes.before" "$tmp/classes.installed" ||
        fail "a per-user install changed the machine's PATH or classes"
    msiexec /x "$package" ALLUSERS=
    [ ! -e "$folder" ] || fail "left behind: $(find "$folder")"
    reg_export 'HKCU\Environment' "$tmp/user_environment.after"
    reg_export 'HKCU\Software\Classes' "$tmp/user_classes.after"
    cmp -s "$tmp/user_environment.before" "$tmp/user_environment.after" &&
        cmp -s "$tmp/user_classes.before" "$tmp/user_classes.after" ||
        fail "the uninstall left the user's environment or classes changed: $(diff <(reg_text "$tmp/user_environment.before") <(reg_text "$tmp/user_environment.after")) $(diff <(reg_text "$tmp/user_classes.before") <(reg_text "$tmp/user_classes.after") | head -c 600)"
}

# For the current user only, the way someone without administrator rights installs it: the
# installer asks for no elevation (its manifest: asInvoker), and /S /CurrentUser puts the programs
# into the user's programs folder with the user's PATH, Explorer's entries, Start-menu entry and
# installed-programs entry, and changes nothing of the machine's (Program Files, its PATH, its
# keys: byte for byte). The uninstaller leaves the user's environment and classes as they were.
# Wine runs every program with administrator rights: that nothing of the machine's is written is
# what shows the install needs none.
installer_per_user() {
    export QUILLOCK_WINEPREFIX=$tmp/prefix HOME=$tmp/home USER=${USER:-$(id -un)}
    mkdir -p "$HOME" "$tmp/stage"
    install -m 644 "$build/bin/quillock.exe" "$tmp/stage/"
    quillock_stage_window_program "$build" "$qt" "$tmp/stage"
    quillock_write_installer "$tmp/stage" "$version" "$tmp/setup.exe" \
        "$build/windows-icon/quillock.ico" "$build/bin/quillock_path_entry.exe"
    grep -aq 'requestedExecutionLevel level="asInvoker"' "$tmp/setup.exe" ||
        fail "the installer asks for elevation"
    local user_uninstall='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\quillock'
    local machine_uninstall='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'
    "$run" reg add 'HKCU\Software\Classes' /f >/dev/null
    set_path "$(long_path)"
    reg_export "$machine_uninstall" "$tmp/machine_uninstall.before"
    reg_export 'HKCU\Environment' "$tmp/user_environment.before"
    reg_export 'HKCU\Software\Classes' "$tmp/user_classes.before"

    xvfb-run -a "$run" "$tmp/setup.exe" /S /CurrentUser || fail "the installer ended with status $?"
    local data=$QUILLOCK_WINEPREFIX/drive_c/users/$USER/AppData
    local folder=$data/Local/Programs/quillock
    local entry="$data/Roaming/Microsoft/Windows/Start Menu/Programs/quillock.lnk"
    [ "$(installed_files "$folder")" = "$( (cd "$tmp/stage" && find . -type f
        echo ./uninstall.exe) | sort)" ] || fail "installed: $(installed_files "$folder" 2>&1)"
    [ -f "$entry" ] || fail "no Start-menu entry of the user's"
    "$run" reg query 'HKCU\Environment' /v Path | tr -d '\r' |
        grep -qi 'REG_EXPAND_SZ *C:\\users\\[^\\]*\\AppData\\Local\\Programs\\quillock$' ||
        fail "user PATH: $("$run" reg query 'HKCU\Environment' /v Path)"
    "$run" reg query 'HKCU\Software\Classes\*\shell\quillock.decrypt\command' | tr -d '\r' |
        grep -qiF 'Programs\quillock\quillock_gui.exe" --decrypt "%1"' ||
        fail "no Decrypt entry in the user's classes"
    "$run" reg query "$user_uninstall" /v UninstallString >/dev/null ||
        fail "no entry in the user's installed programs"
    [ ! -e "$QUILLOCK_WINEPREFIX/drive_c/Program Files/quillock" ] || fail "installed for the machine"
    reg_export "$environment_key" "$tmp/environment.installed"
    reg_export "$classes_key" "$tmp/classes.installed"
    reg_export "$machine_uninstall" "$tmp/machine_uninstall.installed"
    cmp -s "$tmp/environment.before" "$tmp/environment.installed" &&
        cmp -s "$tmp/classes.before" "$tmp/classes.installed" &&
        cmp -s "$tmp/machine_uninstall.before" "$tmp/machine_uninstall.installed" ||
        fail "a per-user install changed the machine's PATH, classes or installed programs"

    xvfb-run -a "$run" "$folder/uninstall.exe" /S || fail "the uninstaller ended with status $?"
    for _ in $(seq 60); do
        [ ! -e "$folder" ] && ! "$run" reg query "$user_uninstall" >/dev/null 2>&1 && break
        sleep 1
    done
    [ ! -e "$folder" ] || fail "left behind: $(find "$folder")"
    [ ! -e "$entry" ] || fail "the user's Start-menu entry is still there"
    reg_export 'HKCU\Environment' "$tmp/user_environment.after"
    reg_export 'HKCU\Software\Classes' "$tmp/user_classes.after"
    cmp -s "$tmp/user_environment.before" "$tmp/user_environment.after" &&
        cmp -s "$tmp/user_classes.before" "$tmp/user_classes.after" ||
        fail "the uninstaller left the user's environment or classes changed: $(diff \
            <(reg_text "$tmp/user_environment.before") <(reg_text "$tmp/user_environment.after"))" \
            "$(diff <(reg_text "$tmp/user_classes.before") <(reg_text "$tmp/user_classes.after") |
                head -c 600)"
    "$run" --stop
}

# A certificate authority of its own in FOLDER (ca.pem) and a code-signing certificate it issued,
# with its key in signer.p12 under the password in the file password.
make_certificates() {
    local folder=$1
    (
        cd "$folder" || exit 1
        openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 \
            -subj "/CN=quillock test authority" -addext basicConstraints=critical,CA:TRUE \
            -addext keyUsage=critical,keyCertSign,cRLSign &&
            openssl req -newkey rsa:2048 -nodes -keyout signer.key -out signer.csr \
                -subj "/CN=quillock test signer" &&
            printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n%s\n' \
                'extendedKeyUsage=codeSigning' >signer.ext &&
            openssl x509 -req -in signer.csr -CA ca.pem -CAkey ca.key -CAcreateserial \
                -out signer.pem -days 2 -extfile signer.ext &&
            printf 'not on any command line %s\n' "$RANDOM$RANDOM" >password &&
            openssl pkcs12 -export -inkey signer.key -in signer.pem -certfile ca.pem \
                -out signer.p12 -passout file:password
    ) >"$folder/openssl.log" 2>&1 || fail "openssl: $(cat "$folder/openssl.log")"
}
# verifies FILE CA: osslsigncode finds FILE signed by a certificate that CA issued.
verifies() { osslsigncode verify -CAfile "$2" -in "$1" >"$tmp/verify.log" 2>&1; }

# With a throwaway certificate: both programs, the installer, the uninstaller it installs, the
# MSI and the PATH tool inside it verify against the authority that issued the certificate, and
# not against another; the password shows in no output.
signing() {
    export QUILLOCK_WINEPREFIX=$tmp/prefix HOME=$tmp/home
    mkdir -p "$HOME" "$tmp/stage" "$tmp/ca" "$tmp/other" "$tmp/msi"
    make_certificates "$tmp/ca"
    make_certificates "$tmp/other"
    export QUILLOCK_SIGN_PKCS12=$tmp/ca/signer.p12 QUILLOCK_SIGN_PASSWORD_FILE=$tmp/ca/password
    install -m 644 "$build/bin/quillock.exe" "$tmp/stage/"
    quillock_stage_window_program "$build" "$qt" "$tmp/stage"
    {
        quillock_sign_if_configured "$tmp/stage/quillock.exe" "$tmp/stage/quillock_gui.exe" &&
            quillock_write_installer "$tmp/stage" "$version" "$tmp/setup.exe" \
                "$build/windows-icon/quillock.ico" "$build/bin/quillock_path_entry.exe" &&
            quillock_write_msi "$tmp/stage" "$version" x64 "$tmp/quillock.msi" \
                "$build/windows-icon/quillock.ico" "$build/bin/quillock_path_entry.exe"
    } >"$tmp/signing.log" 2>&1 || fail "signing: $(cat "$tmp/signing.log")"
    ! grep -qF "$(cat "$tmp/ca/password")" "$tmp/signing.log" || fail "the password was printed"
    xvfb-run -a "$run" "$tmp/setup.exe" /S || fail "the installer ended with status $?"
    (cd "$tmp/msi" && msiextract "$tmp/quillock.msi" >/dev/null) || fail "msiextract"
    local from_msi
    from_msi=$(find "$tmp/msi" -name quillock_path_entry.exe)
    local artefact
    for artefact in "$tmp/stage/quillock.exe" "$tmp/stage/quillock_gui.exe" "$tmp/setup.exe" \
        "$QUILLOCK_WINEPREFIX/drive_c/Program Files/quillock/uninstall.exe" \
        "$tmp/quillock.msi" "$from_msi"; do
        [ -f "$artefact" ] || fail "no $artefact"
        verifies "$artefact" "$tmp/ca/ca.pem" || fail "${artefact##*/}: $(cat "$tmp/verify.log")"
        ! verifies "$artefact" "$tmp/other/ca.pem" ||
            fail "${artefact##*/} verifies against an authority that never issued its certificate"
    done
    "$run" --stop
}

refused() {
    [ "$arch" = x86_64 ] || fail "only the 64-bit programs' installer refuses a Windows"
    # A 32-bit Windows: a prefix made by Wine's 32-bit loader alone.
    export QUILLOCK_WINEPREFIX=$tmp/prefix32 WINEARCH=win32 HOME=$tmp/home
    export QUILLOCK_WINE=/usr/lib/wine/wine
    mkdir -p "$HOME" "$tmp/stage"
    install -m 644 "$build/bin/quillock.exe" "$tmp/stage/"
    quillock_stage_window_program "$build" "$qt" "$tmp/stage"
    quillock_write_installer "$tmp/stage" "$version" "$tmp/setup.exe" \
        "$build/windows-icon/quillock.ico" "$build/bin/quillock_path_entry.exe"
    local status=0
    xvfb-run -a "$run" "$tmp/setup.exe" /S || status=$?
    [ $status -eq 2 ] || fail "the installer ended with status $status on a 32-bit Windows, not 2"
    "$run" --stop
    [ ! -e "$QUILLOCK_WINEPREFIX/drive_c/Program Files/quillock" ] ||
        fail "installed on a 32-bit Windows: $(ls "$QUILLOCK_WINEPREFIX/drive_c/Program Files/quillock")"
    ! grep -qi 'quillock' "$QUILLOCK_WINEPREFIX/system.reg" || fail "registry entries were made"
}

"$mode"
echo "windows_end_to_end.sh $mode: passed"
