#!/usr/bin/env bash
# Builds the Debian package with `cpack -G DEB` into a temporary folder and checks it: the control
# fields (version 1.3, section, maintainer, runtime dependencies), the files with their owners and
# modes, stripped programs, a round trip through the packaged console program, and lintian: an
# error fails the test, warnings are listed.
#   deb_test.sh CPACK BUILD_DIR WITH_GUI(ON|OFF)
set -euo pipefail
cpack_command=$1
build=$2
with_gui=$3
. "$(dirname "$0")/common.sh"

need_tools dpkg-deb:dpkg dpkg-shlibdeps:dpkg-dev lintian:lintian file:file openssl:openssl

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export LC_ALL=C.UTF-8

if ! "$cpack_command" -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/out" \
    >"$tmp/cpack.log" 2>&1; then
    cat "$tmp/cpack.log" >&2
    fail "cpack -G DEB failed"
    exit 1
fi
arch=$(dpkg --print-architecture)
deb=$tmp/out/quillock_1.3_${arch}.deb
if [ ! -f "$deb" ]; then
    ls "$tmp/out" >&2
    fail "cpack made no quillock_1.3_${arch}.deb"
    exit 1
fi
ok "built $(basename "$deb")"

# Control fields.
field() { dpkg-deb -f "$deb" "$1"; }
check_field() {
    if [ "$(field "$1")" = "$2" ]; then
        ok "$1: $2"
    else
        fail "$1: '$(field "$1")', expected '$2'"
    fi
}
check_field Package quillock
check_field Version 1.3
check_field Architecture "$arch"
check_field Section utils
check_field Priority optional
check_field Maintainer "quillock developers <dev@quillock.example>"
depends=$(field Depends)
echo "Depends: $depends"
needed=(libssl3)
if [ "$with_gui" = ON ]; then needed+=(libqt6widgets6); fi
for package in "${needed[@]}"; do
    if grep -qE "(^|, )$package( |,|$)" <<<"$depends"; then ok "depends on $package"; else
        fail "Depends lacks $package"; fi
done
[ -n "$(field Installed-Size)" ] || fail "no Installed-Size"
[ "$(field Description | wc -l)" -ge 3 ] || fail "no extended description"

# Contents: owned by root, the expected files and modes, stripped programs.
if dpkg-deb -c "$deb" | awk '$2 != "root/root" { bad = 1 } END { exit bad }'; then
    ok "every entry owned by root/root"
else
    fail "entries not owned by root/root: $(dpkg-deb -c "$deb" | awk '$2 != "root/root"')"
fi
dpkg-deb -x "$deb" "$tmp/root"
check_tree "$tmp/root" "$with_gui"
for program in "$tmp/root/usr/bin/"*; do
    if file -b "$program" | grep -q ', stripped'; then ok "$(basename "$program") stripped"; else
        fail "$(basename "$program") not stripped: $(file -b "$program")"; fi
done
round_trip "$tmp/root/usr/bin/quillock" "$tmp/run"

# lintian: errors fail, warnings (and the rest) are listed.
set +e
lintian --fail-on error "$deb" >"$tmp/lintian.log" 2>"$tmp/lintian.err"
lintian_status=$?
set -e
grep -v 'running with root privileges' "$tmp/lintian.err" >&2 || true
if [ -s "$tmp/lintian.log" ]; then
    echo "lintian reports:"
    cat "$tmp/lintian.log"
else
    echo "lintian reports nothing"
fi
errors=$(grep -c '^E: ' "$tmp/lintian.log" || true)
warnings=$(grep -c '^W: ' "$tmp/lintian.log" || true)
if [ "$lintian_status" -ne 0 ] || [ "$errors" -ne 0 ]; then
    fail "lintian: $errors error(s), exit status $lintian_status"
else
    ok "lintian: no errors, $warnings warning(s)"
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "package test passed"
