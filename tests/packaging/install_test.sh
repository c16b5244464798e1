#!/usr/bin/env bash
# Installs quillock from the build folder into a temporary DESTDIR (`cmake --install --prefix /usr`)
# and checks the installed copy: the files and their modes, both programs side by side, a round trip
# through the installed console program with the exit statuses of its failures, the installed window
# program answering --version, starting its window and making one key file through its window (run
# as a user of an installed copy: the console program beside it does the job, the settings go to
# $XDG_CONFIG_HOME/quillock/ and nothing appears beside the programs), the desktop entry, the file
# manager's service menu, AppStream metadata and icons with the installed window program showing
# its window, and the manual page (groff and man without warnings, every text of the console
# program in it).
#   install_test.sh CMAKE BUILD_DIR SOURCE_DIR WITH_GUI(ON|OFF) APP_ID [WINDOW_DRIVER]
# WINDOW_DRIVER is the test library that drives the window (tests/packaging/window_driver.cpp).
set -euo pipefail
cmake_command=$1
build=$2
source=$3
with_gui=$4
app_id=$5
driver=${6:-}
# shellcheck source=tests/packaging/common.sh
. "$(dirname "$0")/common.sh"

need_tools groff:groff-base man:man-db lexgrog:man-db file:file openssl:openssl
if [ "$with_gui" = ON ]; then
    need_tools desktop-file-validate:desktop-file-utils appstreamcli:appstream xvfb-run:xvfb \
        xauth:xauth xwininfo:x11-utils strace:strace setpriv:util-linux
fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
root=$tmp/root
export LC_ALL=C.UTF-8

if ! DESTDIR=$root "$cmake_command" --install "$build" --prefix /usr >"$tmp/install.log" 2>&1; then
    cat "$tmp/install.log" >&2
    fail "cmake --install failed"
    exit 1
fi
check_tree "$root" install "$with_gui" "$app_id"

bin=$root/usr/bin
if [ -x "$bin/quillock" ] && { [ "$with_gui" != ON ] || [ -x "$bin/quillock_gui" ]; }; then
    ok "quillock and quillock_gui side by side in <prefix>/bin"
else
    fail "the programs are not side by side in $bin"
fi
for program in "$bin"/*; do
    if ldd "$program" | grep -q 'not found'; then
        fail "$program: missing libraries: $(ldd "$program" | grep 'not found')"
    fi
done

round_trip "$bin/quillock" "$tmp/run"

if [ "$with_gui" = ON ]; then
    # The installed window program answers --version without any display, and starts its window
    # (offscreen, run as a user of an installed copy): still running when stopped after a few
    # seconds.
    version=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$bin/quillock_gui" --version \
        2>&1) || true
    gui_user_ready "$bin" "$tmp/home"
    status=0
    gui_user env QT_QPA_PLATFORM=offscreen timeout 5 "$bin/quillock_gui" >"$tmp/gui.log" 2>&1 ||
        status=$?
    if [[ $version == "quillock_gui "* ]] && [ "$status" = 124 ]; then
        ok "installed quillock_gui answers --version and starts its window"
    else
        echo "--version: $version; window: exit status $status" >&2
        cat "$tmp/gui.log" >&2
        fail "installed quillock_gui did not answer --version or did not start its window"
    fi

    # One job through the window, as a user does it (the test library picks RC4, presses
    # "Generate Keyfile..." and fills in the save dialog). The console program beside the window
    # program must do the job, and the remembered folder must land in the user's configuration.
    if [ -n "$driver" ]; then
        keys=$tmp/home/keys
        key_file="$keys/made by the window.key"
        trace=$tmp/home/exec.trace
        gui_user mkdir "$keys"
        status=0
        drive=(env QT_QPA_PLATFORM=offscreen QUILLOCK_DRIVE_KEY_FILE="$key_file"
            QUILLOCK_DRIVE_CIPHER="RC4 (2048 bit)" LD_PRELOAD="$(gui_reachable "$driver")"
            "$bin/quillock_gui")
        tracer=(strace -f -qq -s 4096 -e trace=execve -e signal=none -o "$trace")
        if [ "$(id -u)" -eq 0 ]; then
            # Both programs make themselves non-dumpable, so only a privileged tracer can read
            # the arguments of what they start: trace as root, run the window program as nobody.
            (cd "$gui_home" && timeout 120 "${tracer[@]}" setpriv --reuid=nobody \
                --regid="$(id -g nobody)" --clear-groups -- env HOME="$gui_home" \
                XDG_CONFIG_HOME="$gui_home/.config" XDG_RUNTIME_DIR="$gui_home/runtime" \
                "${drive[@]}") >"$tmp/drive.log" 2>&1 || status=$?
        else
            gui_user timeout 120 "${drive[@]}" >"$tmp/drive.log" 2>&1 || status=$?
        fi
        if [ "$status" = 0 ] && grep -qxF "dialog: Save keyfile as" "$tmp/drive.log" &&
            grep -qxF "status: Keyfile saved as $key_file" "$tmp/drive.log"; then
            ok "the installed window program made a key file through its window"
        else
            cat "$tmp/drive.log" >&2
            fail "the window's job did not end with 'Keyfile saved as' (exit status $status)"
        fi
        # 256 + 8 characters and "rc4", three CR LF line ends, private.
        if [ "$(stat -c '%a %s' "$key_file" 2>&1)" = "600 273" ] &&
            [ "$(tail -c 5 "$key_file" | od -An -c | tr -d ' ')" = 'rc4\r\n' ]; then
            ok "the window's key file is a private RC4 key file"
        else
            fail "the window's key file: $(stat -c '%a %s' "$key_file" 2>&1)"
        fi
        # Every installed program that was started, and the one that made the key file.
        if [ "$(id -u)" -eq 0 ]; then
            started=$(sed -n 's/^[0-9]* *execve("\([^"]*\)".*/\1/p' "$trace" |
                grep -F "$bin/" | sort -u)
            made="execve(\"$bin/quillock\", [\"$bin/quillock\", \"makekey\", \"rc4\", \"$key_file\"]"
            if grep -qF "$made" "$trace" &&
                [ "$started" = "$(printf '%s\n' "$bin/quillock" "$bin/quillock_gui")" ]; then
                ok "the window program ran the quillock beside it"
            else
                fail "the window program did not run $bin/quillock makekey; it started: $started"
            fi
        else
            echo "skip: which program made the key file (tracing a non-dumpable program needs root)"
        fi
        settings=$tmp/home/.config/quillock/quillock_gui.ini
        if cmp -s "$settings" <(printf '%s/\r\n\r\n\r\n' "$keys"); then
            ok "the window program remembered the key folder in \$XDG_CONFIG_HOME/quillock/"
        else
            fail "settings in $settings: $(od -c "$settings" 2>&1 | head -3)"
        fi
    fi

    check_desktop_files "$root" "$app_id" "$tmp/home"
    gui_user_done "$bin"
    # Nothing appeared beside the installed programs, nor anywhere in the installed tree.
    check_tree "$root" install "$with_gui" "$app_id"
