#!/usr/bin/env bash
# The Windows console program's figures under Wine, for each build given: start-up (a 16-byte
# AES decryption, the median of --runs runs) and throughput (AES-256-CBC encryption and
# decryption of a --size MiB file, the best of three runs each). Prints a Markdown table; there
# is no target to meet. Wine is not Windows: the figures compare the builds with each other on
# one machine, and are no promise of what Windows gives.
#
#   bench/windows_figures.sh [--runs N] [--size MIB] BUILD_FOLDER...
#       e.g. bench/windows_figures.sh build-windows build-windows-x86
#
# Each build's quillock.exe runs in that build's Wine prefix (BUILD/wine-prefix, as ./test.sh
# windows uses it), in a Wine session started before the first measured run. The files are in a
# scratch folder on /dev/shm where there is one (no disk in the figures), else in /tmp.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
runs=15 size=1024
while [ $# -gt 0 ]; do
    case $1 in
    --runs) runs=$2 && shift 2 ;;
    --size) size=$2 && shift 2 ;;
    *) break ;;
    esac
done
[ $# -gt 0 ] || {
    echo "usage: bench/windows_figures.sh [--runs N] [--size MIB] BUILD_FOLDER..." >&2
    exit 2
}
scratch_root=/tmp
[ -d /dev/shm ] && [ -w /dev/shm ] && scratch_root=/dev/shm
scratch=$(mktemp -d "$scratch_root/quillock-windows-figures.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
. "$here/packaging/windows/window_program.sh"

# Seconds since the epoch, with nanoseconds.
now() { date +%s.%N; }
# elapsed START: seconds since START.
elapsed() { echo "$(now) - $1" | bc -l; }

# median VALUE...: the middle value (the upper middle of an even count).
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $0} END {print v[int(NR / 2) + 1]}'; }

# measure BUILD: prints one table row.
measure() {
    local build exe times=() start best_enc=0 best_dec=0 t rate arch
    build=$(cd "$1" && pwd)
    exe=$build/bin/quillock.exe
    arch=$(quillock_image_arch "$exe")
    export QUILLOCK_WINEPREFIX=$build/wine-prefix
    run() { "$here/packaging/windows/wine-run.sh" "$exe" "$@"; }
    (cd "$scratch" && run makecustomkey aes 0123456789abcdef0123456789abcdef fedcba9876543210 k.key)
    head -c 16 /dev/urandom >"$scratch/small"
    (cd "$scratch" && run encrypt small small.enc k.key && rm -f small.out)
    for _ in $(seq "$runs"); do
        start=$(now)
        (cd "$scratch" && run decrypt small.enc small.out k.key)
        times+=("$(elapsed "$start")")
        rm -f "$scratch/small.out"
    done
    head -c "$((size << 20))" /dev/urandom >"$scratch/big"
    for _ in 1 2 3; do
        rm -f "$scratch/big.enc"
        start=$(now)
        (cd "$scratch" && run encrypt big big.enc k.key)
        t=$(elapsed "$start")
        rate=$(echo "$size * 1.048576 / $t" | bc -l)
        best_enc=$(printf '%s\n' "$best_enc" "$rate" | sort -g | tail -n 1)
        rm -f "$scratch/big.out"
        start=$(now)
        (cd "$scratch" && run decrypt big.enc big.out k.key)
        t=$(elapsed "$start")
        rate=$(echo "$size * 1.048576 / $t" | bc -l)
        best_dec=$(printf '%s\n' "$best_dec" "$rate" | sort -g | tail -n 1)
    done
    cmp -s "$scratch/big" "$scratch/big.out" || {
        echo "windows_figures.sh: $exe did not decrypt to the input" >&2
        exit 1
    }
    rm -f "$scratch"/big*
    printf '| %s (%s) | %.0f ms | %.0f MB/s | %.0f MB/s |\n' "$1" "$arch" \
        "$(echo "$(median "${times[@]}") * 1000" | bc -l)" "$best_enc" "$best_dec"
    "$here/packaging/windows/wine-run.sh" --stop
}

echo "| build | start-up (16-byte AES decrypt, median of $runs) | AES-256-CBC encrypt ($size MiB) | decrypt |"
echo "| --- | --- | --- | --- |"
for build in "$@"; do
    measure "$build"
done
echo
echo "$(uptime)"
