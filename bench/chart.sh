#!/usr/bin/env bash
# Draws the bar chart of MB/s, quillock against `openssl enc`, from bench/compare.sh's results.
#
#   bench/chart.sh [RESULTS.tsv] [OUTPUT.png]
#
# Defaults: build-bench/results/latest.tsv and docs/perf_chart.png. The machine line comes from
# the .md file beside the .tsv, when there is one. Needs gnuplot (gnuplot-nox, installed here).
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
tsv="${1:-$here/build-bench/results/latest.tsv}"
png="${2:-$here/docs/perf_chart.png}"
[ -f "$tsv" ] || { echo "chart.sh: no results at $tsv: run bench/compare.sh first" >&2; exit 1; }

. "$here/deps.sh"
quillock_need gnuplot-nox fonts-dejavu-core

md="${tsv%.tsv}.md"
title="quillock vs openssl enc"
subtitle=""
if [ -f "$md" ]; then
    title="$(head -n 1 "$md" | sed 's/`//g')"
    subtitle="$(sed -n 's/^Machine: //p' "$md" | head -n 1 | sed 's/\.$//')"
fi

# The label above each pair is quillock's time as a multiple of openssl enc's (lower is better).
# One row per cipher and direction: label, quillock MB/s, openssl enc MB/s, ratio.
data="$(mktemp)"
trap 'rm -f "$data"' EXIT
awk -F'\t' 'NR > 1 { printf "\"%s\\n%s\"\t%s\t%s\t%s\n", $1, $2, $5, $6, $7 }' "$tsv" >"$data"
rows="$(wc -l <"$data")"
width=$((300 + rows * 130))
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
set xlabel "above each pair: quillock's time / openssl enc's time (lower is better)" offset 0,-1.5 font ",9" tc rgb "#2b6cb0"
set datafile separator "\t"
plot "$data" using 2:xtic(1) title "quillock" lc rgb "#2b6cb0", \
     "" using 3 title "openssl enc" lc rgb "#a0aec0", \
     "" using (\$0 - 1.0 / 6):2:(sprintf("%.0f", \$2)) with labels offset 0, 0.7 font ",8" notitle, \
     "" using (\$0 + 1.0 / 6):3:(sprintf("%.0f", \$3)) with labels offset 0, 0.7 font ",8" notitle, \
     "" using (\$0):(\$2 > \$3 ? \$2 : \$3):(sprintf("%.2f x", \$4)) with labels offset 0, 2 font ",8" tc rgb "#2b6cb0" notitle
EOF
echo "Chart: $png" >&2
