#!/usr/bin/env bash
# Builds the Debian package as a packager would, from a copy of the sources in a temporary folder
# (`dpkg-buildpackage -b -us -uc` writes into the folder above the sources), and checks it:
# lintian --pedantic finds nothing (and none of the info tags of unstripped or unfortified
# programs), the version agrees with the project's, the runtime dependencies, the files with their
# modes, hardened and stripped programs, the desktop entry, the file manager's service menu,
# AppStream metadata and icons with the window program showing its window, the bash completion,
# and a round trip through the installed console program.
#   deb_test.sh SOURCE_DIR PROJECT_VERSION APP_ID
set -euo pipefail
source=$1
project_version=$2
app_id=$3
# shellcheck source=tests/packaging/common.sh
. "$(dirname "$0")/common.sh"

need_tools dpkg-buildpackage:dpkg-dev dpkg-source:dpkg-dev dh:debhelper lintian:lintian \
    readelf:binutils file:file openssl:openssl desktop-file-validate:desktop-file-utils \
    appstreamcli:appstream rsvg-convert:librsvg2-bin xvfb-run:xvfb xauth:xauth \
    xwininfo:x11-utils

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export LC_ALL=C.UTF-8
started=$SECONDS

# The version comes from debian/changelog and must be the project's.
version=$(dpkg-parsechangelog -l "$source/debian/changelog" -S Version)
if [ "$version" = "$project_version" ]; then
    ok "debian/changelog and CMakeLists.txt agree on version $version"
else
    fail "debian/changelog has version $version, CMakeLists.txt $project_version"
fi

# The sources as a commit would hold them: tracked files and new ones that Git does not ignore, as
# they are in the working tree. Outside a Git checkout, everything but build folders.
copy=$tmp/quillock-$version
mkdir "$copy"
if git -C "$source" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    (cd "$source" && git ls-files -z --cached --others --exclude-standard |
        xargs -0 sh -c 'for f; do [ -e "$f" ] && printf "%s\0" "$f"; done' sh |
        tar --null -T - -cf -) | tar -xf - -C "$copy"
else
    tar -C "$source" --exclude='./build' --exclude='./build-*' --exclude='./.git' -cf - . |
        tar -xf - -C "$copy"
fi

# The source package, for lintian's checks of debian/, then the binary package.
if ! (cd "$tmp" && dpkg-source --build "quillock-$version") >"$tmp/source.log" 2>&1; then
    cat "$tmp/source.log" >&2
    fail "dpkg-source --build failed"
    exit 1
fi
if ! (cd "$copy" && DEB_BUILD_OPTIONS="parallel=2 ${DEB_BUILD_OPTIONS:-}" \
    dpkg-buildpackage -b -us -uc) >"$tmp/build.log" 2>&1; then
    tail -n 60 "$tmp/build.log" >&2
    fail "dpkg-buildpackage -b -us -uc failed"
    exit 1
fi
arch=$(dpkg --print-architecture)
deb=$tmp/quillock_${version}_$arch.deb
if [ ! -f "$deb" ]; then
    ls "$tmp" >&2
    fail "dpkg-buildpackage made no $(basename "$deb")"
    exit 1
fi
ok "built $(basename "$deb") in $((SECONDS - started)) s"

# The compiler saw dpkg-buildflags' optimisation and hardening flags (checked libc calls need -O2).
compile_lines=$(grep -E '(g\+\+|c\+\+) .* -c ' "$tmp/build.log" || true)
for flag in -O2 '-D_FORTIFY_SOURCE=[23]' -fstack-protector-strong -Werror=format-security; do
    if grep -qE -- " $flag( |$)" <<<"$compile_lines"; then
        ok "compiled with $flag"
    else
        fail "the compiler was not given $flag"
    fi
done

# lintian on the binary and source packages: every error, warning and pedantic tag fails, and so do
# the info tags of programs with leftover sections or without checked libc calls (unless overridden
# in debian/, with the reason there; overridden tags are listed as O:).
set +e
lintian --pedantic --display-info --show-overrides --no-cfg --color never "$tmp"/quillock_"${version}"_"$arch".changes \
    "$tmp/quillock_$version.dsc" >"$tmp/lintian.log" 2>"$tmp/lintian.err"
