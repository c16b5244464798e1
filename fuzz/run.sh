#!/usr/bin/env bash
# Builds the fuzz targets (libFuzzer, ASan, UBSan) in build-fuzz/ and runs each for SECONDS.
#   fuzz/run.sh SECONDS
# Each target starts from a copy of its committed corpus in a scratch folder, so the committed
# corpus never grows. Exits non-zero when a target crashes or a sanitizer reports; the input
# that did it is kept in build-fuzz/artifacts/<target>/.
set -euo pipefail
if [ $# -ne 1 ] || ! [[ $1 =~ ^[1-9][0-9]*$ ]]; then
    echo "usage: fuzz/run.sh SECONDS" >&2
    exit 2
fi
seconds=$1
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
# shellcheck source=../deps.sh
. "$root/deps.sh"
quillock_need clang-14 libclang-rt-14-dev cmake make libssl-dev qt6-base-dev

build="$root/build-fuzz"
CC=clang-14 CXX=clang++-14 cmake -S "$here" -B "$build" >/dev/null
cmake --build "$build" -j2 >&2

# The targets write and replace small files all the time; on a disk the fsync of every replaced
# file slows them down many times over, so they work in memory where they can.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
    scratch="$(mktemp -d -p /dev/shm)"
else
    scratch="$(mktemp -d)"
fi
trap 'rm -rf "$scratch"' EXIT

# Longest input per target. Key files get room for lines past the reader's 4096-byte buffer.
declare -A max_lens=([key_file]=8192 [dispatch]=1024 [settings]=13000)
# The commands print to standard error: -close_fd_mask=2 mutes that, while libFuzzer and the
# sanitizers keep reporting on a copy of it. The other targets print only their own findings.
declare -A extra_flags=([key_file]="" [dispatch]="-close_fd_mask=2" [settings]="")
failed=0
for target in key_file dispatch settings; do
    max_len=${max_lens[$target]}
    work="$scratch/$target"
    artifacts="$build/artifacts/$target"
    mkdir -p "$work/corpus" "$work/tmp" "$artifacts"
    cp "$here/corpus/$target/"* "$work/corpus/"
    # shellcheck disable=SC2086  # extra_flags holds zero or more words
    if (cd "$work" && TMPDIR="$work/tmp" "$build/${target}_fuzzer" \
        -max_total_time="$seconds" -max_len="$max_len" -timeout=10 ${extra_flags[$target]} \
        -artifact_prefix="$artifacts/" "$work/corpus") >"$work/log" 2>&1; then
        runs=$(sed -n 's/^Done \([0-9]*\) runs.*/\1/p' "$work/log")
        cov=$(grep -oE 'DONE +cov: [0-9]+' "$work/log" | grep -oE '[0-9]+$' || true)
        echo "fuzz $target: ok, ${runs:-?} runs in ${seconds} s, ${cov:-?} edges covered"
    else
        failed=1
        echo "fuzz $target: FAILED; the log ends:" >&2
        grep -vE '^"|dictionary' "$work/log" | tail -n 40 >&2
        echo "inputs kept in $artifacts; reproduce with $build/${target}_fuzzer FILE" >&2
    fi
done
exit $failed
