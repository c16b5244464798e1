#!/usr/bin/env bash
# Measures how long the window program takes from start to a drawn window, and its memory then,
# on a virtual X server (Xvfb). Prints the figures; there is no target to meet.
#
#   bench/gui_startup.sh [options]
#
# Options:
#   --runs N         measured starts (default 10), after the warm-up starts
#   --warmup N       starts that are not counted (default 1): they fill the page cache and the
#                    font cache and create the settings file, as on any start after the first
#   --settle MS      how long the window is left running after it is drawn, before the peak
#                    memory is read and the program is ended (default 1000)
#   --timeout S      give up on a start after S seconds (default 20)
#   --binary PATH    measure this quillock_gui (e.g. an installed one) instead of building
#                    Release into build-bench-gui/
#
# How it measures: one Xvfb (1280x1024, 24 bits; no window manager, compositor, desktop theme
# or session bus) serves every start. A watcher connected to it listens for new top-level
# windows, puts a DAMAGE monitor on each as it is created, starts the program and then:
#   mapped   the watcher's clock when the server reports the program's window mapped (the
#            earliest moment it can be on screen; it may still be blank)
#   drawn    the server's own time stamp of the drawing after which the window first holds more
#            than one colour. Every drawing into the window is reported with the server time it
#            happened at; after each report the watcher reads the window's pixels back, and the
#            first read that is not a single colour dates the frame to the last report before
#            it. A blank fill of the whole window (the window's first frame, before the widgets
#            are painted) does not count. The server's time stamps and the watcher's clock are
#            both the system's monotonic clock, in milliseconds.
#   RSS      VmRSS of the program just after it is seen drawn, and its peak (VmHWM) after
#            --settle milliseconds more; then it is sent SIGTERM.
# Times count from just before the watcher starts the program (fork and exec included). On a
# desktop, a window manager adds its own delay before the window is mapped.
#
# Writes the figures to build-bench/results/ (gui_startup-STAMP.md and gui_startup-latest.md).
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
build="$here/build-bench-gui"
results="$here/build-bench/results"

usage() { sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; }

runs=10
warmup=1
settle_ms=1000
timeout_s=20
binary=""
while [ $# -gt 0 ]; do
    case "$1" in
        --runs) runs="${2:?--runs needs a number}"; shift ;;
        --warmup) warmup="${2:?--warmup needs a number}"; shift ;;
        --settle) settle_ms="${2:?--settle needs milliseconds}"; shift ;;
        --timeout) timeout_s="${2:?--timeout needs seconds}"; shift ;;
        --binary) binary="${2:?--binary needs a path}"; shift ;;
        -h|--help) usage; exit 0 ;;
        *) echo "gui_startup.sh: unknown argument: $1" >&2; usage >&2; exit 2 ;;
    esac
    shift
done
for n in "$runs" "$warmup" "$settle_ms" "$timeout_s"; do
    [[ "$n" =~ ^[0-9]+$ ]] || { echo "gui_startup.sh: not a number: $n" >&2; exit 2; }
done
if [ "$runs" -lt 1 ] || [ "$timeout_s" -lt 1 ]; then
    echo "gui_startup.sh: --runs and --timeout need at least 1" >&2; exit 2
fi

. "$here/deps.sh"
quillock_need g++ cmake make pkgconf libssl-dev qt6-base-dev libgl-dev fonts-dejavu-core \
    xvfb xauth python3 python3-xlib

if [ -z "$binary" ]; then
    echo "Building Release into build-bench-gui/ ..." >&2
    cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUILLOCK_BUILD_GUI=ON \
        -DQUILLOCK_BUILD_TESTS=OFF -DQUILLOCK_BUILD_BENCH=OFF >/dev/null
    cmake --build "$build" -j2 --target quillock quillock_gui >/dev/null
    binary="$build/bin/quillock_gui"
fi
[ -x "$binary" ] || { echo "gui_startup.sh: not a program: $binary" >&2; exit 1; }
binary="$(cd "$(dirname "$binary")" && pwd)/$(basename "$binary")"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT TERM

