#!/usr/bin/env bash
# Times quillock against `openssl enc` and against the limits of the machine, on the same input,
# key and IV, and prints one Markdown table with a row per cipher, direction and program.
#
#   bench/compare.sh [SIZE_MIB] [options]          SIZE_MIB defaults to 1024
#
# Options:
#   --all            all six ciphers (default: aes_256_cbc, bf_cbc, rc4); at 1024 MiB the old
#                    ciphers make this last about an hour: try `256 --all`
#   --only LIST      only these ciphers, comma-separated (e.g. aes_256_cbc,rc4)
#   --runs N         timed runs of each program per cipher and direction (default 6)
#   --rounds R       split the runs into R hyperfine calls, the order of the programs reversed
#                    from one call to the next (default 2: A B C D, then D C B A)
#   --shm            work in /dev/shm (tmpfs) instead of on disk
#   --tmpdir DIR     work in DIR (default: $TMPDIR, else build-bench/ beside the sources,
#                    which is on the same disk as the repository)
#   --both           on disk (as chosen by --tmpdir or the default) and then on /dev/shm, in one
#                    table
#   --busy           time every row a second time with one CPU-bound process beside it (a shell
#                    loop on one core), labelled "+busy" in the first column: how the figures
#                    hold on a machine that is not idle (no targets apply to these rows)
#   --4g | --no-4g   measure quillock's peak memory on a 4 GiB input too (default: when the disk
#                    folder has room for it; never on tmpfs)
#   --against PROG   side by side with another build of quillock (e.g. one of the release before,
#                    build-main/bin/quillock): PROG is timed as the row "other build" in the same
#                    alternating hyperfine calls as quillock, and only those two (and the cipher
#                    only figure) are timed; its outputs are checked like quillock's
#   --cpus LIST      run quillock (and the other build) under `taskset -c LIST`, e.g. 2,3: on a
#                    shared machine, the same two cores for both
#   --chart [PNG]    draw the bar chart from the results (bench/chart.sh; default
#                    docs/perf_chart.png); with --both, of the disk folder
#   --goals          only the project's AES goals, each a ratio of medians timed side by side
#                    in one run (--runs alternating rounds, default 5; SIZE_MIB defaults to 256):
#                      start-up   decrypting a 16-byte file against `openssl enc -d`, on tmpfs
#                      decrypt    AES-256 decryption into a new file against a `dd bs=512K`
#                                 copy of the same bytes, on tmpfs
#                      encrypt    AES-256 encryption against `openssl speed -evp aes-256-cbc
#                                 -bytes 524288`'s cipher-only time for those bytes, on tmpfs
#                      durable    1 GiB AES-256 encryption on disk against the same run with
#                                 every sync call made a no-op (build-bench/bin/no_sync.so),
#                                 and, for reference (no target), against a `dd bs=512K
#                                 conv=fsync` copy of the input: the disk's own limit
#                    with the 1-minute load average before each round
#
# The rows of each cipher and direction, all reading the same input file and writing a new file
# in the same folder:
#   quillock          the console program as it is run, on every core
#   quillock, 1 core  the same under `taskset -c 0`: how it scales with the cores it gets
#   openssl enc       `openssl enc -K -iv` with the same key and IV
#   copy (dd)         `dd bs=512K` of the same input into a new file: the copy limit
#   copy+fsync (dd)   the same with conv=fsync, on disk only: what making the bytes durable costs
#   cipher only       `openssl speed -evp CIPHER -bytes 524288 [-decrypt]`: the cipher on one
#                     core for the same number of bytes (CPU time, no files): the cipher limit
# The column "quillock / row" is quillock's median time over the row's: below 1 quillock is
# faster than that row. Targets are shown where the project has one.
#
# How it runs: builds Release into build-bench/ and writes a random input file. For each cipher,
# every program runs once untimed under GNU time (peak memory; the outputs of both tools must be
# byte-identical, and the encryption is the input of the decrypt runs), then hyperfine times them:
# one warm-up run per program and call, and before every run (warm-ups too) its output is
# removed and the folder's file system synced, so every run creates a new file (quillock fsyncs
# only when it replaces an existing file). After each program's runs, the output of its last run
# is compared with the expected bytes and removed. hyperfine runs all runs of one program before
# the next; the reversed order of the next call keeps slow drifts of the machine's load from
# favouring one program. Medians are taken over the runs of all calls.
#
# Prints the table and writes it, with a tab-separated file for bench/chart.sh and hyperfine's
# own JSON and Markdown exports, to build-bench/results/ (compare-STAMP.md, compare-STAMP.tsv,
# compare-STAMP/, and latest.md, latest.tsv).
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
build="$here/build-bench"

