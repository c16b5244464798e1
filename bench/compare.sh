#!/usr/bin/env bash
# Times quillock against `openssl enc` on the same input, key and IV, side by side.
#
#   bench/compare.sh [SIZE_MIB] [options]          SIZE_MIB defaults to 1024
#
# Options:
#   --all            all six ciphers (default: aes_256_cbc, bf_cbc, rc4); at 1024 MiB this takes
#                    about half an hour, the old ciphers being slow: try `--all 256`
#   --only LIST      only these ciphers, comma-separated (e.g. aes_256_cbc,rc4)
#   --runs N         timed runs of each tool per cipher and direction (default 5), after a warm-up
#   --shm            work in /dev/shm (tmpfs) instead of on disk
#   --tmpdir DIR     work in DIR (default: $TMPDIR, else build-bench/ beside the sources,
#                    which is on the same disk as the repository)
#   --4g | --no-4g   measure quillock's peak memory on a 4 GiB input too (default: when the
#                    folder is on a disk with room for it; never by default on tmpfs)
#   --chart [PNG]    draw the bar chart from the results (bench/chart.sh; default docs/perf_chart.png)
#
# Builds Release into build-bench/, writes a random input file, then for each cipher runs one
# untimed warm-up encryption with each tool (which also warms the page cache and makes the
# cipher text for the decrypt runs) and N timed runs per direction, the two tools taking turns
# and the first place alternating. Every output file is removed (and the removal synced) before
# each run of either tool, so both write a new file: quillock fsyncs only when it replaces an
# existing file. Both tools' outputs are compared byte for byte after the warm-up and after the
# last timed run.
#
# Prints a Markdown table and writes it, with a tab-separated file for bench/chart.sh, to
# build-bench/results/ (latest.md, latest.tsv, and a dated copy of each).
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
build="$here/build-bench"

usage() { sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; }

size_mib=1024
all=0
only=""
runs=5
work_parent="${TMPDIR:-$build}"
want_4g=auto
chart=""
while [ $# -gt 0 ]; do
    case "$1" in
        --all) all=1 ;;
        --only) only="${2:?--only needs cipher names}"; shift ;;
        --runs) runs="${2:?--runs needs a number}"; shift ;;
        --shm) work_parent=/dev/shm ;;
        --tmpdir) work_parent="${2:?--tmpdir needs a folder}"; shift ;;
        --4g) want_4g=yes ;;
        --no-4g) want_4g=no ;;
        --chart)
            chart="$here/docs/perf_chart.png"
            if [ $# -gt 1 ] && [ "${2#--}" = "$2" ] && ! [[ "$2" =~ ^[0-9]+$ ]]; then
                chart="$2"; shift
            fi ;;
        -h|--help) usage; exit 0 ;;
        *)
            if [[ "$1" =~ ^[0-9]+$ ]] && [ "$1" -gt 0 ]; then
                size_mib="$1"
            else
                echo "compare.sh: unknown argument: $1" >&2; usage >&2; exit 2
            fi ;;
    esac
    shift
done
[[ "$runs" =~ ^[0-9]+$ ]] && [ "$runs" -ge 1 ] || { echo "compare.sh: --runs needs a number >= 1" >&2; exit 2; }

# ---------------------------------------------------------------- tools and build
. "$here/deps.sh"
quillock_need g++ cmake make pkgconf libssl-dev openssl time libbenchmark-dev
[ -z "$chart" ] || quillock_need gnuplot-nox

echo "Building Release into build-bench/ ..." >&2
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUILLOCK_BUILD_GUI=OFF \
    -DQUILLOCK_BUILD_TESTS=OFF -DQUILLOCK_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j2 --target quillock engine_bench >/dev/null
quillock="$build/bin/quillock"
gnu_time=/usr/bin/time