lintian_status=$?
set -e
grep -v 'running with root privileges' "$tmp/lintian.err" >&2 || true
if [ -s "$tmp/lintian.log" ]; then
    echo "lintian reports:"
    cat "$tmp/lintian.log"
else
    echo "lintian reports nothing"
fi
if [ "$lintian_status" -ne 0 ] || grep -qE '^[EWP]: ' "$tmp/lintian.log"; then
    fail "lintian --pedantic: $(grep -cE '^[EWP]: ' "$tmp/lintian.log") finding(s), status" \
        "$lintian_status"
else
    ok "lintian --pedantic: no errors, warnings or pedantic tags"
fi
for tag in binary-has-unneeded-section hardening-no-fortify-functions; do
    if grep -q "^I: .* $tag" "$tmp/lintian.log"; then fail "lintian: $tag"; fi
done

# Control fields: the runtime libraries come from dpkg-shlibdeps; OpenSSL's legacy module (in
# libssl3 on Debian 12) and Qt's platform plugins are loaded at run time, so no linker sees them.
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for package in libssl3 libqt6widgets6 qt6-qpa-plugins; do
    if grep -qE "(^|, )$package( |,|$)" <<<"$depends"; then ok "depends on $package"; else
        fail "Depends lacks $package"; fi
done

# Contents: owned by root, the expected files and modes.
if dpkg-deb -c "$deb" | awk '$2 != "root/root" { bad = 1 } END { exit bad }'; then
    ok "every entry owned by root/root"
else
    fail "entries not owned by root/root: $(dpkg-deb -c "$deb" | awk '$2 != "root/root"')"
fi
root=$tmp/root
dpkg-deb -x "$deb" "$root"
check_tree "$root" deb ON "$app_id"

# The programs: position-independent, read-only relocations bound at start, stack protector,
# stripped of symbols and of the .comment section.
for program in "$root"/usr/bin/*; do
    name=$(basename "$program")
    headers=$(readelf --file-header --program-headers --dynamic --section-headers --wide \
        "$program")
    imports=$(readelf --dyn-syms --wide "$program")
    missing=()
    grep -q 'Type: *DYN' <<<"$headers" || missing+=(PIE)
    grep -q 'GNU_RELRO' <<<"$headers" || missing+=(RELRO)
    grep -qE 'FLAGS.*\bNOW\b|BIND_NOW' <<<"$headers" || missing+=("bind now")
    grep -q '__stack_chk_fail' <<<"$imports" || missing+=("stack protector")
    grep -q ' \.symtab ' <<<"$headers" && missing+=("symbols stripped")
    grep -q ' \.comment ' <<<"$headers" && missing+=(".comment section removed")
    if [ ${#missing[@]} -eq 0 ]; then
        ok "$name: hardened and stripped"
    else
        fail "$name lacks: $(printf '%s; ' "${missing[@]}")"
    fi
done

bash "$(dirname "$0")/hardening_test.sh" tree "$root" >"$tmp/hardening.log" 2>&1 ||
    { cat "$tmp/hardening.log" >&2; fail "hardening-check on the packaged programs"; }
grep -q '^hardening test passed$' "$tmp/hardening.log" && ok "hardening-check on the packaged programs"

check_desktop_files "$root" "$app_id" "$tmp/home"
bash "$(dirname "$0")/completion_test.sh" "$root/usr/share/bash-completion/completions/quillock" \
    "$root/usr/bin/quillock" >"$tmp/completion.log" 2>&1 ||
    { cat "$tmp/completion.log" >&2; fail "the installed bash completion"; }
grep -q '^completion test passed$' "$tmp/completion.log" && ok "the installed bash completion"

# The installed console program: its banner names the package's version, and a round trip.
banner=$("$root/usr/bin/quillock" | head -n 1 | tr -d '\r')
if [ "$banner" = "quillock v$version" ]; then ok "banner: $banner"; else
    fail "banner '$banner' does not name version $version"; fi
round_trip "$root/usr/bin/quillock" "$tmp/run"

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "package test passed in $((SECONDS - started)) s"