usage() { sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; }

size_mib=1024
all=0
only=""
runs=6
rounds=2
disk_parent="${TMPDIR:-$build}"
on_shm=0
both=0
busy=0
want_4g=auto
chart=""
goals=0
against=""
cpus=""
runs_given=0
size_given=0
while [ $# -gt 0 ]; do
    case "$1" in
        --all) all=1 ;;
        --only) only="${2:?--only needs cipher names}"; shift ;;
        --runs) runs="${2:?--runs needs a number}"; runs_given=1; shift ;;
        --rounds) rounds="${2:?--rounds needs a number}"; shift ;;
        --shm) on_shm=1 ;;
        --tmpdir) disk_parent="${2:?--tmpdir needs a folder}"; shift ;;
        --both) both=1 ;;
        --busy) busy=1 ;;
        --4g) want_4g=yes ;;
        --goals) goals=1 ;;
        --against) against="${2:?--against needs a program}"; shift ;;
        --cpus) cpus="${2:?--cpus needs a CPU list}"; shift ;;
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
                size_given=1
            else
                echo "compare.sh: unknown argument: $1" >&2; usage >&2; exit 2
            fi ;;
    esac
    shift
done
for n in "$runs" "$rounds"; do
    if ! [[ "$n" =~ ^[0-9]+$ ]] || [ "$n" -lt 1 ]; then
        echo "compare.sh: --runs and --rounds need a number >= 1" >&2; exit 2
    fi
done
[ "$rounds" -le "$runs" ] || rounds="$runs"
if [ -n "$against" ]; then
    [ -x "$against" ] || { echo "compare.sh: --against: $against is no program" >&2; exit 2; }
    against="$(cd "$(dirname "$against")" && pwd)/$(basename "$against")"
fi

if [ "$both" = 1 ]; then
    parents=("$disk_parent" /dev/shm)
elif [ "$on_shm" = 1 ]; then
    parents=(/dev/shm)
else
    parents=("$disk_parent")
fi

# ---------------------------------------------------------------- tools and build
. "$here/deps.sh"
quillock_need g++ cmake make pkgconf libssl-dev openssl time libbenchmark-dev hyperfine jq
[ -z "$chart" ] || quillock_need gnuplot-nox

echo "Building Release into build-bench/ ..." >&2
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUILLOCK_BUILD_GUI=OFF \
    -DQUILLOCK_BUILD_TESTS=OFF -DQUILLOCK_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j2 --target quillock engine_bench no_sync >/dev/null
quillock="$build/bin/quillock"
gnu_time=/usr/bin/time

if [ "$goals" = 1 ]; then
    [ "$runs_given" = 1 ] || runs=5
    [ "$size_given" = 1 ] || size_mib=256
    . "$here/bench/goals.sh"
    exit 0
fi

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

# The project's targets, as the largest allowed "quillock / row": cipher direction row fs-type.
target_for() {
    case "$3" in
        openssl-enc)
            case "$1:$2" in
                aes_256_cbc:encrypt) echo 0.80 ;;
                aes_256_cbc:decrypt) echo 0.70 ;;
                bf_cbc:decrypt | cast5_cbc:decrypt | des_cbc:decrypt | rc2_cbc:decrypt) echo 0.60 ;;
                *) echo 1.03 ;;
            esac ;;
        dd-copy) if [ "$1:$2:$4" = aes_256_cbc:decrypt:tmpfs ]; then echo 1.15; fi ;;
        cipher-only) if [ "$1:$2" = aes_256_cbc:encrypt ]; then echo 1.05; fi ;;
    esac
}