# ---------------------------------------------------------------- cipher table
# cipher name | makecustomkey identifier | key text | IV text | openssl enc name | key bytes |
# IV bytes for openssl (0: no -iv) | legacy provider needed
cipher_row() {
    case "$1" in
        aes_256_cbc) echo "aes|quillock-benchmark-key--32-bytes|quillock-bench16|aes-256-cbc|32|16|0" ;;
        bf_cbc)      echo "blowfish|bench-key-16byte|bench-iv|bf-cbc|16|8|1" ;;
        cast5_cbc)   echo "cast5|bench-key-16byte|bench-iv|cast5-cbc|16|8|1" ;;
        des_cbc)     echo "des|benchk7|bench-iv|des-cbc|8|8|1" ;;
        rc2_cbc)     echo "rc2|bench-key-16byte|bench-iv|rc2-cbc|16|8|1" ;;
        rc4)         echo "rc4|bench-key-16byte|bench-iv|rc4|16|0|1" ;;
    esac
}
if [ -n "$only" ]; then
    IFS=',' read -r -a ciphers <<<"$only"
    for cipher in "${ciphers[@]}"; do
        [ -n "$(cipher_row "$cipher")" ] || { echo "compare.sh: unknown cipher: $cipher" >&2; exit 2; }
    done
elif [ "$all" = 1 ]; then
    ciphers=(aes_256_cbc bf_cbc cast5_cbc des_cbc rc2_cbc rc4)
else
    ciphers=(aes_256_cbc bf_cbc rc4)
fi

# The text's bytes in hex, zero-filled to `length` bytes (what quillock does with key and IV text).
hex_of() {
    local text="$1" length="$2" hex
    hex="$(printf '%s' "$text" | od -An -v -tx1 | tr -d ' \n')"
    while [ "${#hex}" -lt $((length * 2)) ]; do hex+="00"; done
    printf '%s' "${hex:0:$((length * 2))}"
}

target_for() {  # cipher direction -> the issue's ratio target
    if [ "$1" = aes_256_cbc ]; then
        [ "$2" = encrypt ] && echo 0.80 || echo 0.70
    else
        echo 1.03
    fi
}

# ---------------------------------------------------------------- work folder
size_bytes=$((size_mib * 1024 * 1024))
mkdir -p "$work_parent"
work="$(mktemp -d "$work_parent/quillock-bench.XXXXXX")"
cleanup() { rm -rf "$work"; }
trap cleanup EXIT
trap 'exit 130' INT TERM

avail_bytes() { echo $(( $(df -Pk "$work" | awk 'NR == 2 { print $4 }') * 1024 )); }
fs_type="$(df -PT "$work" | awk 'NR == 2 { print $2 }')"
fs_source="$(df -PT "$work" | awk 'NR == 2 { print $1 }')"
# Input, cipher text and two outputs, plus room to spare.
need=$((size_bytes * 4 + 512 * 1024 * 1024))
if [ "$(avail_bytes)" -lt "$need" ]; then
    echo "compare.sh: $work has $(($(avail_bytes) / 1048576)) MiB free, needs $((need / 1048576)) MiB" >&2
    exit 1
fi

# ---------------------------------------------------------------- machine and load
cpu_model="$(lscpu 2>/dev/null | sed -n 's/^Model name: *//p' | head -n 1)"
cores="$(nproc)"
mem_gib="$(awk '/^MemTotal/ { printf "%.0f", $2 / 1048576 }' /proc/meminfo)"
load_start="$(cut -d ' ' -f 1-3 /proc/loadavg)"
machine="$cores cores ${cpu_model:-unknown CPU}, ${mem_gib} GiB RAM, $(uname -sr), $(openssl version | cut -d ' ' -f 1-2); work folder on $fs_type ($fs_source)"
echo "Machine: $machine" >&2
echo "Load average at start: $load_start" >&2

# ---------------------------------------------------------------- input
echo "Writing ${size_mib} MiB of random input into $work ..." >&2
head -c "$size_bytes" /dev/urandom >"$work/input"
sync

