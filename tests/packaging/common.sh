# shellcheck shell=bash
# Sourced by the packaging tests: tool checks, failure counting, the expected installed files and
# a round trip through an installed console program.

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
ok() { echo "ok: $*"; }

# need_tools TOOL:PACKAGE...  Ends the test with a message naming the Debian packages when a tool
# is missing. These packages belong in QUILLOCK_BUILD_PACKAGES of deps.sh.
need_tools() {
    local entry tool package missing=() packages=()
    for entry in "$@"; do
        tool=${entry%%:*}
        package=${entry#*:}
        if ! command -v "$tool" >/dev/null 2>&1; then
            missing+=("$tool")
            packages+=("$package")
        fi
    done
    if [ ${#missing[@]} -gt 0 ]; then
        echo "FAIL: this test needs ${missing[*]}." >&2
        echo "Install: apt-get install --no-install-recommends ${packages[*]}" >&2
        exit 1
    fi
}

# The files and symbolic links below the installation root, one a line: "MODE PATH" for a file
# (MODE in octal), "link PATH -> TARGET" for a link.
#   expected_files install|deb WITH_GUI(ON|OFF) APP_ID
# `cmake --install` puts the licence, the changelog and the manual page there as they are; the Debian
# package has debhelper's copyright file, compressed changelog and manual page, and its lintian
# overrides instead.
expected_files() {
    local kind=$1 with_gui=$2 app_id=$3 gz=
    [ "$kind" = deb ] && gz=.gz
    {
        echo "755 usr/bin/quillock"
        echo "644 usr/share/bash-completion/completions/quillock"
        echo "644 usr/share/man/man1/quillock.1$gz"
        if [ "$kind" = deb ]; then
            echo "644 usr/share/doc/quillock/changelog.gz"
            echo "644 usr/share/doc/quillock/copyright"
            echo "644 usr/share/lintian/overrides/quillock"
        else
            echo "644 usr/share/doc/quillock/LICENSE"
            echo "644 usr/share/doc/quillock/changelog"
        fi
        if [ "$with_gui" = ON ]; then
            echo "755 usr/bin/quillock_gui"
            echo "644 usr/share/man/man1/quillock_gui.1$gz"
            echo "644 usr/share/applications/$app_id.desktop"
            echo "644 usr/share/kio/servicemenus/$app_id.desktop"
            echo "644 usr/share/metainfo/$app_id.metainfo.xml"
            echo "644 usr/share/icons/hicolor/scalable/apps/quillock.svg"
            for size in "${icon_sizes[@]}"; do
                echo "644 usr/share/icons/hicolor/${size}x$size/apps/quillock.png"
            done
        fi
    } | LC_ALL=C sort
}
icon_sizes=(48 64 128 256)

# The same list for the tree at $1.
actual_files() {
    (cd "$1" && find . -mindepth 1 \( -type f -printf '%m %P\n' \) -o \
        \( -type l -printf 'link %P -> %l\n' \) | LC_ALL=C sort)
}

# check_tree ROOT install|deb WITH_GUI APP_ID: exactly the expected files with their modes, folders
# 0755.
check_tree() {
    local expected actual
    expected=$(expected_files "$2" "$3" "$4")
    actual=$(actual_files "$1")
    if [ "$expected" = "$actual" ]; then
        ok "installed files and modes"
    else
        fail "installed files differ from the expected ones (< expected, > installed):"
        diff <(echo "$expected") <(echo "$actual") >&2 || true
    fi
    local folders
    folders=$(cd "$1" && find . -mindepth 1 -type d ! -perm 755 -printf '%m %P\n')
    if [ -z "$folders" ]; then
        ok "folders are 0755"
    else
        fail "folders without mode 0755: $folders"
    fi
}

# The window program as its users run an installed copy: as someone who cannot write to the folder
# of the installed programs, so that it keeps its settings under $XDG_CONFIG_HOME/quillock/ and
# never beside itself. Root passes every permission check, so as root the runs go to the user
# nobody; anyone else runs as themselves, with the programs' folder made read-only meanwhile.
#   gui_user_ready BIN HOME   HOME (with .config and a private runtime folder) for that user; the
#                             folder holding HOME must lead to BIN as well, and is made searchable
#   gui_user COMMAND...       runs the command as that user in HOME, with HOME, XDG_CONFIG_HOME
#                             and XDG_RUNTIME_DIR in HOME
#   gui_reachable FILE        the path of FILE that user can read: as root, a copy in the folder
#                             holding HOME, since the checkout may lie inside a private folder
#                             whose permissions are not the test's to change
#   gui_user_done BIN         gives BIN its mode back
gui_user_ready() {
    local bin=$1
    gui_home=$2
    mkdir -p "$gui_home/.config" "$gui_home/runtime"
    chmod 700 "$gui_home/runtime"
    if [ "$(id -u)" -eq 0 ]; then
        chmod o+x "$(dirname "$gui_home")"
        chown -R "nobody:$(id -g nobody)" "$gui_home"
    else
        chmod a-w "$bin"
    fi
}
gui_user() {
    local environment=(HOME="$gui_home" XDG_CONFIG_HOME="$gui_home/.config"
        XDG_RUNTIME_DIR="$gui_home/runtime")
    if [ "$(id -u)" -eq 0 ]; then
        (cd "$gui_home" && setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups -- \
            env "${environment[@]}" "$@")
    else
        (cd "$gui_home" && env "${environment[@]}" "$@")
    fi
}
gui_reachable() {
    if [ "$(id -u)" -ne 0 ]; then
        echo "$1"
        return
    fi
    local copies
    copies=$(dirname "$gui_home")/reachable
    mkdir -p "$copies"
    chmod 755 "$copies"
    cp "$1" "$copies/"
    chmod a+r "$copies/$(basename "$1")"
    echo "$copies/$(basename "$1")"
}
gui_user_done() {
    chmod 755 "$1"
}

# check_desktop_files ROOT APP_ID HOME: the desktop entry and the AppStream metadata pass their
# validators, the icons have their sizes, and the installed window program (run with HOME as its
# home folder, as gui_user) shows its window under a virtual X server with the class that the
# desktop entry names.
check_desktop_files() {
    local root=$1 app_id=$2 home=$3 report
    local desktop=$root/usr/share/applications/$app_id.desktop
    local metainfo=$root/usr/share/metainfo/$app_id.metainfo.xml

    # Errors and warnings fail; hints (such as Security wanting a second main category) are shown.
    report=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate failed"
    if [ -n "$report" ]; then echo "$report"; fi
    if grep -v ': hint: ' <<<"$report" | grep -q .; then
        fail "desktop-file-validate reports problems"
    else
        ok "desktop entry valid"
    fi
    # "Open With" offers the program for any file and hands it all the files chosen.
    grep -qx 'Exec=quillock_gui %F' "$desktop" || fail "desktop entry: Exec is not quillock_gui %F"
    grep -qx 'Icon=quillock' "$desktop" || fail "desktop entry: Icon is not quillock"
    grep -qx 'MimeType=application/octet-stream;text/plain;' "$desktop" ||
        fail "desktop entry: MimeType does not name every file"
    check_service_menu "$root/usr/share/kio/servicemenus/$app_id.desktop"

    # appstreamcli reports every finding, down to pedantic ones, yet ends with status 0 for all but
    # errors and warnings: any finding fails here. validate-tree also finds the desktop entry that
    # the metadata launches.
    report=$({
        appstreamcli validate --no-net --pedantic --no-color "$metainfo"
        appstreamcli validate-tree --no-net --pedantic --no-color "$root"
    } 2>&1) || fail "appstreamcli validate failed"
    echo "$report"
    if grep -qE '^ *[EWIP]: ' <<<"$report"; then
        fail "appstreamcli validate --pedantic reports findings"
    else
        ok "AppStream metadata valid, no findings"
    fi

    local size icon
    for size in "${icon_sizes[@]}"; do
        icon=$root/usr/share/icons/hicolor/${size}x$size/apps/quillock.png
        if file -b "$icon" | grep -q "^PNG image data, $size x $size,"; then
            ok "icon ${size}x$size"
        else
            fail "icon ${size}x$size: $(file -b "$icon")"
        fi
    done

    # The window's class (WM_CLASS) ties it to its desktop entry on X11 desktops.
    local classes wm_class window_class
    gui_user_ready "$root/usr/bin" "$home"
    window_class=$(gui_reachable "$(dirname "${BASH_SOURCE[0]}")/window_class.sh")
    classes=$(gui_user env -u QT_QPA_PLATFORM timeout 180 xvfb-run -a -s '-screen 0 1024x768x24' \
        bash "$window_class" "$root/usr/bin/quillock_gui" 2>&1) || true
    gui_user_done "$root/usr/bin"
    wm_class=$(sed -n 's/^StartupWMClass=//p' "$desktop")
    if grep -qx "quillock_gui $wm_class" <<<"$classes"; then
        ok "quillock_gui shows a window of class $wm_class (StartupWMClass)"
    else
        fail "no window of class '$wm_class' (StartupWMClass) appeared; the program gave:" \
            "$classes"
    fi
}

# check_service_menu FILE: the file manager's context menu for files. The validator knows only
# applications, so the keys a service menu shares with them (MimeType, Actions) are the only
# findings it may report; anything else, a malformed Exec line or an unknown key among them, fails.
check_service_menu() {
    local menu=$1 report actions
    if [ ! -f "$menu" ]; then
        fail "no service menu $menu"
        return
    fi
    report=$(desktop-file-validate "$menu" 2>&1 |
        grep -vF 'but the type is "Service" while this key is only valid for type "Application"' |
        grep -vF ': hint: ') || true
    if [ -n "$report" ]; then
        fail "desktop-file-validate on the service menu: $report"
    else
        ok "service menu valid"
    fi
    # Its actions, one a line: "NAME|EXEC", as the file manager shows and runs them.
    actions=$(awk -F= '/^\[Desktop Action /{a=1; next} /^\[/{a=0}
        a && $1 == "Name" {name=$2} a && $1 == "Exec" {print name "|" $2}' "$menu")
    if [ "$actions" = "$(printf '%s\n' 'Encrypt with quillock|quillock_gui --encrypt %F' \
        'Decrypt with quillock|quillock_gui --decrypt %F')" ] &&
        grep -qx 'Type=Service' "$menu" && grep -qx 'Actions=encrypt;decrypt;' "$menu" &&
        grep -qx 'MimeType=application/octet-stream;' "$menu"; then
        ok "service menu: Encrypt and Decrypt with quillock for any file"
    else
        fail "service menu actions: $actions"
    fi
}

# expect STATUS STDOUT STDERR -- COMMAND...  Runs the command and compares its exit status as the
# shell sees it, and its standard output and error byte for byte (printf formats, so \r\n).
expect() {
    local status=$1 out=$2 err=$3 got
    shift 4
    set +e
    "$@" >"$scratch/out" 2>"$scratch/err"
    got=$?
    set -e
    # shellcheck disable=SC2059
    printf -- "$out" >"$scratch/out.expected"
    # shellcheck disable=SC2059
    printf -- "$err" >"$scratch/err.expected"
    if [ "$got" -ne "$status" ] || ! cmp -s "$scratch/out" "$scratch/out.expected" ||
        ! cmp -s "$scratch/err" "$scratch/err.expected"; then
        fail "$* ended with $got (expected $status); stdout: $(od -c "$scratch/out" | head -3)" \
            "stderr: $(cat "$scratch/err")"
        return 0
    fi
    ok "$* -> $status"
}

# The hexadecimal form of line $1 of key file $2, as the manual page's openssl enc recipe takes it.
key_hex() { sed -n "$1p" "$2" | tr -d '\r\n' | od -An -v -tx1 | tr -d ' \n'; }

# round_trip QUILLOCK FOLDER: makekey, encrypt and decrypt with the given console program, the exit
# statuses of its failures, and its files against openssl enc by the manual page's recipe.
round_trip() {
    local quillock=$1
    scratch=$2
    mkdir -p "$scratch"
    (
        failures=0
        cd "$scratch"
        head -c 100003 /dev/urandom >plain
        : >empty

        expect 0 '' '' -- "$quillock" makekey aes secret.key
        if [ "$(stat -c '%a %s' secret.key)" = "600 65" ]; then
            ok "key file is private and 65 bytes"
        else
            fail "key file: $(stat -c '%a %s' secret.key), expected 600 65"
        fi
        expect 0 '' '' -- "$quillock" encrypt plain plain.enc secret.key
        if [ "$(stat -c %s plain.enc)" -eq $(((100003 / 16 + 1) * 16)) ]; then
            ok "encrypted size"
        else
            fail "encrypted size $(stat -c %s plain.enc)"
        fi
        expect 0 '' '' -- "$quillock" decrypt plain.enc plain.back secret.key
        if cmp -s plain plain.back; then ok "decrypted file equals the original"; else
            fail "decrypted file differs from the original"; fi
        if openssl enc -d -aes-256-cbc -K "$(key_hex 1 secret.key)" -iv "$(key_hex 2 secret.key)" \
            -in plain.enc 2>/dev/null | cmp -s - plain; then
            ok "openssl enc decrypts by the manual page's recipe"
        else
            fail "openssl enc -d -aes-256-cbc does not give the original back"
        fi

        # A legacy cipher: the installed program finds OpenSSL's legacy module.
        expect 0 '' '' -- "$quillock" makecustomkey blowfish installed-copy iv bf.key
        expect 0 '' '' -- "$quillock" encrypt plain bf.enc bf.key
        if openssl enc -bf-cbc -K "$(key_hex 1 bf.key)" -iv "$(key_hex 2 bf.key)" \
            -provider legacy -provider default -in plain 2>/dev/null | cmp -s - bf.enc; then
            ok "blowfish output equals openssl enc -bf-cbc"
        else
            fail "blowfish output differs from openssl enc -bf-cbc"
        fi
        expect 0 '' '' -- "$quillock" decrypt bf.enc bf.back bf.key
        if cmp -s plain bf.back; then ok "blowfish round trip"; else fail "blowfish round trip"; fi

        # Every failure status, as the shell sees it.
        expect 252 'Invalid cipher error\r\n' '' -- "$quillock" makekey twofish x.key
        expect 251 'IV length error\r\n' '' -- "$quillock" makecustomkey aes key '' x.key
        expect 251 'Key length error\r\n' '' -- "$quillock" makecustomkey aes short iv x.key
        expect 255 'infile: File not found\r\n' '' -- "$quillock" encrypt missing x secret.key
        expect 253 'keyfile: File not found\r\n' '' -- "$quillock" decrypt plain x missing.key
        expect 253 'Key file error\r\n' '' -- "$quillock" encrypt plain x plain
        expect 254 'Encryption error\r\n' '' -- "$quillock" decrypt plain x secret.key
        expect 255 '' 'Error reading from stream' -- "$quillock" encrypt . x secret.key
        expect 255 '' 'Error writing to stream' -- "$quillock" encrypt plain no/x secret.key
        if [ -e x.key ] || [ -e x ]; then fail "a failed run left an output file"; fi
        exit "$failures"
    ) || failures=$((failures + $?))
}
