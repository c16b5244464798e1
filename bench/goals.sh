# The project's AES goals, each a ratio of medians timed side by side in one run: sourced by
# `bench/compare.sh --goals` (see its help) once quillock and no_sync.so are built. Uses
# $quillock, $build, $runs, $size_mib and $disk_parent from it.

goal_key_text=quillock-benchmark-key--32-bytes  # 32 bytes: AES-256's key as it is
goal_iv_text=quillock-bench16                   # 16 bytes: the IV as it is
goal_hex() { printf '%s' "$1" | od -An -v -tx1 | tr -d ' \n'; }
goal_median() {
    sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
goal_load() { cut -d ' ' -f 1 /proc/loadavg; }

shm="$(mktemp -d /dev/shm/quillock-goals.XXXXXX)"
mkdir -p "$disk_parent"
disk="$(mktemp -d "$disk_parent/quillock-goals.XXXXXX")"
trap 'rm -rf "$shm" "$disk"' EXIT
openssl_aes=(openssl enc -aes-256-cbc -K "$(goal_hex "$goal_key_text")" -iv "$(goal_hex "$goal_iv_text")")
"$quillock" makecustomkey aes "$goal_key_text" "$goal_iv_text" "$shm/k.key" >/dev/null

# goal_pair DIR PER_ROUND A B: `runs` rounds, each one hyperfine call with PER_ROUND runs of
# command A (quillock) and of command B, in alternating order (A B, then B A, ...); each run
# writes a new DIR/out.a or DIR/out.b. Sets a_s and b_s to the medians over all runs, loads to
# the 1-minute load averages before each round.
goal_pair() {
    local dir="$1" per="$2" a="$3" b="$4" round order
    local a_times="" b_times=""
    loads=""
    for ((round = 1; round <= runs; round++)); do
        loads+="$(goal_load) "
        if ((round % 2)); then
            order=(--prepare "$dir/prepare.a" --prepare "$dir/prepare.b" -n A "$a" -n B "$b")
        else
            order=(--prepare "$dir/prepare.b" --prepare "$dir/prepare.a" -n B "$b" -n A "$a")
        fi
        hyperfine -N --style none --warmup 1 --runs "$per" --export-json "$dir/round.json" \
            "${order[@]}" >/dev/null
        a_times+="$(jq -r '.results[] | select(.command == "A") | .times[]' "$dir/round.json")"$'\n'
        b_times+="$(jq -r '.results[] | select(.command == "B") | .times[]' "$dir/round.json")"$'\n'
    done
    a_s="$(grep . <<<"$a_times" | goal_median)"
    b_s="$(grep . <<<"$b_times" | goal_median)"
}

# Before every run: the outputs go, and what the file system still holds is written back, so
# that no run pays for the one before.
for dir in "$shm" "$disk"; do
    for out in a b; do
        printf '#!/bin/sh\nrm -f %s/out.%s\nsync -f %s\n' "$dir" "$out" "$dir" >"$dir/prepare.$out"
        chmod +x "$dir/prepare.$out"
    done
done

goal_rows=()
# goal_row GOAL AGAINST TARGET: one line of the table from a_s, b_s and loads.
goal_row() {
    local load_text
    load_text="$(tr ' ' '\n' <<<"$loads" | grep . | awk '{ s += $1; if (NR == 1 || $1 < lo) lo = $1; if ($1 > hi) hi = $1 }
        END { printf "%.2f (%.2f–%.2f)", s / NR, lo, hi }')"
    goal_rows+=("$(awk -v g="$1" -v w="$2" -v t="$3" -v a="$a_s" -v b="$b_s" -v l="$load_text" 'BEGIN {
        r = a / b
        verdict = (t == "-") ? "none: a limit shown for reference" : sprintf("<= %.2f: %s", t, (r <= t) ? "met" : "missed")
        printf "| %s | %.4f s | %s | %.4f s | **%.3f** | %s | %s |", g, a, w, b, r, verdict, l }')")
    echo "${goal_rows[-1]}" >&2
}

same_or_stop() {
    cmp -s "$1" "$2" || { echo "compare.sh: $1 and $2 differ" >&2; exit 1; }
}

echo "Goals: start-up on a 16-byte file ..." >&2
head -c 16 /dev/urandom >"$shm/small"
"${openssl_aes[@]}" -in "$shm/small" -out "$shm/small.enc"
goal_pair "$shm" 10 "$quillock decrypt $shm/small.enc $shm/out.a $shm/k.key" \
    "${openssl_aes[*]} -d -in $shm/small.enc -out $shm/out.b"
same_or_stop "$shm/out.a" "$shm/small"
same_or_stop "$shm/out.b" "$shm/small"
goal_row "start-up: decrypt a 16-byte file (tmpfs)" "\`openssl enc -d\`" 1.00

echo "Goals: AES-256 decryption of ${size_mib} MiB against a copy ..." >&2
head -c "$((size_mib * 1024 * 1024))" /dev/urandom >"$shm/input"
"${openssl_aes[@]}" -in "$shm/input" -out "$shm/input.enc"
goal_pair "$shm" 1 "$quillock decrypt $shm/input.enc $shm/out.a $shm/k.key" \
    "dd if=$shm/input.enc of=$shm/out.b bs=512K status=none"
same_or_stop "$shm/out.a" "$shm/input"
same_or_stop "$shm/out.b" "$shm/input.enc"
goal_row "AES-256 decrypt ${size_mib} MiB into a new file (tmpfs)" "\`dd bs=512K\` copy" 1.00

# The cipher alone: openssl speed's rate for the same number of bytes, measured in rounds that
# alternate with quillock's runs.
echo "Goals: AES-256 encryption of ${size_mib} MiB against the cipher alone ..." >&2
speed_times="" a_times="" loads=""
for ((round = 1; round <= runs; round++)); do
    loads+="$(goal_load) "
    for part in $( ((round % 2)) && echo "q s" || echo "s q"); do
        if [ "$part" = q ]; then
            hyperfine -N --style none --runs 1 --export-json "$shm/round.json" \
                --prepare "$shm/prepare.a" "$quillock encrypt $shm/input $shm/out.a $shm/k.key" >/dev/null
            a_times+="$(jq -r '.results[0].times[0]' "$shm/round.json")"$'\n'
        else
            rate="$(openssl speed -mr -seconds 2 -bytes 524288 -evp aes-256-cbc 2>/dev/null |
                awk -F: '/^\+F:/ { print $4 }' | tail -n 1)"
            speed_times+="$(awk -v n="$((size_mib * 1024 * 1024))" -v r="$rate" 'BEGIN { printf "%.6f", n / r }')"$'\n'
        fi
    done
