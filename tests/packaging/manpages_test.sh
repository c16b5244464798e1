#!/usr/bin/env bash
# The manual pages against the programs they describe:
#   - man --warnings and groff -ww find nothing in either page;
#   - quillock(1): its synopsis holds exactly the commands and arguments of the program's usage
#     text, its ENVIRONMENT section exactly the variables the console program reads, its example
#     key file is one that makekey could write today, and its examples run as they stand;
#   - quillock_gui(1): its OPTIONS section holds exactly the options of quillock_gui --help, each
#     with an argument where the program takes one, its synopsis names each of them, and its
#     ARGUMENTS section the program's file argument.
# Usage: manpages_test.sh SOURCE_DIR QUILLOCK [QUILLOCK_GUI]
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=common.sh
. "$here/common.sh"
absolute() { [ -z "$1" ] || echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; }
source_dir=$(absolute "$1")
quillock=$(absolute "$2")
quillock_gui=$(absolute "${3:-}")
need_tools man:man-db groff:groff-base

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# rendered PAGE: the page as man shows it, plain text, one wide column, no hyphenation.
rendered() {
    MANWIDTH=250 MAN_KEEP_FORMATTING='' man --nh --nj -l "$1" 2>/dev/null | col -bx
}
# section NAME: the lines of one section of the rendered page on stdin, indent and blanks trimmed.
section() {
    awk -v name="$1" '/^[A-Z]/ { inside = ($0 == name); next } inside' |
        sed 's/^ *//; s/ *$//; /^$/d'
}
# tags NAME: the tags of a section's list entries (the words before an entry's text, which man
# sets at the section's indent, the text further in or after two blanks).
tags() {
    awk -v name="$1" '/^[A-Z]/ { inside = ($0 == name); next } inside' |
        sed -n 's/^       \([^ ].*\)$/\1/p' | sed 's/   .*$//; s/ *$//'
}
# example_blocks PAGE: the no-fill blocks of the page's EXAMPLES section, with the page's escapes
# read back into the characters a shell is given.
example_blocks() {
    sed -n '/^\.SH EXAMPLES/,/^\.SH /p' "$1" | sed -n '/^\.nf/,/^\.fi/p' | sed '/^\.nf/d; /^\.fi/d' |
        sed "s/\\\\-/-/g; s/\\\\(aq/'/g; s/\\\\e/\\\\/g"
}
# same_sets WHAT EXPECTED ACTUAL: the two newline-separated lists hold the same lines.
same_sets() {
    local missing extra
    missing=$(comm -23 <(sort -u <<<"$2") <(sort -u <<<"$3"))
    extra=$(comm -13 <(sort -u <<<"$2") <(sort -u <<<"$3"))
    if [ -z "$missing$extra" ] && [ -n "$2" ]; then
        ok "$1"
    else
        fail "$1: missing from the page: [${missing//$'\n'/, }]; on the page only: [${extra//$'\n'/, }]"
    fi
}

pages=("$source_dir/packaging/quillock.1")
[ -n "$quillock_gui" ] && pages+=("$source_dir/packaging/quillock_gui.1")
for page in "${pages[@]}"; do
    name=$(basename "$page")
    warnings=$(man --warnings -l "$page" 2>&1 >/dev/null)
    if [ -z "$warnings" ]; then ok "$name: man --warnings"; else fail "$name: $warnings"; fi
    warnings=$(groff -ww -man -z "$page" 2>&1)
    if [ -z "$warnings" ]; then ok "$name: groff -ww"; else fail "$name: $warnings"; fi
done

# quillock(1). The usage text's lines, "quillock WORD [arg]...", without brackets and the note
# after help; the bare command, which prints the usage, belongs to the synopsis too.
console_page=$(rendered "$source_dir/packaging/quillock.1")
usage=$("$quillock" --help | tr -d '\r' | sed -n 's/^\(usage: \| \+\)\(quillock [a-z].*\)$/\2/p' |
    sed 's/ (.*)$//; s/[][]//g')