# ---------------------------------------------------------------- one timed run
# run_tool OUTPUT RESULT_FILE COMMAND... : removes OUTPUT and syncs, then runs the command and
# appends "wall_seconds peak_rss_kib user_seconds system_seconds" to RESULT_FILE.
load_samples=()
run_tool() {
    local output="$1" result="$2"
    shift 2
    rm -f "$output"
    sync
    load_samples+=("$(cut -d ' ' -f 1 /proc/loadavg)")
    local start end
    start="$(date +%s%N)"
    if ! "$gnu_time" -f '%M %U %S' -o "$work/time.out" "$@" >"$work/tool.out" 2>&1; then
        echo "compare.sh: failed: $*" >&2
        cat "$work/tool.out" >&2
        exit 1
    fi
    end="$(date +%s%N)"
    local rss user sys
    read -r rss user sys <"$work/time.out"
    echo "$(awk -v ns=$((end - start)) 'BEGIN { printf "%.3f", ns / 1e9 }') $rss $user $sys" >>"$result"
}

median() {  # median of the numbers on standard input
    sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
max_of() { sort -g | tail -n 1; }

same_bytes() {  # cmp two files, or stop
    if ! cmp -s "$1" "$2"; then
        echo "compare.sh: $1 and $2 differ" >&2
        exit 1
    fi
}

# openssl speed's cipher-only rate (bytes per second of CPU time, 16 KiB buffers).
speed_rate() {  # openssl-name legacy(0|1) direction
    local providers=() decrypt=()
    [ "$2" = 1 ] && providers=(-provider legacy -provider default)
    [ "$3" = decrypt ] && decrypt=(-decrypt)
    openssl speed "${providers[@]}" -mr -seconds 2 -bytes 16384 "${decrypt[@]}" -evp "$1" 2>/dev/null |
        awk -F: '/^\+F:/ { print $4 }' | tail -n 1
}

# ---------------------------------------------------------------- the runs
results="$build/results"
mkdir -p "$results"
stamp="$(date +%Y%m%d-%H%M%S)"
tsv="$results/compare-$stamp.tsv"
md="$results/compare-$stamp.md"
printf 'cipher\tdirection\tquillock_s\topenssl_s\tquillock_mbs\topenssl_mbs\tratio\ttarget\tquillock_rss_kib\topenssl_rss_kib\tspeed_s\tquillock_cpu_s\topenssl_cpu_s\tquillock_runs\topenssl_runs\n' >"$tsv"

key_file="$work/bench.key"
for cipher in "${ciphers[@]}"; do
    IFS='|' read -r ident key_text iv_text ossl_name key_len iv_len legacy <<<"$(cipher_row "$cipher")"
    "$quillock" makecustomkey "$ident" "$key_text" "$iv_text" "$key_file" >/dev/null
    ossl=(openssl enc "-$ossl_name" -K "$(hex_of "$key_text" "$key_len")")
    [ "$iv_len" -gt 0 ] && ossl+=(-iv "$(hex_of "$iv_text" "$iv_len")")
    [ "$legacy" = 1 ] && ossl+=(-provider legacy -provider default)

    q_enc=(encrypt "$work/input" "$work/out.q" "$key_file")
    o_enc=(-in "$work/input" -out "$work/out.o")
    q_dec=(decrypt "$work/cipher" "$work/out.q" "$key_file")
    o_dec=(-d -in "$work/cipher" -out "$work/out.o")

    # The warm-up encrypts with both tools: it reads the input into the page cache, and its
    # output, checked equal, is the input of the decrypt runs (in the page cache too).
    echo "[$cipher] warm-up and check ..." >&2
    : >"$work/warm"
    run_tool "$work/out.q" "$work/warm" "$quillock" "${q_enc[@]}"
    run_tool "$work/out.o" "$work/warm" "${ossl[@]}" "${o_enc[@]}"
    same_bytes "$work/out.q" "$work/out.o"
    rm -f "$work/out.o"
    mv "$work/out.q" "$work/cipher"

    for direction in encrypt decrypt; do
        : >"$work/q.$direction"
        : >"$work/o.$direction"
    done
    for ((run = 1; run <= runs; run++)); do
        echo "[$cipher] run $run of $runs" >&2
        for direction in encrypt decrypt; do
            if [ "$direction" = encrypt ]; then q_args=("${q_enc[@]}"); o_args=("${o_enc[@]}")
            else q_args=("${q_dec[@]}"); o_args=("${o_dec[@]}"); fi
            if ((run % 2)); then
                run_tool "$work/out.q" "$work/q.$direction" "$quillock" "${q_args[@]}"
                run_tool "$work/out.o" "$work/o.$direction" "${ossl[@]}" "${o_args[@]}"
            else
                run_tool "$work/out.o" "$work/o.$direction" "${ossl[@]}" "${o_args[@]}"
                run_tool "$work/out.q" "$work/q.$direction" "$quillock" "${q_args[@]}"
            fi
            # The last run's outputs are checked too.
            if [ "$run" = "$runs" ]; then
                if [ "$direction" = encrypt ]; then
                    same_bytes "$work/out.q" "$work/cipher"
                    same_bytes "$work/out.o" "$work/cipher"
                else
                    same_bytes "$work/out.q" "$work/input"
                    same_bytes "$work/out.o" "$work/input"
                fi
            fi
        done
    done
    rm -f "$work/out.q" "$work/out.o"

    for direction in encrypt decrypt; do
        rate="$(speed_rate "$ossl_name" "$legacy" "$direction")"
        q_s="$(awk '{ print $1 }' "$work/q.$direction" | median)"
        o_s="$(awk '{ print $1 }' "$work/o.$direction" | median)"
        q_rss="$(awk '{ print $2 }' "$work/q.$direction" | max_of)"
        o_rss="$(awk '{ print $2 }' "$work/o.$direction" | max_of)"
        q_cpu="$(awk '{ print $3 + $4 }' "$work/q.$direction" | median)"
        o_cpu="$(awk '{ print $3 + $4 }' "$work/o.$direction" | median)"
        q_runs="$(awk '{ print $1 }' "$work/q.$direction" | paste -sd, -)"
        o_runs="$(awk '{ print $1 }' "$work/o.$direction" | paste -sd, -)"
        awk -v c="$cipher" -v d="$direction" -v q="$q_s" -v o="$o_s" -v n="$size_bytes" \
            -v t="$(target_for "$cipher" "$direction")" -v qr="$q_rss" -v orss="$o_rss" \
            -v rate="${rate:-0}" -v qc="$q_cpu" -v oc="$o_cpu" -v qx="$q_runs" -v ox="$o_runs" \
            'BEGIN { printf "%s\t%s\t%.3f\t%.3f\t%.0f\t%.0f\t%.3f\t%s\t%d\t%d\t%.3f\t%.2f\t%.2f\t%s\t%s\n",
                     c, d, q, o, n / q / 1e6, n / o / 1e6, q / o, t, qr, orss,
                     (rate > 0 ? n / rate : 0), qc, oc, qx, ox }' >>"$tsv"
    done
