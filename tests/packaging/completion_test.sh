#!/usr/bin/env bash
# Loads the bash completion of quillock as bash-completion does and checks the words it offers: the
# command words of the usage text, after makekey and makecustomkey the cipher identifiers of the
# help text (each accepted by makekey), file names where a command takes a path, and nothing for a
# key text or an IV text.
#   completion_test.sh COMPLETION_SCRIPT QUILLOCK
set -o pipefail
script=$(realpath "$1")
quillock=$(realpath "$2")
# shellcheck source=tests/packaging/common.sh
. "$(dirname "$0")/common.sh"

framework=/usr/share/bash-completion/bash_completion
if [ ! -r "$framework" ]; then
    echo "FAIL: this test needs $framework." >&2
    echo "Install: apt-get install --no-install-recommends bash-completion" >&2
    exit 1
fi
# shellcheck source=/dev/null
. "$framework"
# shellcheck source=/dev/null
. "$script"
if complete -p quillock 2>/dev/null | grep -q -- '-F _quillock'; then
    ok "the script completes the quillock command"
else
    fail "the script does not register a completion for quillock"
    exit 1
fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$tmp" || exit 1
mkdir folder
: >notes.txt
: >secret.key
files="folder notes.txt secret.key"

# What the program itself says: the command words of its usage text and the ciphers its help text
# lists, as identifiers (the first word, lower case); and the two sealed ciphers, which the help
# text does not list.
commands=$("$quillock" | tr -d '\r' | sed -n 's/^.* quillock \([a-z]*\).*/\1/p' | LC_ALL=C sort |
    paste -sd ' ')
ciphers=$({
    "$quillock" help | tr -d '\r' | sed '1,/^Available ciphers:$/d' | awk '{ print tolower($1) }'
    printf '%s\n' aesgcm chacha20
} | LC_ALL=C sort | paste -sd ' ')
if [ "$(wc -w <<<"$commands")" -ne 5 ] || [ -z "$ciphers" ]; then
    fail "cannot read the command words ('$commands') or ciphers ('$ciphers') from $quillock"
    exit 1
fi
words_with_prefix() { tr ' ' '\n' <<<"$1" | grep "^$2" | paste -sd ' '; }

# offered WORD...: the words offered for the command line WORD... whose last word is being
# completed, sorted, on one line.
offered() {
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE="$*"
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    _quillock quillock "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}" 2>/dev/null
    if [ ${#COMPREPLY[@]} -gt 0 ]; then
        printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd ' '
    fi
}

# check NAME EXPECTED WORD...
check() {
    local name=$1 expected=$2 got
    shift 2
    got=$(offered "$@")
    if [ "$got" = "$expected" ]; then
        ok "$name: '$got'"
    else
        fail "$name: offered '$got', expected '$expected' (line: $*)"
    fi
}

check "command word" "$commands" quillock ''
check "command word starting make" "$(words_with_prefix "$commands" make)" quillock make
check "command words are case-sensitive" "" quillock Makekey ''
check "help takes nothing" "" quillock help ''
check "cipher after makekey" "$ciphers" quillock makekey ''
check "cipher after makekey starting r" "$(words_with_prefix "$ciphers" r)" quillock makekey r
check "cipher after makekey in capitals" "$(words_with_prefix "$ciphers" a)" quillock makekey A
check "key file of makekey" "$files" quillock makekey aes ''
check "nothing past the key file of makekey" "" quillock makekey aes k.key ''
check "cipher after makecustomkey" "$ciphers" quillock makecustomkey ''
check "no key text offered" "" quillock makecustomkey aes ''
check "no IV text offered" "" quillock makecustomkey aes key ''
check "key file of makecustomkey" "$files" quillock makecustomkey aes key iv ''
check "key file name starting s" "secret.key" quillock makecustomkey aes key iv s
for command in encrypt decrypt; do
    check "$command infile" "$files" quillock "$command" ''
    check "$command outfile" "$files" quillock "$command" in ''
    check "$command keyfile" "$files" quillock "$command" in out ''
    check "nothing past the keyfile of $command" "" quillock "$command" in out key ''
done

# Every cipher offered works: makekey writes a key file with it.
for cipher in $(offered quillock makekey ''); do
    if "$quillock" makekey "$cipher" "$tmp/$cipher.key" >/dev/null 2>&1; then
        ok "makekey $cipher"
    else
        fail "makekey refuses the offered cipher $cipher"
    fi
done

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "completion test passed"
