#!/usr/bin/env bash
# Builds the third-party libraries of the Windows build with the MinGW-w64 cross toolchain and
# keeps them in a cache outside the checkout:
#
#   openssl    libcrypto 3.0, static, with the legacy provider compiled in (Debian's source)
#   googletest GoogleTest and GoogleMock, static (Debian's /usr/src/googletest)
#   qtbase     Qt 6 Core, Gui, Widgets, Network (for its local sockets), Test as DLLs with the
#              windows platform plugin and the native style (Debian's qt6-base source)
#
# Run:     packaging/windows/deps.sh [openssl|googletest|qtbase]...   (default: all three)
#          for the architecture QUILLOCK_WINDOWS_ARCH names: x86_64 (the default) or i686.
#          It prints shell assignments on standard output (progress goes to standard error):
#            eval "$(packaging/windows/deps.sh)"
#          sets QUILLOCK_WINDOWS_OPENSSL, QUILLOCK_WINDOWS_GOOGLETEST, QUILLOCK_WINDOWS_QT and
#          QUILLOCK_WINDOWS_PREFIX (all of them, a CMake list for the toolchain file).
# Source:  . packaging/windows/deps.sh; windeps_main openssl   (same, exported in the shell)
#
# Each build lands in a folder named after the library, the architecture, its version and a
# digest of everything that shapes it (architecture, options, compiler, this recipe's revision),
# so the two architectures' builds never mix and a change makes a new folder
# instead of reusing a stale one. A build runs in a scratch folder and is renamed into place only
# when it is complete: a folder that exists is a finished build, and an interrupted one is
# started afresh next time. Sources come from Debian's archive through apt with a private state
# folder, never touching the machine's apt configuration.
#
# Environment: QUILLOCK_WINDOWS_ARCH (x86_64 or i686, default x86_64), XDG_CACHE_HOME (cache
# under $XDG_CACHE_HOME/quillock/windows, default ~/.cache/quillock/windows),
# QUILLOCK_WINDOWS_JOBS (parallel jobs, default: number of cores).
set -euo pipefail

WINDEPS_SCRIPT_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# windeps_set_arch ARCH: the architecture the builds below are for, its MinGW-w64 triplet, the
# project's toolchain file for it, the GCC runtime DLL that C++ DLLs import (x86_64 unwinds with
# SEH, i686 with DWARF tables), OpenSSL's target and the Debian patches of OpenSSL taken back
# out for it: pic.patch makes the 32-bit x86 assembly call through an ELF global offset table,
# which a COFF object cannot express (the assembler stops on BFD_RELOC_386_GOTPC); without it
# the assembly is upstream's, which is written for both.
windeps_set_arch() {
    case $1 in
        x86_64)
            WINDEPS_GCC_DLL=libgcc_s_seh-1.dll WINDEPS_OPENSSL_TARGET=mingw64
            WINDEPS_OPENSSL_REVERTED=() ;;
        i686)
            WINDEPS_GCC_DLL=libgcc_s_dw2-1.dll WINDEPS_OPENSSL_TARGET=mingw
            WINDEPS_OPENSSL_REVERTED=(pic.patch) ;;
        *)
            printf 'windows deps: unknown architecture %s (x86_64, i686)\n' "$1" >&2
            return 2 ;;
    esac
    WINDEPS_ARCH=$1
    WINDEPS_TRIPLET=$1-w64-mingw32
    WINDEPS_TOOLCHAIN=$(cd "$WINDEPS_SCRIPT_DIR/../../cmake" && pwd)/mingw-w64-$1.cmake
    WINDEPS_OPENSSL_OPTIONS=("$WINDEPS_OPENSSL_TARGET" no-shared no-module no-dso no-tests)
}

# The versions in bookworm's main archive. The security archive may carry a newer openssl whose
# source is not always fetchable; the main archive's is.
WINDEPS_OPENSSL_VERSION=3.0.20-1~deb12u2
WINDEPS_QT_VERSION=6.4.2+dfsg-10

# Where Debian's host Qt (moc, rcc, uic and their CMake packages) lives: the cross build runs
# these, and they must be the same Qt version as the one built.
WINDEPS_QT_HOST_PATH=/usr
WINDEPS_QT_HOST_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake

# OpenSSL: all providers (default, legacy) are compiled into libcrypto (no-module), and with
# no-dso it can load no code from a file at all (WINDEPS_OPENSSL_OPTIONS, set with the target
# by windeps_set_arch).
# The folders compiled into libcrypto, given to make: Configure would take a Windows path for a
# relative one and put this cache's Unix prefix before it. Only administrators may write there,
# so no other user can plant an openssl.cnf that libcrypto would read.
WINDEPS_OPENSSL_DIRS=("OPENSSLDIR=C:/Program Files/Common Files/SSL"
    "ENGINESDIR=C:/Program Files/Common Files/SSL/engines-3"
    "MODULESDIR=C:/Program Files/Common Files/SSL/ossl-modules")

# Qt: only what a Widgets program and its tests need on Windows. Everything third-party comes
# from Qt's own copies in src/3rdparty, never from this machine. Debian's +dfsg source lacks
# src/3rdparty/wintab (tablet input in the windows plugin: tabletevent off) and sqlite (sql off).
# FreeType stays (Qt's copy): on Windows the offscreen platform plugin, which the window
# program's tests use, exists only with it.
WINDEPS_QT_OPTIONS=(
    -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF
    -DQT_BUILD_TOOLS_WHEN_CROSSCOMPILING=OFF
    -DQT_QMAKE_TARGET_MKSPEC=win32-g++
    -DFEATURE_network=ON -DFEATURE_sql=OFF -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF
    -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF
    -DINPUT_opengl=no -DFEATURE_opengl=OFF -DFEATURE_vulkan=OFF -DFEATURE_direct2d=OFF -DFEATURE_directwrite3=OFF
    -DFEATURE_tabletevent=OFF -DFEATURE_jpeg=OFF -DFEATURE_system_freetype=OFF
    -DFEATURE_zstd=OFF -DFEATURE_icu=OFF -DFEATURE_glib=OFF -DFEATURE_pkg_config=OFF
    -DFEATURE_system_zlib=OFF -DFEATURE_system_png=OFF -DFEATURE_system_pcre2=OFF
    -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_doubleconversion=OFF
    -DFEATURE_system_textmarkdownreader=OFF
)

# Bumped when a build function below changes in a way that changes its result.
WINDEPS_RECIPE_OPENSSL=3
WINDEPS_RECIPE_GOOGLETEST=1
WINDEPS_RECIPE_QT=2

windeps_root() {
    printf '%s/quillock/windows\n' "${XDG_CACHE_HOME:-$HOME/.cache}"
}

windeps_jobs() {
    printf '%s\n' "${QUILLOCK_WINDOWS_JOBS:-$(nproc)}"
}

windeps_say() {
    printf 'windows deps: %s\n' "$*" >&2
}

# The compiler's identity goes into every cache key: another GCC makes other objects.
windeps_compiler_id() {
    "$WINDEPS_TRIPLET-g++-posix" --version | head -n 1
}

# windeps_key NAME VERSION RECIPE OPTION... → NAME-ARCH-VERSION-DIGEST
windeps_key() {
    local name=$1 version=$2 recipe=$3 digest
    shift 3
    digest=$({
        printf '%s\n' "recipe $recipe" "arch $WINDEPS_ARCH" "$(windeps_compiler_id)"
        printf '%s\n' "$@"
    } | sha256sum | cut -c1-12)
    printf '%s-%s-%s-%s\n' "$name" "$WINDEPS_ARCH" "$version" "$digest"
}

# Runs a build step with its output in the log; on failure shows the log's end and stops.
windeps_run() {
    local log=$1
    shift
    if ! "$@" >>"$log" 2>&1; then
        windeps_say "FAILED: $* (log: $log); its last lines:"
        tail -n 40 "$log" >&2
        return 1
    fi
}

