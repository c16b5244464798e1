#!/usr/bin/env bash
# Runs a Windows program under Wine: wine-run.sh PROGRAM.exe [ARGUMENT...]
#
# CMake's CMAKE_CROSSCOMPILING_EMULATOR for the MinGW-w64 build, so that ctest runs the Windows
# test programs. Its own Wine prefix, made once and kept, means no dialogs, nothing in ~/.wine
# and no first-run cost per test. 32-bit programs run in the same 64-bit prefix, as on a 64-bit
# Windows, through Wine's 32-bit loader (Debian's wine32): the 64-bit one would start them
# through a start.exe of its own, which signals sent to it (Ctrl-C, a kill) never pass. The
# program's exit status comes back unchanged (a Windows exit
# code is seen modulo 256: -2 arrives as 254). Console programs need no display; a window program
# needs DISPLAY (e.g. under xvfb-run).
#
# Environment:
#   QUILLOCK_WINEPREFIX  the prefix to use (default: the cache folder below)
#   QUILLOCK_WINE        the Wine loader (default: Debian's wine64, or its 32-bit wine for a
#                        32-bit program)
#   QUILLOCK_WINE_PERSIST  seconds the Wine server stays up after the last program ends (default
#                        30): the next program then starts in about a second instead of several
#                        while Wine's own services start again
#   WINEDEBUG            kept when set (default: -all, no Wine messages among the program's)
#
# wine-run.sh --stop ends this prefix's Wine server and its services at once.
set -euo pipefail

wine_cache_root() {
    printf '%s/quillock\n' "${XDG_CACHE_HOME:-$HOME/.cache}"
}

wine_loader() {
    local loader=${QUILLOCK_WINE:-}
    if [ -z "$loader" ]; then
        for loader in /usr/lib/wine/wine64 "$(command -v wine64 || true)" "$(command -v wine || true)"; do
            [ -n "$loader" ] && [ -x "$loader" ] && break
        done
    fi
    if [ -z "$loader" ] || [ ! -x "$loader" ]; then
        echo "wine-run.sh: no Wine loader found (install the wine64 package)" >&2
        exit 127
    fi
    printf '%s\n' "$loader"
}

# A program's file on this machine, from the name given: a path of this machine, or C:\... in
# the prefix, or Z:\... (the root). Nothing for a name Wine resolves itself (reg, cmd).
program_file() {
    local name=$1
    case $name in
    [cC]:\\*) name=$WINEPREFIX/drive_c/${name:3} && name=${name//\\//} ;;
    [zZ]:\\*) name=/${name:3} && name=${name//\\//} ;;
    esac
    [ -f "$name" ] && printf '%s\n' "$name"
}

# Whether a file is a 32-bit x86 Windows image: the machine field of its PE header is 0x014c.
is_32_bit_image() {
    local offset
    offset=$(od -An -tu4 -j 60 -N 4 "$1" 2>/dev/null | tr -d ' ') || return 1
    [ -n "$offset" ] && [ "$(od -An -tx2 -j $((offset + 4)) -N 2 "$1" | tr -d ' ')" = 014c ]
}

# The loader for PROGRAM: Wine's 32-bit one for a 32-bit image where it is installed.
program_loader() {
    local loader=$1 file
    if [ -z "${QUILLOCK_WINE:-}" ] && [ -x "$(dirname "$loader")/wine" ] &&
        file=$(program_file "$2") && is_32_bit_image "$file"; then
        loader=$(dirname "$loader")/wine
    fi
    printf '%s\n' "$loader"
}

# The wineserver that belongs to the loader: the one in PATH may belong to another Wine.
wine_server() {
    local dir
    dir=$(dirname "$1")
    if [ -x "$dir/wineserver" ]; then
        printf '%s\n' "$dir/wineserver"
    else
        command -v wineserver
    fi
}

# What a prefix was made with: with the 32-bit loader installed, wineboot also fills the 32-bit
# system folder (syswow64). The ready mark holds it, so that a prefix made before the 32-bit
# loader was installed is made again once it is.
wine_prefix_kind() {
    if [ -x "$(dirname "$1")/wine" ]; then echo 'with 32-bit'; else echo '64-bit only'; fi
}

