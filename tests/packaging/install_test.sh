#!/usr/bin/env bash
# Installs quillock from the build folder into a temporary DESTDIR (`cmake --install --prefix /usr`)
# and checks the installed copy: the files and their modes, both programs side by side, a round trip
# through the installed console program with the exit statuses of its failures, the installed window
# program answering --version and starting, the desktop entry (desktop-file-validate) and the manual
# page (groff and man without warnings, every text of the console program in it).
#   install_test.sh CMAKE BUILD_DIR SOURCE_DIR WITH_GUI(ON|OFF)
set -euo pipefail
cmake_command=$1
build=$2
source=$3
with_gui=$4
. "$(dirname "$0")/common.sh"

need_tools desktop-file-validate:desktop-file-utils groff:groff-base man:man-db lexgrog:man-db \
    file:file openssl:openssl

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
root=$tmp/root
export LC_ALL=C.UTF-8

if ! DESTDIR=$root "$cmake_command" --install "$build" --prefix /usr >"$tmp/install.log" 2>&1; then
    cat "$tmp/install.log" >&2
    fail "cmake --install failed"
    exit 1
fi
check_tree "$root" "$with_gui"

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

    desktop=$root/usr/share/applications/quillock_gui.desktop
    # Errors and warnings fail; hints (such as Security wanting a second main category) are shown.
    report=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate failed"
    if [ -n "$report" ]; then echo "$report"; fi
    if grep -v ': hint: ' <<<"$report" | grep -q .; then
        fail "desktop-file-validate reports problems"
    else
        ok "desktop entry valid"
    fi
    grep -qx 'Exec=quillock_gui' "$desktop" || fail "desktop entry: Exec is not quillock_gui"
    grep -qx 'Icon=quillock' "$desktop" || fail "desktop entry: Icon is not quillock"
    grep -qx 'Categories=Utility;Security;' "$desktop" || fail "desktop entry: Categories"
    icon=$root/usr/share/icons/hicolor/scalable/apps/quillock.svg
    if [ "$(file -b --mime-type "$icon")" = image/svg+xml ]; then ok "icon is an SVG image"; else
        fail "icon is not an SVG image: $(file -b "$icon")"; fi
fi

# The manual page: no warnings from groff or man, a NAME line that lexgrog reads.
page=$root/usr/share/man/man1/quillock.1.gz
no_warnings() {
    if [ -z "$2" ]; then ok "$1: no warnings"; else fail "$1: $2"; fi
}
no_warnings "groff -ww" "$(zcat "$page" | groff -ww -man -z 2>&1)"
no_warnings "man --warnings" "$(man --warnings -l "$page" 2>&1 >/dev/null)"
whatis=$(lexgrog "$page" 2>&1) || true
if grep -q 'quillock - encrypt and decrypt files' <<<"$whatis"; then
    ok "lexgrog reads the NAME section"
else
    fail "lexgrog does not read the NAME section: $whatis"
fi
if [ "$with_gui" = ON ] &&
    ! man -l "$root/usr/share/man/man1/quillock_gui.1.gz" >/dev/null 2>&1; then
    fail "the quillock_gui page does not open"
fi

# Every text the console program prints appears in the manual page, blanks collapsed: the
# messages, banner, rule and usage lines of tool/commands.cpp and the help lines of the cipher
# table in common/ciphers.h.
collapse() { tr -s ' \n' '  '; }
text=$(zcat "$page" | groff -man -Tascii -P-cbou -rHY=0 -rLL=250n 2>/dev/null | collapse)
mapfile -t texts < <(
    grep -oP '^\s*(constexpr std::string_view k\w+ = |\{Outcome::\w+, Stream::\w+, )?"\K[^"]+(?="\}?[;,]$)' \
        "$source/tool/commands.cpp"
    grep -oP '"\K[A-Z][A-Za-z0-9]* +\([0-9-]+bit\)(?=")' "$source/common/ciphers.h"
)
if [ ${#texts[@]} -lt 24 ]; then
    fail "found only ${#texts[@]} texts in tool/commands.cpp and common/ciphers.h"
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
    grep -q "^ *$status " < <(zcat "$page" | groff -man -Tascii -P-cbou 2>/dev/null) ||
        fail "the manual page lacks exit status $status"
done

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "install test passed"
