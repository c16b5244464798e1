#!/usr/bin/env bash
# The installed programs are hardened as far as Debian 12's toolchain goes, by devscripts'
# hardening-check and by what it cannot see for itself:
#   hardening_test.sh install CMAKE BUILD_DIR   the programs `cmake --install --strip` puts in place
#   hardening_test.sh tree ROOT                 the programs in ROOT/usr/bin (an unpacked package)
#
# hardening-check must find every feature, with two lines judged here instead:
# - Control flow integrity: its mark (the IBT and SHSTK property) is written by the linker only when
#   every object linked carries it, and Debian 12's C start files (crt1.o, crti.o, crtn.o of
#   libc6-dev) do not. What the compiler gives is checked instead: most functions begin with the
#   indirect-branch marker endbr64 (without -fcf-protection only the C runtime's few do).
# - Fortify Source functions: a program whose calls of checkable libc functions all pass a buffer
#   whose size the compiler cannot see has no checked call to show. Accepted only for the calls
#   listed in copy_calls, which the C++ library's string and vector copies and the platform's read
#   of a caller's buffer make; any other unchecked function fails.
# Stack clash protection is judged by the probes themselves: hardening-check sees only the probe
# loop of a frame of run-time size; here every fixed frame of a page or more must be lowered a page
# at a time, each page touched at once.
set -euo pipefail
# shellcheck source=tests/packaging/common.sh
. "$(dirname "$0")/common.sh"
need_tools hardening-check:devscripts objdump:binutils readelf:binutils

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
case "${1:-}" in
install)
    if ! DESTDIR=$tmp/root "$2" --install "$3" --strip --prefix /usr >"$tmp/install.log" 2>&1; then
        cat "$tmp/install.log" >&2
        echo "FAIL: cmake --install failed" >&2
        exit 1
    fi
    root=$tmp/root
    ;;
tree) root=$2 ;;
*)
    echo "usage: hardening_test.sh install CMAKE BUILD_DIR | tree ROOT" >&2
    exit 2
    ;;
esac

copy_calls=" memcpy memmove read "

# The line of hardening-check's report for $1 (" Stack protected: yes" gives "yes").
report_line() { sed -n "s/^ $1: //p" "$tmp/report"; }

check_fortify() {
    local name=$1 line unchecked=() function
    line=$(report_line 'Fortify Source functions')
    case "$line" in
    yes*) ok "$name: checked libc calls" ;;
    no*)
        mapfile -t unchecked < <(sed -n 's/^\tunprotected: //p' "$tmp/report")
        for function in "${unchecked[@]}"; do
            [[ "$copy_calls" == *" $function "* ]] ||
                fail "$name: $function is called unchecked"
        done
        ok "$name: no checked call; unchecked only: ${unchecked[*]}"
        ;;
    *) fail "$name: hardening-check says of checked calls: $line" ;;
    esac
}

# The share of functions (from the unwinding table, which stripping keeps) that begin with endbr64.
check_branch_markers() {
    local name=$1 program=$2 total marked
    readelf --debug-dump=frames "$program" 2>/dev/null |
        sed -n 's/.* FDE .* pc=0*\([0-9a-f]*\)\.\..*/\1/p' | sort -u >"$tmp/starts"
    objdump -d --no-show-raw-insn "$program" |
        sed -n 's/^ *\([0-9a-f]*\):\t\([a-z0-9]*\).*/\1 \2/p' >"$tmp/instructions"
    total=$(wc -l <"$tmp/starts")
    marked=$(awk 'NR == FNR { start[$1] = 1; next } ($1 in start) && $2 == "endbr64"' \
        "$tmp/starts" "$tmp/instructions" | wc -l)
    if [ "$(report_line 'Control flow integrity')" = yes ]; then
        ok "$name: control flow integrity marked"
    elif [ "$total" -gt 0 ] && [ $((marked * 2)) -gt "$total" ]; then
        ok "$name: $marked of $total functions begin with endbr64"
    else
        fail "$name: only $marked of $total functions begin with endbr64 (-fcf-protection missing?)"
    fi
}

# Every `sub $N,%rsp` of a page or more must be followed at once by a probe of the new stack top,
# and a frame of run-time size (`sub %reg,%rsp`) needs the probe loop hardening-check looks for.
check_stack_probes() {
    local name=$1 program=$2 unprobed dynamic
    unprobed=$(objdump -d --no-show-raw-insn "$program" | awk '
        pending { if ($0 !~ /\torq? +\$0x0,(0x[0-9a-f]+)?\(%rsp\)/) { print last; bad++ } pending = 0 }
        match($0, /\tsub +\$0x[0-9a-f]+,%rsp$/) {
            size = substr($0, RSTART); sub(/.*\$0x/, "", size); sub(/,.*/, "", size)
            if (length(size) <= 8 && (length(size) > 4 || (length(size) == 4 && size >= "1000"))) {
                pending = 1; last = $0
            }
        }
        END { exit 0 }')
    dynamic=$(objdump -d --no-show-raw-insn "$program" | grep -cE $'\tsub +%r[a-z0-9]+,%rsp$' ||
        true)
    if [ -n "$unprobed" ]; then
        fail "$name: stack frames lowered past a page without a probe:" "$unprobed"
    elif [ "$dynamic" -gt 0 ] && [ "$(report_line 'Stack clash protection')" != yes ]; then
        fail "$name: $dynamic frames of run-time size and no probe loop"
    else
        ok "$name: every page of a large frame probed ($(report_line 'Stack clash protection'))"
    fi
}

programs=("$root"/usr/bin/*)
[ -e "${programs[0]}" ] || {
    echo "FAIL: no programs in $root/usr/bin" >&2
    exit 1
}
for program in "${programs[@]}"; do
    name=$(basename "$program")
    set +e
    hardening-check --verbose --nocfprotection --nofortify "$program" >"$tmp/report" 2>&1
    status=$?
    set -e
    cat "$tmp/report"
    if [ "$status" -eq 0 ]; then
        ok "$name: position independent, stack protector, read-only relocations bound at start"
    else
        fail "$name: hardening-check reports missing features"
    fi
    check_fortify "$name"
    check_branch_markers "$name" "$program"
    check_stack_probes "$name" "$program"
done

if [ "$failures" -eq 0 ]; then
    echo "hardening test passed"
else
    echo "hardening test: $failures failure(s)" >&2
    exit 1
fi