same_sets "quillock(1): the synopsis has the commands of the usage text" \
    "$usage"$'\nquillock' "$(section SYNOPSIS <<<"$console_page")"
variables=$(grep -rhoE '"QUILLOCK_[A-Z_]+"' "$source_dir"/{common,platform,tool} | tr -d '"')
same_sets "quillock(1): ENVIRONMENT has every variable the console program reads" \
    "$variables" "$(tags ENVIRONMENT <<<"$console_page")"

# The example key file: the lengths, the alphabet and the cipher name of a key file that makekey
# writes now, and not a key of the older generator (only 0-9, A-G and a-f).
example=$(sed -n '/^\.SH KEY FILE FORMAT/,/^\.SH /p' "$source_dir/packaging/quillock.1" |
    sed -n '/^\.nf/,/^\.fi/p' | sed '/^\./d')
(cd "$tmp" && "$quillock" makekey aes fresh.key) || fail "makekey aes failed"
fresh=$(tr -d '\r' <"$tmp/fresh.key")
shape() { awk 'NR < 3 { gsub(/[0-9A-Za-z]/, "x") } { print }' <<<"$1"; }
if [ "$(shape "$example")" = "$(shape "$fresh")" ] && [ -n "$fresh" ]; then
    ok "quillock(1): the example key file has the shape of makekey's"
else
    fail "quillock(1): the example key file is not like makekey's: [$example] against [$fresh]"
fi
if ! head -n 2 <<<"$example" | grep -qv '^[0-9A-Ga-f]*$'; then
    fail "quillock(1): the example key is made of the older generator's symbols only"
fi

# The examples, run as a user pastes them, with the typed key and IV on standard input.
mkdir "$tmp/examples"
example_blocks "$source_dir/packaging/quillock.1" >"$tmp/examples.sh"
if (cd "$tmp/examples" && PATH="$(dirname "$quillock"):$PATH" bash -e "$tmp/examples.sh" \
    <<<$'0123456789abcdefghijABCDEFGHIJ-.\nan IV text' >"$tmp/examples.out" 2>&1) &&
    [ -s "$tmp/examples/typed.key" ] && grep -qx 'same bytes' "$tmp/examples.out"; then
    ok "quillock(1): the examples run as they stand"
else
    fail "quillock(1): the examples fail: $(cat "$tmp/examples.out")"
fi

# quillock_gui(1): options named as the program names them, "-h --help" and "--key ARG".
if [ -n "$quillock_gui" ]; then
    gui_page=$(rendered "$source_dir/packaging/quillock_gui.1")
    # One line per option: its names, then ARG when it takes an argument.
    help_options=$(QT_QPA_PLATFORM=offscreen "$quillock_gui" --help |
        sed -n '/^Options:/,/^$/p' | sed -n 's/^ *\(-[^ ].*[^ ]\)  .*$/\1/p' |
        sed 's/, / /g; s/ <[^>]*>/ ARG/')
    page_options=$(tags OPTIONS <<<"$gui_page" | sed 's/, / /g; s/ [A-Z]\+$/ ARG/')
    same_sets "quillock_gui(1): OPTIONS has every option of --help" "$help_options" "$page_options"
    synopsis=$(section SYNOPSIS <<<"$gui_page")
    for option in $(tr ' ' '\n' <<<"$help_options" | grep -- '^--'); do
        grep -qE -- "(^|[^-a-z])$option([^-a-z]|$)" <<<"$synopsis" ||
            fail "quillock_gui(1): the synopsis lacks $option"
    done
    arguments=$(QT_QPA_PLATFORM=offscreen "$quillock_gui" --help |
        sed -n '/^Arguments:/,/^$/p' | sed -n 's/^  *\([A-Z]\+\)  .*$/\1/p')
    same_sets "quillock_gui(1): ARGUMENTS has the file argument of --help" "$arguments" \
        "$(tags ARGUMENTS <<<"$gui_page")"
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "manual page test passed"