# apt with its own sources list, lists and cache under the cache folder: the machine's apt
# configuration and state stay as they are. Only deb-src of bookworm main.
windeps_apt() {
    local apt_dir
    apt_dir="$(windeps_root)/apt"
    if [ ! -f "$apt_dir/sources.list" ]; then
        mkdir -p "$apt_dir/sources.list.d" "$apt_dir/preferences.d" \
            "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
        printf '%s\n' "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm main" \
            >"$apt_dir/sources.list.new"
        mv "$apt_dir/sources.list.new" "$apt_dir/sources.list"
    fi
    "$1" -q \
        -o Dir::Etc::SourceList="$apt_dir/sources.list" \
        -o Dir::Etc::SourceParts="$apt_dir/sources.list.d" \
        -o Dir::Etc::Preferences="$apt_dir/preferences" \
        -o Dir::Etc::PreferencesParts="$apt_dir/preferences.d" \
        -o Dir::State::Lists="$apt_dir/lists" \
        -o Dir::Cache="$apt_dir/cache" \
        -o APT::Sandbox::User=root \
        "${@:2}"
}

# windeps_fetch_source PACKAGE VERSION DEST LOG: unpacks Debian's source package, with Debian's
# patches applied, into DEST/PACKAGE-UPSTREAMVERSION. Checksums come from the signed index.
windeps_fetch_source() {
    local package=$1 version=$2 dest=$3 log=$4 status=0
    mkdir -p "$(windeps_root)/apt"
    # One apt at a time in the private state folder: apt would refuse a second one.
    exec 7>"$(windeps_root)/apt/.lock"
    flock 7
    windeps_run "$log" windeps_apt apt-get update &&
        (cd "$dest" && windeps_run "$log" windeps_apt apt-get source "$package=$version") ||
        status=1
    flock -u 7
    exec 7>&-
    return $status
}

# windeps_cached KEY → prints the finished folder if it exists.
windeps_cached() {
    local dir
    dir="$(windeps_root)/$1"
    [ -d "$dir" ] && printf '%s\n' "$dir"
}

# Removes the scratch folders of interrupted builds, but KEEP: those of OWN_KEY, whose lock the
# caller holds, and those of other keys whose lock nobody holds (a running build holds its own).
windeps_clean_scratch() {
    local work=$1 own_key=$2 keep=$3 scratch key
    for scratch in "$work"/*.tmp.*; do
        [ -d "$scratch" ] && [ "$scratch" != "$keep" ] || continue
        key=${scratch%.tmp.*}
        key=${key##*/}
        if [ "$key" = "$own_key" ] || flock -n "$work/$key.lock" true 2>/dev/null; then
            rm -rf "$scratch"
        fi
    done
}

# windeps_build KEY FUNCTION [resumable]: runs FUNCTION SCRATCH PREFIX LOG under a lock for KEY, where
# PREFIX is the final folder; FUNCTION installs into SCRATCH/stage/PREFIX (DESTDIR style). The
# result is renamed into place only after FUNCTION has succeeded.
windeps_build() {
    local key=$1 function=$2 resumable=${3:-} root prefix work log scratch started
    root=$(windeps_root)
    prefix="$root/$key"
    work="$root/work"
    log="$work/$key.log"
    mkdir -p "$work"
    exec 8>"$work/$key.lock"
    flock 8
    if [ -d "$prefix" ]; then
        flock -u 8
        return 0
    fi
    started=$(date +%s)
    # A resumable build (Qt's: Ninja knows which objects are complete) goes on in the scratch
    # folder of an interrupted one; the result is still moved into place only when it is whole.
    scratch=
    if [ "$resumable" = resumable ]; then
        scratch=$(ls -d "$work/$key".tmp.* 2>/dev/null | tail -n 1 || true)
    fi
    windeps_clean_scratch "$work" "$key" "$scratch"
    if [ -n "$scratch" ]; then
        windeps_say "resuming $key in $scratch (log: $log; remove that folder to start afresh)"
    else
        scratch=$(mktemp -d "$work/$key.tmp.XXXXXX")
        : >"$log"
        windeps_say "building $key (log: $log)"
    fi
    # Every step of FUNCTION ends in "|| return 1": this holds even where the caller's errexit
    # is off (deps.sh sourced and called in a condition).
    if ! "$function" "$scratch" "$prefix" "$log" || ! mv "$scratch/stage$prefix" "$prefix"; then
        flock -u 8
        exec 8>&-
        windeps_say "building $key failed; the log: $log"
        return 1
    fi
    rm -rf "$scratch"
    windeps_say "built $key in $(( ($(date +%s) - started + 30) / 60 )) min ($(( $(date +%s) - started )) s)"
    flock -u 8
    exec 8>&-
}