# The watcher: starts the program RUNS + WARMUP times on the X server in DISPLAY and prints one
# line per counted start: mapped_ms drawn_ms rss_kib_when_drawn peak_rss_kib.
watcher="$(cat <<'PY'
import os
import select
import signal
import subprocess
import sys
import time

from Xlib import X, display, error
from Xlib.ext import damage

program, log_path = sys.argv[1], sys.argv[2]
runs, warmup, settle_ms, timeout_s = (int(a) for a in sys.argv[3:7])


def fail(message):
    print("gui_startup.sh: " + message, file=sys.stderr)
    sys.exit(1)


def status_kib(pid, field):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    fail(f"no {field} for process {pid}")


def now_ms():
    return time.monotonic_ns() / 1e6


d = display.Display()
if not d.has_extension("DAMAGE"):
    fail("the X server has no DAMAGE extension")
d.damage_query_version()
root = d.screen().root
root.change_attributes(event_mask=X.SubstructureNotifyMask)
# A monitor on a window that is gone, or cannot be drawn into, is of no interest.
d.set_error_handler(lambda err, request: None)
d.sync()

env = dict(os.environ, QT_QPA_PLATFORM="xcb")
env.pop("WAYLAND_DISPLAY", None)

for start in range(warmup + runs):
    monitors = {}   # window id -> damage id, for every new top-level window
    mapped_window = None
    mapped_ms = None
    last_report = None   # server time (ms, 32 bits) of the latest drawing into the mapped window
    drawn_ms = None
    log = open(log_path, "ab")
    t0 = now_ms()
    t0_server = int(t0) & 0xFFFFFFFF
    program_run = subprocess.Popen([program], env=env, stdin=subprocess.DEVNULL,
                                   stdout=log, stderr=log)
    deadline = t0 + timeout_s * 1000
    while drawn_ms is None:
        fresh = False
        while d.pending_events():
            event = d.next_event()
            if event.type == X.CreateNotify and event.parent.id == root.id:
                monitors[event.window.id] = event.window.damage_create(
                    damage.DamageReportRawRectangles)
            elif event.type == X.MapNotify and mapped_ms is None and event.window.id in monitors:
                mapped_ms = now_ms() - t0
                mapped_window = event.window
            elif (event.__class__.__name__ == "DamageNotify" and mapped_window is not None
                  and event.drawable.id == mapped_window.id):
                last_report = event.timestamp
                fresh = True
        if fresh:
            # Everything drawn before this read-back has been reported before its reply.
            geometry = mapped_window.get_geometry()
            pixels = mapped_window.get_image(0, 0, geometry.width, geometry.height,
                                             X.ZPixmap, 0xFFFFFFFF).data
            first = pixels[:4]
            if pixels != first * (len(pixels) // 4):
                since = (last_report - t0_server) & 0xFFFFFFFF
                if since >= 1 << 31:
                    since -= 1 << 32
                drawn_ms = since + (int(t0) - t0)
                break
        if program_run.poll() is not None:
            fail(f"{program} ended ({program_run.returncode}) before its window was drawn; see {log_path}")
        if now_ms() > deadline:
            program_run.kill()
            fail(f"no drawn window within {timeout_s} s (mapped: {mapped_ms is not None}); see {log_path}")
        select.select([d], [], [], 0.05)

    rss_kib = status_kib(program_run.pid, "VmRSS")
    settle_end = now_ms() + settle_ms
    while now_ms() < settle_end:
        while d.pending_events():
            d.next_event()
        select.select([d], [], [], max(0.0, (settle_end - now_ms()) / 1000))
    peak_kib = status_kib(program_run.pid, "VmHWM")
    program_run.send_signal(signal.SIGTERM)
    try:
        program_run.wait(timeout=10)
    except subprocess.TimeoutExpired:
        program_run.kill()
        program_run.wait()
    for monitor in monitors.values():
        d.damage_destroy(monitor)
    d.sync()
    while d.pending_events():
        d.next_event()
    log.close()
    if start >= warmup:
        print(f"{mapped_ms:.1f} {drawn_ms:.1f} {rss_kib} {peak_kib}", flush=True)
    print(f"start {start + 1} of {warmup + runs}{' (warm-up)' if start < warmup else ''}: "
          f"mapped {mapped_ms:.0f} ms, drawn {drawn_ms:.0f} ms, RSS {rss_kib / 1024:.1f} MiB, "
          f"peak {peak_kib / 1024:.1f} MiB", file=sys.stderr)
PY
)"