row_label() {
    case "$1" in
        quillock) echo "quillock" ;;
        quillock-1core) echo "quillock, 1 core" ;;
        openssl-enc) echo "openssl enc" ;;
        dd-copy) echo "copy (dd)" ;;
        dd-fsync) echo "copy+fsync (dd)" ;;
        cipher-only) echo "cipher only" ;;
    esac
}

# Single-quotes each argument for hyperfine's own word splitting (it runs them without a shell).
quote_words() {
    local out="" word
    for word in "$@"; do out+=" '${word//\'/\'\\\'\'}'"; done
    printf '%s' "${out# }"
}

median() {  # median of the numbers on standard input
    sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# openssl speed's cipher-only rate (bytes per second of CPU time, 512 KiB buffers).
speed_rate() {  # openssl-name legacy(0|1) direction
    local providers=() decrypt=()
    [ "$2" = 1 ] && providers=(-provider legacy -provider default)
    [ "$3" = decrypt ] && decrypt=(-decrypt)
    openssl speed "${providers[@]}" -mr -seconds 2 -bytes 524288 "${decrypt[@]}" -evp "$1" 2>/dev/null |
        awk -F: '/^\+F:/ { print $4 }' | tail -n 1
}

# ---------------------------------------------------------------- machine
cpu_model="$(lscpu 2>/dev/null | sed -n 's/^Model name: *//p' | head -n 1)"
cores="$(nproc)"
mem_gib="$(awk '/^MemTotal/ { printf "%.0f", $2 / 1048576 }' /proc/meminfo)"
load_start="$(cut -d ' ' -f 1-3 /proc/loadavg)"
machine="$cores cores ${cpu_model:-unknown CPU}, ${mem_gib} GiB RAM, $(uname -sr), $(openssl version | cut -d ' ' -f 1-2), $(hyperfine --version)"
echo "Machine: $machine" >&2
echo "Load average at start: $load_start" >&2

results="$build/results"
stamp="$(date +%Y%m%d-%H%M%S)"
raw="$results/compare-$stamp"
mkdir -p "$raw"
tsv="$results/compare-$stamp.tsv"
md="$results/compare-$stamp.md"
printf 'on\tcipher\tdirection\trun\tmedian_s\tmin_s\tmax_s\truns\tmbs\tcpu_s\trss_kib\tquillock_over_row\ttarget\ttimes\n' >"$tsv"

size_bytes=$((size_mib * 1024 * 1024))
work=""
busy_pid=""
cleanup() {
    [ -z "$busy_pid" ] || kill "$busy_pid" 2>/dev/null || true
    [ -z "$work" ] || rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

avail_bytes() { echo $(( $(df -Pk "$1" | awk 'NR == 2 { print $4 }') * 1024 )); }

# once OUTPUT COMMAND... : one untimed run under GNU time into a new OUTPUT; sets `result` to
# "wall_seconds peak_rss_kib".
result=""
# The rows of the "+busy" pass run beside this: one core kept busy, nothing read or written.
start_busy() {
    sh -c 'while :; do :; done' &
    busy_pid=$!
}
stop_busy() {
    [ -z "$busy_pid" ] && return 0
    kill "$busy_pid" 2>/dev/null || true
    wait "$busy_pid" 2>/dev/null || true
    busy_pid=""
}

once() {
    local output="$1"
    shift
    rm -f "$output"
    if ! "$gnu_time" -f '%e %M' -o "$work/time.out" "$@" >"$work/tool.out" 2>&1; then
        echo "compare.sh: failed: $*" >&2
        cat "$work/tool.out" >&2
        exit 1
    fi
    result="$(cat "$work/time.out")"
}

same_bytes() {  # cmp two files, or stop
    if ! cmp -s "$1" "$2"; then
        echo "compare.sh: $1 and $2 differ" >&2
        exit 1
    fi
}

load_samples=()
folders=()
declare -A rates=()
rss_line=""
for parent in "${parents[@]}"; do
    # ------------------------------------------------------------ work folder
    mkdir -p "$parent"
    work="$(mktemp -d "$parent/quillock-bench.XXXXXX")"
    fs_type="$(df -PT "$work" | awk 'NR == 2 { print $2 }')"
    fs_source="$(df -PT "$work" | awk 'NR == 2 { print $1 }')"
    on="disk"
    [ "$fs_type" = tmpfs ] && on="tmpfs"
    folders+=("$on: $work ($fs_type, $fs_source)")
    # Input, cipher text and one output at a time (each is checked and removed after its
    # program's runs), plus room to spare.
    need=$((size_bytes * 3 + 512 * 1024 * 1024))
    if [ "$(avail_bytes "$work")" -lt "$need" ]; then
        echo "compare.sh: $work has $(($(avail_bytes "$work") / 1048576)) MiB free, needs $((need / 1048576)) MiB" >&2
        exit 1
    fi
    echo "Work folder: $work ($fs_type on $fs_source)" >&2

    # Before every run: remove the outputs so the program creates a new file, and write back
    # what the file system still holds. After a program's runs: its last output must hold the
    # expected bytes (a copy: the source's); then it goes.
    cat >"$work/prepare" <<'EOF'
#!/bin/sh
cd "$(dirname "$0")" || exit 1
rm -f out.q out.a out.q1 out.o out.dd out.ddf
sync -f .
EOF
    cat >"$work/check" <<'EOF'
#!/bin/sh
# check EXPECTED SOURCE
cd "$(dirname "$0")" || exit 1
found=0
for out in out.q out.a out.q1 out.o out.dd out.ddf; do
    [ -e "$out" ] || continue
    found=1
    case "$out" in out.dd*) want="$2" ;; *) want="$1" ;; esac
    if ! cmp -s "$out" "$want"; then
        echo "$out differs from $want" >>check.log
        exit 1
    fi
    rm -f "$out"
