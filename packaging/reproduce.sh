#!/usr/bin/env bash
# Builds the release artefacts of the checkout's last commit twice and checks that both builds
# give the same bytes: the Debian package and the Windows zip, installer and MSI package.
#
#   packaging/reproduce.sh [debian] [windows]     (both when none is named)
#
# The two builds differ in what a builder's machine may differ in: each from its own clone in
# folders of other names and depths, the second under umask 077 (the first under 022) and started
# at least a minute after the first. Only committed work is built. For each artefact it prints the
# SHA-256 sum of both builds; where they differ, diffoscope's report (kept beside the builds, which
# are then kept too) shows what. Ends with status 0 when every artefact is the same.
#
# Environment: QUILLOCK_REPRODUCE_KEEP=1  keeps the builds (their folder is printed).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/deps.sh"
quillock_need "${QUILLOCK_REPRODUCE_PACKAGES[@]}"

systems=("$@")
[ ${#systems[@]} -gt 0 ] || systems=(debian windows)
for system in "${systems[@]}"; do
    case "$system" in
    debian) quillock_need "${QUILLOCK_BUILD_PACKAGES[@]}" ;;
    windows) quillock_need "${QUILLOCK_WINDOWS_PACKAGES[@]}" ;;
    *)
        echo "usage: packaging/reproduce.sh [debian] [windows]" >&2
        exit 2
        ;;
    esac
done

commit=$(git -C "$here" rev-parse HEAD 2>/dev/null) || {
    echo "reproduce.sh: $here is not a Git checkout; it builds a commit" >&2
    exit 2
}
if [ -n "$(git -C "$here" status --porcelain --untracked-files=no)" ]; then
    echo "reproduce.sh: the working tree has changes that are not committed; building $commit" >&2
fi
version=$(sed -n 's/^project(quillock VERSION \([0-9.]*\).*/\1/p' "$here/CMakeLists.txt")
arch=$(dpkg --print-architecture)

work=$(mktemp -d)
keep=${QUILLOCK_REPRODUCE_KEEP:-}
finish() {
    if [ -n "$keep" ]; then echo "The builds are kept in $work"; else rm -rf "$work"; fi
}
trap finish EXIT

# build NUMBER UMASK FOLDER: a clone of the commit in FOLDER, built there; its artefacts are
# copied into $work/out-NUMBER.
build() {
    local number=$1 mask=$2 folder=$3 out=$work/out-$1
    mkdir -p "$(dirname "$folder")" "$out"
    (
        umask "$mask"
        git clone -q --no-local "$here" "$folder"
        git -C "$folder" checkout -q --detach "$commit"
        cd "$folder"
        for system in "${systems[@]}"; do
            echo "== build $number ($system), umask $mask, in $folder"
            case "$system" in
            debian)
                dpkg-buildpackage -b -us -uc >"$out/debian.log" 2>&1 ||
                    { tail -n 40 "$out/debian.log" >&2; exit 1; }
                cp "../quillock_${version}_$arch.deb" "$out/"
                ;;
            windows)
                packaging/windows/build.sh >"$out/windows.log" 2>&1 ||
                    { tail -n 40 "$out/windows.log" >&2; exit 1; }
                # Both architectures' zips, installers and MSIs (build.sh's artefact names).
                cp build-windows/quillock-"$version"-windows-x64{.zip,-setup.exe,.msi} \
                    build-windows-x86/quillock-"$version"-windows-x86{.zip,-setup.exe,.msi} \
                    "$out/"
                ;;
            esac
        done
    )
}

started=$SECONDS
build 1 022 "$work/one/quillock"
# A minute between the starts at least, so that any time stamp left in an artefact shows.
wait_for=$((60 - (SECONDS - started)))
if [ "$wait_for" -gt 0 ]; then sleep "$wait_for"; fi
build 2 077 "$work/second build/deeper/src"

different=0
for artefact in "$work"/out-1/*.deb "$work"/out-1/*.zip "$work"/out-1/*.exe "$work"/out-1/*.msi; do
    [ -e "$artefact" ] || continue
    name=$(basename "$artefact")
    sha256sum "$artefact" "$work/out-2/$name" | sed "s|  $work/out-|  build |"
    if cmp -s "$artefact" "$work/out-2/$name"; then
        echo "same: $name"
    else
        echo "DIFFERENT: $name (diffoscope's report: $work/$name.diffoscope.txt)"
        # Without the full disassembly of the DLLs, which alone takes many minutes; their headers,
        # sections and strings are still compared.
        diffoscope --text "$work/$name.diffoscope.txt" --timeout 600 \
            --exclude-command '^objdump.*--disassemble' "$artefact" "$work/out-2/$name" || true
        head -n 60 "$work/$name.diffoscope.txt" 2>/dev/null || true
        different=$((different + 1))
        keep=1
    fi
done
if [ "$different" -eq 0 ]; then
    echo "reproducible: every artefact of $commit is the same in both builds"
else
    echo "not reproducible: $different artefact(s) differ" >&2
    exit 1
fi
