#!/usr/bin/env bash
# Draws the bar chart of MB/s from bench/compare.sh's results: quillock on every core, quillock on
# one core, and `openssl enc`, for each cipher and direction.
#
#   bench/chart.sh [RESULTS.tsv] [OUTPUT.png] [disk|tmpfs]
#
# Defaults: build-bench/results/latest.tsv, docs/perf_chart.png, and the folder of the first row
# (a run with --both holds disk and tmpfs rows). The machine line comes from the .md file beside
# the .tsv, when there is one. Needs gnuplot (gnuplot-nox, installed here).
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
tsv="${1:-$here/build-bench/results/latest.tsv}"
png="${2:-$here/docs/perf_chart.png}"
on="${3:-}"
[ -f "$tsv" ] || { echo "chart.sh: no results at $tsv: run bench/compare.sh first" >&2; exit 1; }
if [ "$(head -n 1 "$tsv" | cut -f 1-4)" != "$(printf 'on\tcipher\tdirection\trun')" ]; then
    echo "chart.sh: $tsv is not from this bench/compare.sh (columns differ)" >&2
    exit 1
fi
[ -n "$on" ] || on="$(awk -F'\t' 'NR == 2 { print $1 }' "$tsv")"

. "$here/deps.sh"
quillock_need gnuplot-nox fonts-dejavu-core

md="${tsv%.tsv}.md"
title="quillock vs openssl enc"
subtitle=""
if [ -f "$md" ]; then
    title="$(head -n 1 "$md" | sed 's/`//g')"
    subtitle="$(sed -n 's/^Machine: //p' "$md" | head -n 1 | sed 's/\.$//')"
fi
title="$title, on $on"

# One line per cipher and direction: label, MB/s of quillock, of quillock on 1 core, of openssl
# enc, and quillock's time over openssl enc's (the label above each group; lower is better).
data="$(mktemp)"
trap 'rm -f "$data"' EXIT
awk -F'\t' -v on="$on" 'NR > 1 && $1 == on {
    key = $2 "\t" $3
    if (!(key in seen)) { seen[key] = 1; order[++n] = key }
    mbs[key, $4] = $9
    if ($4 == "openssl-enc") ratio[key] = $12
} END {
    for (i = 1; i <= n; i++) {
        k = order[i]; split(k, part, "\t")
        printf "\"%s\\n%s\"\t%s\t%s\t%s\t%s\n", part[1], part[2], mbs[k, "quillock"] + 0,
               mbs[k, "quillock-1core"] + 0, mbs[k, "openssl-enc"] + 0, ratio[k] + 0
    }
}' "$tsv" >"$data"
rows="$(wc -l <"$data")"
[ "$rows" -gt 0 ] || { echo "chart.sh: no rows on \"$on\" in $tsv" >&2; exit 1; }
width=$((300 + rows * 160))
[ "$width" -ge 900 ] || width=900

mkdir -p "$(dirname "$png")"
gnuplot <<EOF
set terminal pngcairo noenhanced size $width,580 font "DejaVu Sans,10"
set output "$png"
set title "$title\n$subtitle"
set bmargin 6
set xrange [-0.6:$rows - 0.4]
set ylabel "MB/s (10^6 bytes per second, median wall time)"
set style data histograms
set style histogram clustered gap 1
set style fill solid 0.85 border -1
set boxwidth 1
set grid ytics lc rgb "#dddddd"
set key top right
set yrange [0:*]
set offsets 0, 0, graph 0.08, 0
set xtics nomirror
set xlabel "above each group: quillock's time / openssl enc's time (lower is better)" offset 0,-1.5 font ",9" tc rgb "#2b6cb0"
set datafile separator "\t"
plot "$data" using 2:xtic(1) title "quillock" lc rgb "#2b6cb0", \
     "" using 3 title "quillock, 1 core" lc rgb "#90cdf4", \
     "" using 4 title "openssl enc" lc rgb "#a0aec0", \
     "" using (\$0 - 0.25):2:(sprintf("%.0f", \$2)) with labels offset 0, 0.7 font ",8" notitle, \
     "" using (\$0):3:(sprintf("%.0f", \$3)) with labels offset 0, 0.7 font ",8" notitle, \
     "" using (\$0 + 0.25):4:(sprintf("%.0f", \$4)) with labels offset 0, 0.7 font ",8" notitle, \
     "" using (\$0):(\$2 > \$4 ? (\$2 > \$3 ? \$2 : \$3) : (\$4 > \$3 ? \$4 : \$3)):(sprintf("%.2f x", \$5)) with labels offset 0, 2 font ",8" tc rgb "#2b6cb0" notitle
EOF
echo "Chart: $png" >&2