wine_prefix_ready() {
    [ -f "$1/.quillock-ready" ] && [ "$(cat "$1/.quillock-ready")" = "$(wine_prefix_kind "$2")" ]
}

# Makes the prefix in a scratch folder and renames it into place when wineboot has finished,
# so a prefix that exists is a complete one. The lock lets only one of several concurrent first
# runs (ctest -j) do the work; the others wait and then use the result.
wine_prefix_ensure() {
    local prefix=$1 loader=$2 server
    wine_prefix_ready "$prefix" "$loader" && return 0
    mkdir -p "$(dirname "$prefix")"
    exec 9>"$prefix.lock"
    flock 9
    if ! wine_prefix_ready "$prefix" "$loader"; then
        server=$(wine_server "$loader")
        local scratch
        scratch=$(mktemp -d "$prefix.new.XXXXXX")
        echo "wine-run.sh: creating the Wine prefix $prefix (once)" >&2
        # No display: wineboot needs none and must not open a window.
        if ! env -u DISPLAY WINEPREFIX="$scratch" "$loader" wineboot --init </dev/null >/dev/null 2>&1; then
            echo "wine-run.sh: wineboot failed in $scratch" >&2
            exit 125
        fi
        # wineboot returns before the registry is written: wait for this prefix's server to end.
        WINEPREFIX="$scratch" "$server" -w
        wine_prefix_kind "$loader" >"$scratch/.quillock-ready"
        rm -rf "$prefix"
        mv "$scratch" "$prefix"
    fi
    flock -u 9
    exec 9>&-
}

# Whether Wine's own services (services.exe and those it starts) run for this prefix: their
# environment names it.
wine_services_running() {
    local pid
    for pid in $(pgrep -u "$(id -u)" -f 'system32.services\.exe' || true); do
        if grep -qzxF "WINEPREFIX=$WINEPREFIX" "/proc/$pid/environ" 2>/dev/null; then
            return 0
        fi
    done
    return 1
}

# Starts this prefix's server with a grace time and boots Wine's services, unless they run.
# Booting them here, with no output, matters: the services otherwise inherit the standard error
# of the first program, and whoever reads that (ctest) waits until they end, half a minute later.
wine_session_start() {
    local loader=$1 server
    wine_services_running && return 0
    exec 9>"$WINEPREFIX.lock"
    flock 9
    if ! wine_services_running; then
        server=$(wine_server "$loader")
        "$server" -p"${QUILLOCK_WINE_PERSIST:-30}" </dev/null >/dev/null 2>&1 || true
        "$loader" wineboot </dev/null >/dev/null 2>&1 || true
    fi
    flock -u 9
    exec 9>&-
}

main() {
    if [ "${1:-}" = --stop ]; then
        local loader
        loader=$(wine_loader)
        export WINEPREFIX=${QUILLOCK_WINEPREFIX:-$(wine_cache_root)/wine-prefix-$(basename "$loader")}
        if [ -d "$WINEPREFIX" ]; then
            "$(wine_server "$loader")" -k 2>/dev/null || true
            # Until it has gone: a program started next gets a server of its own.
            "$(wine_server "$loader")" -w 2>/dev/null || true
        fi
        exit 0
    fi
    if [ $# -lt 1 ]; then
        echo "usage: wine-run.sh PROGRAM.exe [ARGUMENT...]" >&2
        exit 2
    fi
    local loader prefix
    loader=$(wine_loader)
    prefix=${QUILLOCK_WINEPREFIX:-$(wine_cache_root)/wine-prefix-$(basename "$loader")}
    export WINEDEBUG=${WINEDEBUG:--all}
    # No offer to download Mono or Gecko: nothing here uses .NET or the HTML engine.
    export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
    # Wine keeps the host's QT_* variables from Windows programs (they would steer a host Qt
    # inside Wine) and hands on WINEQT_* ones under the QT_* name instead: what is meant for the
    # Windows program goes through that way.
    local name
    for name in $(compgen -e); do
        if [[ $name == QT_* ]]; then
            export "WINE$name=${!name}"
        fi
    done
    wine_prefix_ensure "$prefix" "$loader"
    export WINEPREFIX=$prefix
    wine_session_start "$loader"
    # exec: the loader's exit status is the program's, and signals reach it directly.
    exec "$(program_loader "$loader" "$1")" "$@"
}

main "$@"