done
load_end="$(cut -d ' ' -f 1-3 /proc/loadavg)"
load_mean="$(printf '%s\n' "${load_samples[@]}" | awk '{ s += $1 } END { printf "%.2f", s / NR }')"

# ---------------------------------------------------------------- peak memory at 4 GiB
rss_line=""
if [ "$want_4g" = auto ]; then
    want_4g=no
    four=$((4 * 1024 * 1024 * 1024))
    if [ "$fs_type" != tmpfs ] && [ "$(avail_bytes)" -gt $((2 * four + 2 * 1024 * 1024 * 1024)) ]; then
        want_4g=yes
    fi
fi
aes_rss="$(awk -F'\t' '$1 == "aes_256_cbc" && $2 == "encrypt" { print $9 }' "$tsv")"
if [ "$want_4g" = yes ]; then
    echo "Peak memory of quillock encrypt (aes_256_cbc) on a 4 GiB input ..." >&2
    rm -f "$work/cipher"
    for ((part = 0; part * size_mib < 4096; part++)); do cat "$work/input"; done 2>/dev/null |
        head -c $((4 * 1024 * 1024 * 1024)) >"$work/input4g" || true
    IFS='|' read -r ident key_text iv_text _ <<<"$(cipher_row aes_256_cbc)"
    "$quillock" makecustomkey "$ident" "$key_text" "$iv_text" "$key_file" >/dev/null
    : >"$work/rss4g"
    run_tool "$work/out4g" "$work/rss4g" "$quillock" encrypt "$work/input4g" "$work/out4g" "$key_file"
    read -r wall4 rss4 _ <"$work/rss4g"
    rm -f "$work/input4g" "$work/out4g"
    if [ -n "$aes_rss" ]; then
        rss_line="$(awk -v a="$aes_rss" -v b="$rss4" -v m="$size_mib" -v w="$wall4" 'BEGIN {
            d = b - a; if (d < 0) d = -d
            printf "Peak RSS of quillock encrypt (aes_256_cbc): %.1f MiB at %d MiB, %.1f MiB at 4096 MiB (%.1f s); difference %d KiB: %s; target <= 16 MiB: %s",
                   a / 1024, m, b / 1024, w, b - a, d <= 1024 ? "the same (within 1 MiB)" : "NOT the same",
                   (a <= 16384 && b <= 16384) ? "met" : "NOT met" }')"
    else
        rss_line="$(awk -v b="$rss4" -v w="$wall4" 'BEGIN { printf "Peak RSS of quillock encrypt (aes_256_cbc) at 4096 MiB: %.1f MiB (%.1f s)", b / 1024, w }')"
    fi