windeps_openssl_key() {
    windeps_key openssl "$WINDEPS_OPENSSL_VERSION" "$WINDEPS_RECIPE_OPENSSL" \
        "${WINDEPS_OPENSSL_OPTIONS[@]}" "${WINDEPS_OPENSSL_DIRS[@]}" \
        ${WINDEPS_OPENSSL_REVERTED[@]+"reverted ${WINDEPS_OPENSSL_REVERTED[*]}"}
}

# Only libcrypto: its headers, the static library and its pkg-config file. No libssl, no
# command-line program, no documentation.
windeps_openssl_build() {
    local scratch=$1 prefix=$2 log=$3 jobs src build stage patch
    jobs=$(windeps_jobs)
    build="$scratch/build"
    stage="$scratch/stage$prefix"
    mkdir -p "$scratch/src" "$build" "$stage/include/openssl" "$stage/lib/pkgconfig" || return 1
    windeps_fetch_source openssl "$WINDEPS_OPENSSL_VERSION" "$scratch/src" "$log" || return 1
    src=$(echo "$scratch/src"/openssl-*/)
    for patch in ${WINDEPS_OPENSSL_REVERTED[@]+"${WINDEPS_OPENSSL_REVERTED[@]}"}; do
        windeps_run "$log" patch -d "$src" -R -p1 -i "debian/patches/$patch" || return 1
    done
    # The -posix compiler as everywhere else; the cross prefix also picks ar, ranlib and windres.
    (cd "$build" && windeps_run "$log" "$src/Configure" "${WINDEPS_OPENSSL_OPTIONS[@]}" \
        --cross-compile-prefix="$WINDEPS_TRIPLET-" CC=gcc-posix \
        --prefix="$prefix" --libdir=lib) || return 1
    windeps_run "$log" make -C "$build" -j"$jobs" build_generated || return 1
    # LIBS names the libraries that the .pc files wait for: libssl is left out.
    windeps_run "$log" make -C "$build" -j"$jobs" libcrypto.a libcrypto.pc LIBS=libcrypto.a \
        "${WINDEPS_OPENSSL_DIRS[@]}" || return 1
    # Headers: the public ones of the source plus those generated for this configuration.
    cp "$src"/include/openssl/*.h "$stage/include/openssl/" &&
        cp "$build"/include/openssl/*.h "$stage/include/openssl/" &&
        cp "$build/libcrypto.a" "$stage/lib/" &&
        cp "$build/libcrypto.pc" "$stage/lib/pkgconfig/"
}

windeps_googletest_version() {
    dpkg-query -W -f='${Version}' googletest
}

windeps_googletest_key() {
    windeps_key googletest "$(windeps_googletest_version)" "$WINDEPS_RECIPE_GOOGLETEST" \
        static gmock
}

windeps_googletest_build() {
    local scratch=$1 prefix=$2 log=$3
    windeps_run "$log" cmake -S /usr/src/googletest -B "$scratch/build" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$WINDEPS_TOOLCHAIN" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF -DBUILD_GMOCK=ON || return 1
    windeps_run "$log" cmake --build "$scratch/build" -j "$(windeps_jobs)" || return 1
    DESTDIR="$scratch/stage" windeps_run "$log" cmake --install "$scratch/build"
}

windeps_qt_key() {
    windeps_key qtbase "$WINDEPS_QT_VERSION" "$WINDEPS_RECIPE_QT" "${WINDEPS_QT_OPTIONS[@]}" \
        "host $(dpkg-query -W -f='${Version}' qt6-base-dev-tools)"
}

# The GCC runtime DLLs that the Qt DLLs import; copied into bin/ so that the prefix holds all
# that a Qt program needs beside it.
windeps_qt_runtime_dlls() {
    local dll
    for dll in libstdc++-6.dll "$WINDEPS_GCC_DLL" libwinpthread-1.dll; do
        "$WINDEPS_TRIPLET-g++-posix" -print-file-name="$dll"
    done
}

windeps_qt_build() {
    local scratch=$1 prefix=$2 log=$3 src dll
    # An interrupted build's sources are complete if CMake had started on them.
    if [ ! -f "$scratch/build/CMakeCache.txt" ]; then
        rm -rf "$scratch/src" "$scratch/build" && mkdir -p "$scratch/src" || return 1
        windeps_fetch_source qt6-base "$WINDEPS_QT_VERSION" "$scratch/src" "$log" || return 1
    fi
    src=$(echo "$scratch/src"/qt6-base-*/)
    windeps_run "$log" cmake -S "$src" -B "$scratch/build" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$WINDEPS_TOOLCHAIN" -DCMAKE_INSTALL_PREFIX="$prefix" \
        -DQT_HOST_PATH="$WINDEPS_QT_HOST_PATH" \
        -DQT_HOST_PATH_CMAKE_DIR="$WINDEPS_QT_HOST_CMAKE_DIR" \
        "${WINDEPS_QT_OPTIONS[@]}" \
        -DCMAKE_C_FLAGS="-ffile-prefix-map=$scratch=/qtbase" \
        -DCMAKE_CXX_FLAGS="-ffile-prefix-map=$scratch=/qtbase" || return 1
    windeps_say "qtbase configured; compiling (the long part)"
    windeps_run "$log" cmake --build "$scratch/build" -j "$(windeps_jobs)" || return 1
    DESTDIR="$scratch/stage" windeps_run "$log" cmake --install "$scratch/build" || return 1
    for dll in $(windeps_qt_runtime_dlls); do
        cp "$dll" "$scratch/stage$prefix/bin/" || return 1
    done
}