fi

# The installed manual pages: no warnings from groff or man, a NAME line that lexgrog reads.
no_warnings() {
    if [ -z "$2" ]; then ok "$1: no warnings"; else fail "$1: $2"; fi
}
pages=("quillock:encrypt and decrypt files")
[ "$with_gui" = ON ] && pages+=("quillock_gui:make key files, and encrypt and decrypt files")
for entry in "${pages[@]}"; do
    name=${entry%%:*}
    page=$root/usr/share/man/man1/$name.1
    no_warnings "$name.1: groff -ww" "$(groff -ww -man -z "$page" 2>&1)"
    no_warnings "$name.1: man --warnings" "$(man --warnings -l "$page" 2>&1 >/dev/null)"
    whatis=$(lexgrog "$page" 2>&1) || true
    if grep -qF "$name - ${entry#*:}" <<<"$whatis"; then
        ok "lexgrog reads the NAME section of $name.1"
    else
        fail "lexgrog does not read the NAME section of $name.1: $whatis"
    fi
done
page=$root/usr/share/man/man1/quillock.1

# Every text the console program prints appears in the manual page, blanks collapsed: the lines of
# its usage and help texts, and the messages of tool/front_end.cpp.
collapse() { tr -s ' \n' '  '; }
text=$(groff -man -Tascii -P-cbou -rHY=0 -rLL=250n "$page" 2>/dev/null | collapse)
mapfile -t texts < <(
    { "$bin/quillock" && "$bin/quillock" help; } | tr -d '\r'
    grep -oP '^\s*(constexpr std::string_view k\w+ = |\{Outcome::\w+, Stream::\w+, )?"\K[^"]+(?="\}?[;,]$)' \
        "$source/tool/front_end.cpp"
)
if [ ${#texts[@]} -lt 24 ]; then
    fail "found only ${#texts[@]} texts of the console program"
fi
absent=0
for line in "${texts[@]}"; do
    if ! grep -qF -- "$(printf '%s' "$line" | collapse)" <<<"$text"; then
        fail "the manual page lacks the text \"$line\""
        absent=$((absent + 1))
    fi
done
[ "$absent" -eq 0 ] && ok "the manual page has all ${#texts[@]} texts of the console program"
for status in 255 254 253 252 251; do
    grep -q "^ *$status " < <(groff -man -Tascii -P-cbou "$page" 2>/dev/null) ||
        fail "the manual page lacks exit status $status"
done

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "install test passed"
