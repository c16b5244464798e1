#!/usr/bin/env bash
# Installs quillock from the build folder into a temporary DESTDIR (`cmake --install --prefix /usr`)
# and checks the installed copy: the files and their modes, both programs side by side, a round trip
# through the installed console program with the exit statuses of its failures, the installed window
# program answering --version, the desktop entry, AppStream metadata and icons with the installed
# window program showing its window, and the manual page (groff and man without warnings, every
# text of the console program in it).
#   install_test.sh CMAKE BUILD_DIR SOURCE_DIR WITH_GUI(ON|OFF) APP_ID
set -euo pipefail
cmake_command=$1
build=$2
source=$3
with_gui=$4
app_id=$5
# shellcheck source=tests/packaging/common.sh
. "$(dirname "$0")/common.sh"

need_tools groff:groff-base man:man-db lexgrog:man-db file:file openssl:openssl
if [ "$with_gui" = ON ]; then
    need_tools desktop-file-validate:desktop-file-utils appstreamcli:appstream xvfb-run:xvfb \
        xauth:xauth xwininfo:x11-utils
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
    # (offscreen, own home): still running when stopped after a few seconds.
    mkdir -p "$tmp/home" "$tmp/runtime"
    chmod 700 "$tmp/runtime"
    version=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$bin/quillock_gui" --version \
        2>&1) || true
    status=0
    HOME=$tmp/home XDG_CONFIG_HOME=$tmp/home/.config XDG_RUNTIME_DIR=$tmp/runtime \
        QT_QPA_PLATFORM=offscreen timeout 5 "$bin/quillock_gui" >"$tmp/gui.log" 2>&1 || status=$?
    if [[ $version == "quillock_gui "* ]] && [ "$status" = 124 ]; then
        ok "installed quillock_gui answers --version and starts its window"
    else
        echo "--version: $version; window: exit status $status" >&2
        cat "$tmp/gui.log" >&2
        fail "installed quillock_gui did not answer --version or did not start its window"
    fi

    check_desktop_files "$root" "$app_id" "$tmp/home"
fi

# The manual page: no warnings from groff or man, a NAME line that lexgrog reads.
page=$root/usr/share/man/man1/quillock.1
no_warnings() {
    if [ -z "$2" ]; then ok "$1: no warnings"; else fail "$1: $2"; fi
}
no_warnings "groff -ww" "$(groff -ww -man -z "$page" 2>&1)"
no_warnings "man --warnings" "$(man --warnings -l "$page" 2>&1 >/dev/null)"
whatis=$(lexgrog "$page" 2>&1) || true
if grep -q 'quillock - encrypt and decrypt files' <<<"$whatis"; then
    ok "lexgrog reads the NAME section"
else
    fail "lexgrog does not read the NAME section: $whatis"
fi
if [ "$with_gui" = ON ] &&
    ! man -l "$root/usr/share/man/man1/quillock_gui.1" >/dev/null 2>&1; then
    fail "the quillock_gui page does not open"
fi

# Every text the console program prints appears in the manual page, blanks collapsed: the lines of
# its usage and help texts, and the messages of tool/commands.cpp.
collapse() { tr -s ' \n' '  '; }
text=$(groff -man -Tascii -P-cbou -rHY=0 -rLL=250n "$page" 2>/dev/null | collapse)
mapfile -t texts < <(
    { "$bin/quillock" && "$bin/quillock" help; } | tr -d '\r'
    grep -oP '^\s*(constexpr std::string_view k\w+ = |\{Outcome::\w+, Stream::\w+, )?"\K[^"]+(?="\}?[;,]$)' \
        "$source/tool/commands.cpp"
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