done
[ "$found" = 1 ] || { echo "no output after the runs" >>check.log; exit 1; }
EOF
    chmod +x "$work/prepare" "$work/check"

    echo "Writing ${size_mib} MiB of random input ..." >&2
    head -c "$size_bytes" /dev/urandom >"$work/input"
    sync -f "$work"

    key_file="$work/bench.key"
    plan=("${ciphers[@]/%/:idle}")
    [ "$busy" = 0 ] || plan+=("${ciphers[@]/%/:busy}")
    for job in "${plan[@]}"; do
        cipher="${job%:*}" load="${job#*:}" label="$on"
        if [ "$load" = busy ]; then
            label="$on+busy"
            [ -n "$busy_pid" ] || start_busy
        fi
        IFS='|' read -r ident key_text iv_text ossl_name key_len iv_len legacy <<<"$(cipher_row "$cipher")"
        "$quillock" makecustomkey "$ident" "$key_text" "$iv_text" "$key_file" >/dev/null
        ossl=(openssl enc "-$ossl_name" -K "$(hex_of "$key_text" "$key_len")")
        [ "$iv_len" -gt 0 ] && ossl+=(-iv "$(hex_of "$iv_text" "$iv_len")")
        [ "$legacy" = 1 ] && ossl+=(-provider legacy -provider default)

        for direction in encrypt decrypt; do
            if [ "$direction" = encrypt ]; then
                src="$work/input" expected="$work/cipher" o_flag=()
            else
                src="$work/cipher" expected="$work/input" o_flag=(-d)
            fi
            names=(quillock quillock-1core openssl-enc dd-copy)
            [ "$on" = tmpfs ] || names+=(dd-fsync)
            [ -z "$against" ] || names=(quillock other)
            pin=()
            [ -z "$cpus" ] || pin=(taskset -c "$cpus")
            declare -A command=(
                [quillock]="$(quote_words "${pin[@]}" "$quillock" "$direction" "$src" "$work/out.q" "$key_file")"
                [other]="$(quote_words "${pin[@]}" "${against:-none}" "$direction" "$src" "$work/out.a" "$key_file")"
                [quillock-1core]="$(quote_words taskset -c 0 "$quillock" "$direction" "$src" "$work/out.q1" "$key_file")"
                [openssl-enc]="$(quote_words "${ossl[@]}" "${o_flag[@]}" -in "$src" -out "$work/out.o")"
                [dd-copy]="$(quote_words dd "if=$src" "of=$work/out.dd" bs=512K status=none)"
                [dd-fsync]="$(quote_words dd "if=$src" "of=$work/out.ddf" bs=512K conv=fsync status=none)"
            )

            # One untimed run of each under GNU time: peak memory, and the bytes. The first
            # encryption is the cipher text the decrypt runs read.
            echo "[$label $cipher $direction] checking bytes, peak memory ..." >&2
            declare -A rss=()
            once "$work/out.q" "${pin[@]}" "$quillock" "$direction" "$src" "$work/out.q" "$key_file"
            rss[quillock]="${result#* }"
            [ "$direction" = decrypt ] || mv "$work/out.q" "$expected"
            if [ -n "$against" ]; then
                once "$work/out.a" "${pin[@]}" "$against" "$direction" "$src" "$work/out.a" "$key_file"
                rss[other]="${result#* }"
                for out in out.q out.a; do
                    [ -e "$work/$out" ] && same_bytes "$work/$out" "$expected"
                done
            else
                once "$work/out.q1" taskset -c 0 "$quillock" "$direction" "$src" "$work/out.q1" "$key_file"
                rss[quillock-1core]="${result#* }"
                once "$work/out.o" "${ossl[@]}" "${o_flag[@]}" -in "$src" -out "$work/out.o"
                rss[openssl-enc]="${result#* }"
                once "$work/out.dd" dd "if=$src" "of=$work/out.dd" bs=512K status=none
                rss[dd-copy]="${result#* }"
                for out in out.q out.q1 out.o; do
                    [ -e "$work/$out" ] && same_bytes "$work/$out" "$expected"
                done
                same_bytes "$work/out.dd" "$src"
            fi
            "$work/prepare"

            # The timed runs, in rounds of alternating order.
            files=()
            for ((round = 1; round <= rounds; round++)); do
                n=$((runs / rounds + (round <= runs % rounds ? 1 : 0)))
                order=("${names[@]}")
                if ((round % 2 == 0)); then
                    order=()
                    for ((i = ${#names[@]} - 1; i >= 0; i--)); do order+=("${names[i]}"); done
                fi
                args=()
                for name in "${order[@]}"; do args+=(-n "$name" "${command[$name]}"); done
                base="$raw/$label-$cipher-$direction-$round"
                load_samples+=("$(cut -d ' ' -f 1 /proc/loadavg)")
                echo "[$label $cipher $direction] round $round of $rounds: $n runs of ${order[*]}" >&2
                if ! hyperfine -N --style basic --time-unit second --warmup 1 --runs "$n" \
                    --prepare "$(quote_words "$work/prepare")" \
                    --cleanup "$(quote_words "$work/check" "$expected" "$src")" \
                    --export-json "$base.json" --export-markdown "$base.md" \
                    "${args[@]}" >"$base.log" 2>&1; then
                    echo "compare.sh: hyperfine failed ($base.log):" >&2
                    tail -n 5 "$base.log" >&2
                    [ ! -s "$work/check.log" ] || cat "$work/check.log" >&2
                    exit 1
                fi
                files+=("$base.json")
            done

            # Medians over all rounds; CPU time is hyperfine's mean user + system time.
            # CPU time, so the same with or without a busy neighbour: measured once.
            if [ -z "${rates[$cipher:$direction]:-}" ]; then
                rates[$cipher:$direction]="$(speed_rate "$ossl_name" "$legacy" "$direction")"
            fi
            rate="${rates[$cipher:$direction]}"
            q_median="$(jq -r '.results[] | select(.command == "quillock") | .times[]' "${files[@]}" | median)"
            for name in "${names[@]}" cipher-only; do
                if [ "$name" = cipher-only ]; then
                    med="$(awk -v n="$size_bytes" -v r="${rate:-0}" 'BEGIN { if (r > 0) printf "%.6f", n / r }')"
                    [ -n "$med" ] || { echo "compare.sh: openssl speed gave nothing for $ossl_name" >&2; continue; }
                    lo="$med" hi="$med" count=0 cpu="$med" times="" rss_kib=""
                else
                    times="$(jq -r --arg n "$name" '.results[] | select(.command == $n) | .times[]' "${files[@]}")"
                    med="$(median <<<"$times")"
                    lo="$(sort -g <<<"$times" | head -n 1)"
                    hi="$(sort -g <<<"$times" | tail -n 1)"
                    count="$(wc -l <<<"$times")"
                    cpu="$(jq -r --arg n "$name" '.results[] | select(.command == $n) | "\(.user + .system) \(.times | length)"' "${files[@]}" |
                        awk '{ s += $1 * $2; c += $2 } END { printf "%.6f", s / c }')"
                    times="$(paste -sd, - <<<"$times")"
                    rss_kib="${rss[$name]:-}"
                fi
                target=""
                [ "$load" = busy ] || [ -n "$against" ] || target="$(target_for "$cipher" "$direction" "$name" "$on")"
                awk -v on="$label" -v c="$cipher" -v d="$direction" -v r="$name" -v m="$med" -v lo="$lo" \
                    -v hi="$hi" -v k="$count" -v size="$size_bytes" -v cpu="$cpu" -v rss="$rss_kib" \
                    -v q="$q_median" -v t="$target" -v x="$times" \
                    'BEGIN { printf "%s\t%s\t%s\t%s\t%.4f\t%.4f\t%.4f\t%d\t%.0f\t%.3f\t%s\t%.3f\t%s\t%s\n",
                             on, c, d, r, m, lo, hi, k, size / m / 1e6, cpu, rss, q / m, t, x }' >>"$tsv"
            done
            unset command rss
        done
    done
    stop_busy

    # ------------------------------------------------------------ peak memory at 4 GiB
    if [ "$on" = disk ]; then
        four=$((4 * 1024 * 1024 * 1024))
        go_4g="$want_4g"
        if [ "$go_4g" = auto ]; then
            go_4g=no
            [ "$(avail_bytes "$work")" -gt $((2 * four + 2 * 1024 * 1024 * 1024)) ] && go_4g=yes
        fi
        aes_rss="$(awk -F'\t' -v on="$on" '$1 == on && $2 == "aes_256_cbc" && $3 == "encrypt" && $4 == "quillock" { print $11 }' "$tsv")"
        if [ "$go_4g" = yes ]; then
            echo "Peak memory of quillock encrypt (aes_256_cbc) on a 4 GiB input ..." >&2
            rm -f "$work/cipher"
            for ((part = 0; part * size_mib < 4096; part++)); do cat "$work/input"; done 2>/dev/null |
                head -c "$four" >"$work/input4g" || true
            IFS='|' read -r ident key_text iv_text _ <<<"$(cipher_row aes_256_cbc)"
            "$quillock" makecustomkey "$ident" "$key_text" "$iv_text" "$key_file" >/dev/null
            once "$work/out4g" "$quillock" encrypt "$work/input4g" "$work/out4g" "$key_file"
            read -r wall4 rss4 <<<"$result"
            rm -f "$work/input4g" "$work/out4g"
            rss_line="$(awk -v a="${aes_rss:-0}" -v b="$rss4" -v m="$size_mib" -v w="$wall4" 'BEGIN {
                printf "Peak RSS of quillock encrypt (aes_256_cbc) on disk: "
                if (a > 0) printf "%.1f MiB at %d MiB, ", a / 1024, m
                printf "%.1f MiB at 4096 MiB (%.1f s); target <= 16 MiB: %s", b / 1024, w,
                       ((a == 0 || a <= 16384) && b <= 16384) ? "met" : "NOT met" }')"
        fi
    fi
    rm -rf "$work"
    work=""
