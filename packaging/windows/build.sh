#!/usr/bin/env bash
# Builds quillock for Windows x86_64 with MinGW-w64 and packs it:
#   packaging/windows/build.sh   ->   build-windows/quillock-<version>-windows-x86_64.zip
#
# Installs the packages it needs (deps.sh's QUILLOCK_WINDOWS_PACKAGES), builds or reuses the cached
# Windows libraries (packaging/windows/deps.sh), configures build-windows with the toolchain file
# and builds it. Everything the build folder was configured with before is kept (./test.sh windows
# configures it with the tests); by default the tests are left out.
#
# Environment: QUILLOCK_WINDOWS_CMAKE_ARGS  further arguments for the first configure.
set -euo pipefail
cd "$(dirname "$0")/../.."
. ./deps.sh
quillock_need "${QUILLOCK_WINDOWS_PACKAGES[@]}"

build=build-windows
version=$(sed -n 's/^project(quillock VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)

# What goes into the zip: "file in the build or source tree|name in the zip". Text files get CR LF
# line ends. The window program adds its files here.
package_files() {
    printf '%s\n' \
        "$build/bin/quillock.exe|quillock.exe" \
        "README.md|README.txt" \
        "LICENSE|LICENSE.txt"
}

configure() {
    eval "$(packaging/windows/deps.sh openssl googletest)"
    local first=()
    if [ ! -f "$build/CMakeCache.txt" ]; then
        # shellcheck disable=SC2206
        first=(-DQUILLOCK_BUILD_GUI=OFF -DQUILLOCK_BUILD_TESTS=OFF ${QUILLOCK_WINDOWS_CMAKE_ARGS:-})
    fi
    cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
        -DCMAKE_BUILD_TYPE=Release -DQUILLOCK_WERROR=ON \
        -DQUILLOCK_WINDOWS_PREFIX="$QUILLOCK_WINDOWS_PREFIX" "${first[@]}" >/dev/null
}

# quillock.exe may need no DLL beyond Windows' own.
check_imports() {
    local dll unexpected=()
    for dll in $(x86_64-w64-mingw32-objdump -p "$build/bin/quillock.exe" |
        sed -n 's/^\s*DLL Name: //p'); do
        case "${dll,,}" in
        kernel32.dll | msvcrt.dll | advapi32.dll | bcrypt.dll | ntdll.dll | user32.dll | \
            ws2_32.dll | crypt32.dll | api-ms-win-*) ;;
        *) unexpected+=("$dll") ;;
        esac
    done
    if [ ${#unexpected[@]} -gt 0 ]; then
        echo "build.sh: quillock.exe needs DLLs that Windows does not have: ${unexpected[*]}" >&2
        exit 1
    fi
}

pack() {
    local staging="$build/package" zip="quillock-$version-windows-x86_64.zip" line source name
    rm -rf "$staging" "$build/$zip"
    mkdir -p "$staging"
    while IFS='|' read -r source name; do
        case "$name" in
        *.txt) sed 's/\r*$/\r/' "$source" >"$staging/$name" ;;
        *.exe | *.dll) x86_64-w64-mingw32-strip -o "$staging/$name" "$source" ;;
        *) cp "$source" "$staging/$name" ;;
        esac
    done < <(package_files)
    (cd "$staging" && cmake -E tar cf "../$zip" --format=zip -- *)
    echo "$build/$zip"
}

configure
cmake --build "$build" -j2
check_imports
pack
