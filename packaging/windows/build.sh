#!/usr/bin/env bash
# Builds quillock for 64-bit and 32-bit Windows with MinGW-w64 and packs each:
#   packaging/windows/build.sh   ->   build-windows/quillock-<version>-windows-x64.zip
#                                     build-windows/quillock-<version>-windows-x64-setup.exe
#                                     build-windows/quillock-<version>-windows-x64.msi
#                                     build-windows-x86/quillock-<version>-windows-x86.zip
#                                     build-windows-x86/quillock-<version>-windows-x86-setup.exe
#                                     build-windows-x86/quillock-<version>-windows-x86.msi
#                                     build-windows/winget/ (the manifest of the x64 installers)
# The zip is the portable folder: both programs side by side with the Qt DLLs and plugins the
# window program loads, and the licence notes. The installer (NSIS) installs the same files into
# Program Files; the one of the 64-bit programs stops on a 32-bit Windows, the one of the 32-bit
# programs installs on both.
#
# Installs the packages it needs (deps.sh's QUILLOCK_WINDOWS_PACKAGES), then for each
# architecture in turn builds or reuses its cached Windows libraries (packaging/windows/deps.sh),
# configures its build folder with its toolchain file and builds it. Everything a build folder
# was configured with before is kept (./test.sh windows configures them with the tests); by
# default the tests are left out.
#
# Each architecture's steps see these variables (for steps added to build_architecture):
#   arch     x86_64 or i686 (the toolchain file cmake/mingw-w64-$arch.cmake)
#   triplet  the MinGW-w64 triplet, $arch-w64-mingw32 (its binutils: $triplet-strip, ...)
#   suffix   the artefacts' architecture in their names: x64 or x86
#   build    the build folder: build-windows or build-windows-x86
#   QUILLOCK_WINDOWS_QT, QUILLOCK_WINDOWS_OPENSSL, QUILLOCK_WINDOWS_PREFIX  the cached libraries
#
# The zip and the installer are the same bytes whoever builds the same commit, wherever, whenever
# and under whatever umask (packaging/reproduce.sh checks it): every time stamp in them is the last
# commit's time, SOURCE_DATE_EPOCH, which the linker, strip and Qt's rcc take for "now".
#
# Environment: QUILLOCK_WINDOWS_ARCHES       the architectures to build (default "x86_64 i686")
#              QUILLOCK_WINDOWS_CMAKE_ARGS  further arguments for a build folder's first configure
#              QUILLOCK_WINDOWS_BUILD_JOBS  parallel compile jobs (default 2)
#              SOURCE_DATE_EPOCH            the time stamp; by default the last commit's.
#              QUILLOCK_RELEASE_URL         where the release's downloads will be, for the winget
#                                           manifest (build-windows/winget/)
#              QUILLOCK_SIGN_*              a code-signing certificate: every program and package
#                                           is signed (packaging/windows/sign.sh)
set -euo pipefail
cd "$(dirname "$0")/../.."
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null || stat -c %Y CMakeLists.txt)
fi
export SOURCE_DATE_EPOCH TZ=UTC LC_ALL=C
. ./deps.sh
. packaging/windows/window_program.sh
quillock_need "${QUILLOCK_WINDOWS_PACKAGES[@]}"

