#!/usr/bin/env bash
# Times sealed encryption and decryption (aesgcm and chacha20) side by side with a `dd bs=1M` copy
# of the same bytes and with age (an X25519 recipient: `age -r` / `age -d -i`), on tmpfs, on two
# cores and on one (taskset); a 16-byte file's run against `openssl enc`'s; and quillock's peak
# memory. Prints one Markdown table, with the 1-minute load average before each group.
#
#   bench/sealed.sh [SIZE_MIB] [BUILD_DIR]     SIZE_MIB defaults to 256, BUILD_DIR to build
#
# The column "/ dd" is the row's median over the copy's on the same cores; "/ age" over age's
# in the same direction on the same cores. Runs: hyperfine, 2 warm-ups and 10 timed runs each
# (100 for the 16-byte file, whose few milliseconds vary more), every program of a group in one
# call, outputs removed before each run.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
. "$here/deps.sh"
quillock_need age hyperfine openssl

size_mib=${1:-256}
build=${2:-$here/build}
quillock="$build/bin/quillock"
[ -x "$quillock" ] || { echo "No $quillock: build first." >&2; exit 1; }
work=$(mktemp -d /dev/shm/quillock-sealed-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"

head -c $((size_mib << 20)) /dev/urandom >plain
head -c 16 /dev/urandom >small
"$quillock" makekey aesgcm aesgcm.key
"$quillock" makekey chacha20 chacha20.key
age-keygen -o age.key 2>/dev/null
recipient=$(age-keygen -y age.key)
for alg in aesgcm chacha20; do
    "$quillock" encrypt plain "$alg.sealed" "$alg.key"
    "$quillock" decrypt "$alg.sealed" back "$alg.key"
    cmp -s plain back || { echo "$alg: decryption differs" >&2; exit 1; }
done
age -r "$recipient" -o plain.age plain
"$quillock" encrypt small small.sealed aesgcm.key
key=$(od -An -tx1 -N32 /dev/urandom | tr -d ' \n')
iv=$(od -An -tx1 -N16 /dev/urandom | tr -d ' \n')

# Median seconds of each command of one hyperfine call ($runs timed runs each): "name seconds"
# lines.
runs=10
medians() {
    local json=$work/times.json
    hyperfine -N --warmup 2 --runs "$runs" --prepare 'rm -f out' --export-json "$json" "$@" >/dev/null 2>&1
    python3 - "$json" <<'EOF'
import json, sys
for r in json.load(open(sys.argv[1]))["results"]:
    print(r["command"].replace(" ", "_"), r["median"])
EOF
}

declare -A t
# One group: every program on `cpus` (taskset -c).
group() {
    local label=$1 cpus=$2 line
    local ts="taskset -c $cpus"
    echo "<!-- $label: load $(cut -d ' ' -f 1 /proc/loadavg) -->"
    while read -r name seconds; do
        t["$label $name"]=$seconds
    done < <(medians -n dd "$ts dd if=plain of=out bs=1M status=none" \
        -n age-enc "$ts age -r $recipient -o out plain" \
        -n age-dec "$ts age -d -i age.key -o out plain.age" \
        -n aesgcm-enc "$ts $quillock encrypt plain out aesgcm.key" \
        -n aesgcm-dec "$ts $quillock decrypt aesgcm.sealed out aesgcm.key" \
        -n chacha20-enc "$ts $quillock encrypt plain out chacha20.key" \
        -n chacha20-dec "$ts $quillock decrypt chacha20.sealed out chacha20.key")
}

ratio() { python3 -c "print(f'{$1 / $2:.2f}')"; }

group "2 cores" 0,1
group "1 core" 0
echo "| cores | row | median (s) | / dd | / age |"
echo "|---|---|---|---|---|"
for label in "2 cores" "1 core"; do
    dd=${t["$label dd"]}
    printf '| %s | dd bs=1M copy | %.3f | 1.00 | |\n' "$label" "$dd"
    for dir in enc dec; do
        age=${t["$label age-$dir"]}
        printf '| %s | age %s | %.3f | %s | 1.00 |\n' "$label" "$dir" "$age" "$(ratio "$age" "$dd")"
        for alg in aesgcm chacha20; do
            q=${t["$label $alg-$dir"]}
            printf '| %s | quillock %s %s | %.3f | %s | %s |\n' "$label" "$alg" "$dir" "$q" \
                "$(ratio "$q" "$dd")" "$(ratio "$q" "$age")"
        done
    done
done

echo "<!-- start-up: load $(cut -d ' ' -f 1 /proc/loadavg) -->"
runs=100
while read -r name seconds; do t["small $name"]=$seconds; done < <(medians \
    -n openssl "openssl enc -d -aes-256-cbc -K $key -iv $iv -nopad -in small -out out" \
    -n aesgcm-dec "$quillock decrypt small.sealed out aesgcm.key" \
    -n aesgcm-enc "$quillock encrypt small out aesgcm.key")
o=${t["small openssl"]}
for name in aesgcm-enc aesgcm-dec; do
    printf '| all | 16-byte file, quillock %s vs openssl enc | %.4f | | %s (openssl) |\n' \
        "$name" "${t["small $name"]}" "$(ratio "${t["small $name"]}" "$o")"
done

for run in "encrypt plain out aesgcm.key" "decrypt aesgcm.sealed out aesgcm.key" \
    "encrypt plain out chacha20.key" "decrypt chacha20.sealed out chacha20.key"; do
    # shellcheck disable=SC2086
    kib=$( { /usr/bin/time -f '%M' "$quillock" $run; } 2>&1 | tail -1)
    printf '| all | peak memory, quillock %s | %s KiB | | |\n' "${run%% *} ${run##* }" "$kib"
done