# windeps_one NAME: builds NAME unless cached, then exports its prefix variable.
windeps_one() {
    local key
    case $1 in
        openssl)
            key=$(windeps_openssl_key)
            if ! windeps_cached "$key" >/dev/null; then
                windeps_build "$key" windeps_openssl_build || return 1
            fi
            export QUILLOCK_WINDOWS_OPENSSL="$(windeps_root)/$key" ;;
        googletest)
            key=$(windeps_googletest_key)
            if ! windeps_cached "$key" >/dev/null; then
                windeps_build "$key" windeps_googletest_build || return 1
            fi
            export QUILLOCK_WINDOWS_GOOGLETEST="$(windeps_root)/$key" ;;
        qtbase)
            key=$(windeps_qt_key)
            if ! windeps_cached "$key" >/dev/null; then
                windeps_build "$key" windeps_qt_build resumable || return 1
            fi
            export QUILLOCK_WINDOWS_QT="$(windeps_root)/$key" ;;
        *)
            windeps_say "unknown library '$1' (openssl, googletest, qtbase)"
            return 2 ;;
    esac
    windeps_say "$1: $(windeps_root)/$key"
}

windeps_main() {
    local name prefixes=()
    windeps_set_arch "${QUILLOCK_WINDOWS_ARCH:-x86_64}" || return 1
    [ $# -gt 0 ] || set -- openssl googletest qtbase
    for name in "$@"; do
        windeps_one "$name" || return 1
    done
    for name in QUILLOCK_WINDOWS_OPENSSL QUILLOCK_WINDOWS_GOOGLETEST QUILLOCK_WINDOWS_QT; do
        [ -n "${!name:-}" ] && prefixes+=("${!name}")
    done
    QUILLOCK_WINDOWS_PREFIX=$(IFS=';'; printf '%s' "${prefixes[*]}")
    export QUILLOCK_WINDOWS_PREFIX
}

# Prints the results as shell assignments for eval.
windeps_print() {
    local name
    for name in QUILLOCK_WINDOWS_OPENSSL QUILLOCK_WINDOWS_GOOGLETEST QUILLOCK_WINDOWS_QT \
        QUILLOCK_WINDOWS_PREFIX; do
        [ -n "${!name:-}" ] && printf 'export %s=%q\n' "$name" "${!name}"
    done
    return 0
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    windeps_main "$@"
    windeps_print
fi