done
same_or_stop "$shm/out.a" "$shm/input.enc"
a_s="$(grep . <<<"$a_times" | goal_median)"
b_s="$(grep . <<<"$speed_times" | goal_median)"
goal_row "AES-256 encrypt ${size_mib} MiB into a new file (tmpfs)" "cipher only (\`openssl speed -evp\`)" 1.05
rm -f "$shm/input" "$shm/input.enc" "$shm/out.a" "$shm/out.b"

echo "Goals: durable output, 1 GiB on disk ($disk) ..." >&2
head -c "$((1024 * 1024 * 1024))" /dev/urandom >"$disk/input"
sync -f "$disk"
goal_pair "$disk" 1 "$quillock encrypt $disk/input $disk/out.a $shm/k.key" \
    "env LD_PRELOAD=$build/bin/no_sync.so $quillock encrypt $disk/input $disk/out.b $shm/k.key"
same_or_stop "$disk/out.a" "$disk/out.b"
goal_row "durable output: AES-256 encrypt 1 GiB on disk" "the same run, syncs made no-ops" 1.10
# The disk's own limit: how long it takes to make the same number of bytes durable with no
# cipher at all. A durable run cannot end before its bytes are on the disk.
goal_pair "$disk" 1 "$quillock encrypt $disk/input $disk/out.a $shm/k.key" \
    "dd if=$disk/input of=$disk/out.b bs=512K conv=fsync status=none"
goal_row "durable output: the same, against the disk's own speed" "\`dd bs=512K conv=fsync\` copy" -

stamp="$(date +%Y%m%d-%H%M%S)"
mkdir -p "$build/results"
{
    echo "quillock's AES goals, $(date -u '+%Y-%m-%d %H:%M UTC'): median of $runs alternating rounds (start-up: 10 runs per round)"
    echo
    echo "Machine: $(nproc) cores $(lscpu 2>/dev/null | sed -n 's/^Model name: *//p' | head -n 1), $(uname -sr), $(openssl version | cut -d ' ' -f 1-2). Disk folder: $disk ($(df -PT "$disk" | awk 'NR == 2 { print $2 }'))."
    echo
    echo "| goal | quillock | against | its time | ratio | target | 1-min load: mean (range) |"
    echo "|---|---:|---|---:|---:|---|---|"
    printf '%s\n' "${goal_rows[@]}"
} | tee "$build/results/goals-$stamp.md" >"$build/results/latest-goals.md"
cat "$build/results/latest-goals.md"