elif [ -n "$aes_rss" ]; then
    rss_line="$(awk -v a="$aes_rss" -v m="$size_mib" 'BEGIN { printf "Peak RSS of quillock encrypt (aes_256_cbc): %.1f MiB at %d MiB (4 GiB run skipped: --4g to force it)", a / 1024, m }')"
fi

# ---------------------------------------------------------------- the table
{
    echo "quillock vs \`openssl enc\`, ${size_mib} MiB random input, median of $runs alternating runs after a warm-up"
    echo
    echo "Machine: $machine."
    echo "Load average (1, 5, 15 min): $load_start at start, $load_end at the end; mean 1-min load before the timed runs: $load_mean."
    echo
    echo "| cipher | direction | quillock s | openssl enc s | quillock MB/s | openssl enc MB/s | quillock / openssl | target | peak RSS quillock | peak RSS openssl | cipher-only s (openssl speed) | quillock / cipher-only |"
    echo "|---|---|---:|---:|---:|---:|---:|---|---:|---:|---:|---:|"
    awk -F'\t' 'NR > 1 {
        met = ($7 <= $8) ? "met" : "missed"
        printf "| %s | %s | %.2f | %.2f | %.0f | %.0f | **%.2f** | <= %.2f: %s | %.1f MiB | %.1f MiB | %.2f | %.2f |\n",
               $1, $2, $3, $4, $5, $6, $7, $8, met, $9 / 1024, $10 / 1024, $11, ($11 > 0 ? $3 / $11 : 0)
    }' "$tsv"
    echo
    echo "MB = 10^6 bytes. Wall seconds include starting the program. Peak RSS is the largest of the timed runs (/usr/bin/time %M)."
    echo "Cipher-only: \`openssl speed -evp\` with 16 KiB buffers (CPU time), converted to seconds for ${size_mib} MiB."
    awk -F'\t' 'NR > 1 && $1 == "aes_256_cbc" && $2 == "encrypt" && $11 > 0 {
        r = $3 / $11
        printf "Stretch target, aes_256_cbc encrypt <= 1.25 x cipher-only: %.2f x, %s.\n", r, r <= 1.25 ? "met" : "missed"
    }' "$tsv"
    echo "CPU seconds (user + system, median): $(awk -F'\t' 'NR > 1 { printf "%s%s %s %.2f/%.2f", sep, $1, $2, $12, $13; sep = "; " }' "$tsv") (quillock/openssl)."
    [ -z "$rss_line" ] || echo "$rss_line."
    echo "Both tools produced identical bytes for every cipher and direction (checked with cmp after the warm-up and the last timed run)."
} >"$md"

cp "$tsv" "$results/latest.tsv"
cp "$md" "$results/latest.md"
echo
cat "$md"
echo
echo "Results: $md, $tsv (latest.md and latest.tsv beside them)" >&2

if [ -n "$chart" ]; then
    "$here/bench/chart.sh" "$tsv" "$chart"
fi