cpu_model="$(lscpu 2>/dev/null | sed -n 's/^Model name: *//p' | head -n 1)"
machine="$(nproc) cores ${cpu_model:-unknown CPU}, $(awk '/^MemTotal/ { printf "%.0f", $2 / 1048576 }' /proc/meminfo) GiB RAM, $(uname -sr), Qt $(dpkg-query -W -f='${Version}' libqt6core6 2>/dev/null | cut -d- -f1)"
load_start="$(cut -d ' ' -f 1-3 /proc/loadavg)"
echo "Machine: $machine; load average at start: $load_start" >&2
echo "Program: $binary" >&2

if ! xvfb-run -a -e "$work/xvfb.log" -s "-screen 0 1280x1024x24 -nolisten tcp" \
    /usr/bin/python3 -c "$watcher" "$binary" "$work/program.log" "$runs" "$warmup" "$settle_ms" \
    "$timeout_s" >"$work/figures"; then
    echo "gui_startup.sh: the measurement failed" >&2
    for f in "$work/program.log" "$work/xvfb.log"; do
        [ ! -s "$f" ] || { echo "--- $(basename "$f"):" >&2; tail -n 20 "$f" >&2; }
    done
    exit 1
fi
load_end="$(cut -d ' ' -f 1-3 /proc/loadavg)"

stats() {  # column: median, min and max of that column of the figures
    awk -v c="$1" '{ print $c }' "$work/figures" | sort -g |
        awk '{ v[NR] = $1 } END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
                                   print m, v[1], v[NR] }'
}
mkdir -p "$results"
stamp="$(date +%Y%m%d-%H%M%S)"
md="$results/gui_startup-$stamp.md"
{
    echo "Window program start-up, $runs starts after $warmup warm-up start(s), Xvfb 1280x1024x24, no window manager"
    echo
    echo "Machine: $machine. Load average (1, 5, 15 min): $load_start at start, $load_end at the end."
    echo "Program: \`$binary\`."
    echo
    echo "| figure | median | min | max |"
    echo "|---|---:|---:|---:|"
    read -r m lo hi <<<"$(stats 1)"
    printf '| window mapped | %.0f ms | %.0f ms | %.0f ms |\n' "$m" "$lo" "$hi"
    read -r m lo hi <<<"$(stats 2)"
    printf '| window drawn | %.0f ms | %.0f ms | %.0f ms |\n' "$m" "$lo" "$hi"
    read -r m lo hi <<<"$(stats 3)"
    awk -v m="$m" -v a="$lo" -v b="$hi" 'BEGIN { printf "| RSS when drawn | %.1f MiB | %.1f MiB | %.1f MiB |\n", m / 1024, a / 1024, b / 1024 }'
    read -r m lo hi <<<"$(stats 4)"
    awk -v m="$m" -v a="$lo" -v b="$hi" -v s="$settle_ms" 'BEGIN { printf "| peak RSS, %d ms later | %.1f MiB | %.1f MiB | %.1f MiB |\n", s, m / 1024, a / 1024, b / 1024 }'
    echo
    echo "Times from just before the program is started. Mapped: when the server reports the window mapped. Drawn: the server's time stamp of the drawing after which the window first holds more than one colour (DAMAGE reports, pixels read back). RSS: VmRSS/VmHWM from /proc."
} >"$md"
cp "$md" "$results/gui_startup-latest.md"
echo
cat "$md"
echo
echo "Results: $md" >&2