version=$(sed -n 's/^project(quillock VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)

# What goes into the zip beside the window program's files (window_program.sh): "file in the
# build or source tree|name in the zip". Text files get CR LF line ends.
package_files() {
    printf '%s\n' \
        "$build/bin/quillock.exe|quillock.exe" \
        "packaging/windows/portable-readme.txt|README.txt" \
        "$build/MANUAL.md|MANUAL.txt" \
        "LICENSE|LICENSE.txt"
}

# MANUAL.txt is the whole manual in one file: the README, then the manual's contents and its
# chapters in that order (a chapter not there is left out; the docs.links test fails on it).
write_manual() {
    local chapter
    {
        cat README.md
        for chapter in manual.md $(sed -n 's/^ *[0-9]*\. \[[^]]*\](\([a-z-]*\.md\)).*/\1/p' \
            docs/manual.md); do
            [ -f "docs/$chapter" ] || continue
            printf '\n'
            cat "docs/$chapter"
        done
    } >"$build/MANUAL.md"
}

configure() {
    eval "$(QUILLOCK_WINDOWS_ARCH=$arch packaging/windows/deps.sh openssl googletest qtbase)"
    # Libraries rebuilt into new folders (their options changed) would leave the old folders'
    # package paths in the cache: a configuration for other libraries starts afresh.
    if [ -f "$build/CMakeCache.txt" ] && ! grep -qxF \
        "QUILLOCK_WINDOWS_PREFIX:STRING=$QUILLOCK_WINDOWS_PREFIX" "$build/CMakeCache.txt"; then
        rm "$build/CMakeCache.txt"
    fi
    local first=()
    if [ ! -f "$build/CMakeCache.txt" ]; then
        # shellcheck disable=SC2206
        first=(-DQUILLOCK_BUILD_TESTS=OFF ${QUILLOCK_WINDOWS_CMAKE_ARGS:-})
    fi
    cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="cmake/mingw-w64-$arch.cmake" \
        -DCMAKE_BUILD_TYPE=Release -DQUILLOCK_WERROR=ON \
        -DQUILLOCK_WINDOWS_PREFIX="$QUILLOCK_WINDOWS_PREFIX" -DQUILLOCK_BUILD_GUI=ON \
        "${first[@]}" >/dev/null
}

# The DLLs a program imports, lower case, one a line.
imports() {
    "$triplet-objdump" -p "$1" | sed -n 's/^\s*DLL Name: //p' | tr '[:upper:]' '[:lower:]'
}

# quillock.exe may need no DLL beyond Windows' own; quillock_gui.exe none beyond those and the
# ones the folder ships (window_program.sh).
check_imports() {
    local program=$1 dll unexpected=()
    shift
    for dll in $(imports "$build/bin/$program"); do
        case "$dll" in
        kernel32.dll | msvcrt.dll | advapi32.dll | bcrypt.dll | ntdll.dll | user32.dll | \
            ws2_32.dll | crypt32.dll | shell32.dll | ole32.dll | api-ms-win-*) ;;
        *) [[ " $* " == *" $dll "* ]] || unexpected+=("$dll") ;;
        esac
    done
    if [ ${#unexpected[@]} -gt 0 ]; then
        echo "build.sh: $program needs DLLs that the package does not hold: ${unexpected[*]}" >&2
        exit 1
    fi
}

# Every image that ships must keep the marks the linker gives by default: a relocatable base and
# no-execute data, and on x86_64 high-entropy address randomisation (a 32-bit image has no such
# mark).
check_image_marks() {
    local image marks missing wanted=(DYNAMIC_BASE NX_COMPAT)
    [ "$arch" = i686 ] || wanted+=(HIGH_ENTROPY_VA)
    for image in "$@"; do
        marks=$("$triplet-objdump" -p "$image" |
            sed -n '/^DllCharacteristics/,/^SizeOf/p')
        missing=()
        for mark in "${wanted[@]}"; do
            grep -qw "$mark" <<<"$marks" || missing+=("$mark")
        done
        if [ ${#missing[@]} -gt 0 ]; then
            echo "build.sh: ${image#"$build"/} lacks ${missing[*]}" >&2
            exit 1
        fi
    done
}

pack() {
    local staging="$build/package" zip="quillock-$version-windows-$suffix.zip" source name
    local setup="quillock-$version-windows-$suffix-setup.exe"
    rm -rf "$staging" "$build/$zip" "$build/$setup"
    mkdir -p "$staging"
    write_manual
    while IFS='|' read -r source name; do
        case "$name" in
        *.txt) sed 's/\r*$/\r/' "$source" >"$staging/$name" ;;
        *.exe | *.dll) "$triplet-strip" -o "$staging/$name" "$source" ;;
        *) cp "$source" "$staging/$name" ;;
        esac
    done < <(package_files)
    quillock_stage_window_program "$build" "$QUILLOCK_WINDOWS_QT" "$staging"
    # The DLLs as built carry their symbols (the C++ library's alone is 23 MB): not shipped.
    find "$staging" -name '*.dll' -exec "$triplet-strip" --strip-unneeded {} +
    "$triplet-strip" "$staging/quillock_gui.exe"
    local images=()
    mapfile -t images < <(find "$staging" -name '*.exe' -o -name '*.dll')
    check_image_marks "${images[@]}"
    # With a certificate (packaging/windows/sign.sh), the programs are signed before anything
    # packs them; the installer, its uninstaller and the MSI are signed as they are written.
    quillock_sign_if_configured "$staging/quillock.exe" "$staging/quillock_gui.exe"
    # The same times whatever the clock: the installer stores each file's time (the zip writes
    # its own fixed times and modes).
    find "$staging" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
    python3 packaging/windows/zip.py "$staging" "$build/$zip"
    echo "$build/$zip"
    quillock_write_installer "$PWD/$staging" "$version" "$PWD/$build/$setup" \
        "$PWD/$build/windows-icon/quillock.ico" "$PWD/$build/bin/quillock_path_entry.exe"
    echo "$build/$setup"
    pack_msi "$suffix" "$staging"
    [ "$suffix" = x64 ] || return 0
    # The winget manifest of these very installers (the x64 ones only).
    python3 packaging/windows/winget.py "$build/winget" "$version" \
        "${QUILLOCK_RELEASE_URL:-https://quillock.example/download/$version}" \
        "$build/quillock-$version-windows-x64.msi" "$build/$setup"
    echo "$build/winget/"
}

# The Windows Installer package of the stage for ARCH (x64 or x86).
pack_msi() {
    local arch=$1 staging=$2 msi="quillock-$version-windows-$1.msi"
    rm -f "$build/$msi"
    quillock_write_msi "$PWD/$staging" "$version" "$arch" "$PWD/$build/$msi" \
        "$PWD/$build/windows-icon/quillock.ico" "$PWD/$build/bin/quillock_path_entry.exe"
    echo "$build/$msi"
}

# The GCC runtime DLL that the shipped C++ DLLs import (window_program.sh ships it).
gcc_dll() {
    case $arch in
    x86_64) echo libgcc_s_seh-1.dll ;;
    i686) echo libgcc_s_dw2-1.dll ;;
    esac
}

# build_architecture ARCH: builds, checks and packs one architecture.
build_architecture() {
    arch=$1 triplet=$1-w64-mingw32
    case $arch in
    x86_64) suffix=x64 build=build-windows ;;
    i686) suffix=x86 build=build-windows-x86 ;;
    *)
        echo "build.sh: unknown architecture $arch (x86_64, i686)" >&2
        exit 2
        ;;
    esac
    echo "== Windows $suffix ($triplet) in $build"
    configure
    cmake --build "$build" -j"${QUILLOCK_WINDOWS_BUILD_JOBS:-2}"
    check_imports quillock.exe
    check_imports quillock_gui.exe qt6core.dll qt6gui.dll qt6widgets.dll qt6network.dll libstdc++-6.dll \
        "$(gcc_dll)" libwinpthread-1.dll
    pack
}

for architecture in ${QUILLOCK_WINDOWS_ARCHES:-x86_64 i686}; do
    build_architecture "$architecture"
done