done
load_end="$(cut -d ' ' -f 1-3 /proc/loadavg)"
load_mean="$(printf '%s\n' "${load_samples[@]}" | awk '{ s += $1 } END { printf "%.2f", s / NR }')"
load_range="$(printf '%s\n' "${load_samples[@]}" | sort -g | sed -n '1p;$p' | paste -sd- -)"

# ---------------------------------------------------------------- the table
{
    echo "quillock vs \`openssl enc\` and the limits, ${size_mib} MiB random input, median of $runs runs in $rounds alternating hyperfine calls"
    echo
    echo "Machine: $machine."
    printf 'Work folder, %s.\n' "${folders[@]}"
    echo "Load average (1, 5, 15 min): $load_start at start, $load_end at the end; 1-min load before each hyperfine call: mean $load_mean, range $load_range."
    echo
    echo "| on | cipher | direction | run | median s | min–max s | MB/s | CPU s | peak RSS | quillock / row | target |"
    echo "|---|---|---|---|---:|---:|---:|---:|---:|---:|---|"
    awk -F'\t' 'NR > 1 {
        label["quillock"] = "quillock"; label["quillock-1core"] = "quillock, 1 core"
        label["openssl-enc"] = "openssl enc"; label["dd-copy"] = "copy (dd)"
        label["dd-fsync"] = "copy+fsync (dd)"; label["cipher-only"] = "cipher only"
        label["other"] = "other build"
        spread = ($8 > 0) ? sprintf("%.3f–%.3f", $6, $7) : "–"
        memory = ($11 != "") ? sprintf("%.1f MiB", $11 / 1024) : "–"
        ratio = ($4 == "quillock") ? "" : sprintf("%.2f", $12)
        verdict = ""
        if ($13 != "") {
            ratio = "**" ratio "**"
            verdict = sprintf("<= %.2f: %s", $13, ($12 + 0 <= $13 + 0) ? "met" : "missed")
        }
        printf "| %s | %s | %s | %s | %.3f | %s | %.0f | %.2f | %s | %s | %s |\n",
               $1, $2, $3, label[$4], $5, spread, $9, $10, memory, ratio, verdict
    }' "$tsv"
    echo
    echo "MB = 10^6 bytes. Wall seconds of each run include starting the program (hyperfine, no shell). CPU s: user + system, mean."
    echo "quillock / row: quillock's median over the row's (below 1: quillock takes less time)."
    echo "quillock, 1 core: under \`taskset -c 0\`. copy (dd): \`dd bs=512K\` of the same input into a new file; copy+fsync adds conv=fsync (disk only)."
    echo "cipher only: \`openssl speed -evp CIPHER -bytes 524288\` (-decrypt for decryption), CPU time for ${size_mib} MiB; one core, no files."
    echo "Peak RSS: one untimed run of each program under GNU time (/usr/bin/time %M)."
    [ -z "$against" ] || echo "other build: $against, timed in the same alternating hyperfine calls as quillock (no other rows timed)."
    [ -z "$cpus" ] || echo "quillock and the other build ran under \`taskset -c $cpus\`."
    [ -z "$rss_line" ] || echo "$rss_line."
    awk -F'\t' 'NR > 1 && $4 ~ /^quillock/ && $11 != "" && $11 + 0 > max { max = $11 + 0 }
        END { if (max > 0) printf "Peak RSS of quillock over every row above (every core and 1 core): %.1f MiB; target <= 16 MiB: %s.\n", max / 1024, max <= 16384 ? "met" : "NOT met" }' "$tsv"
    [ "$busy" = 0 ] || echo "+busy: the same runs with one CPU-bound process (a shell loop) running beside them all along; quillock / row compares runs of that same pass."
    if [ -n "$against" ]; then
        echo "quillock and the other build produced identical bytes for every cipher and direction (checked with cmp on an untimed run and on each program's last timed run)."
    else
        echo "quillock (every core and 1 core) and openssl enc produced identical bytes for every cipher and direction (checked with cmp on an untimed run and on each program's last timed run)."
    fi
} >"$md"

cp "$tsv" "$results/latest.tsv"
cp "$md" "$results/latest.md"
echo
cat "$md"
echo
echo "Results: $md, $tsv; hyperfine's exports in $raw/ (latest.md and latest.tsv beside them)" >&2

if [ -n "$chart" ]; then
    "$here/bench/chart.sh" "$tsv" "$chart"
fi
