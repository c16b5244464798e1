#!/usr/bin/env bash
# Ctrl-C through Wine, which hands a SIGINT to a console program as the console's Ctrl-C event:
# a run of quillock.exe interrupted while it writes ends as interrupted and leaves nothing beside
# its input and key file.
#   windows_interrupt_test.sh WINDOWS_QUILLOCK_EXE WINE_RUNNER
# Job control: a background job then keeps SIGINT, which a script's background jobs would ignore.
set -m
windows=$1
wine_run=$2
. "$(dirname "$0")/host_test.sh"

"$wine_run" "$windows" makecustomkey aes 0123456789abcdef0123456789abcdef iv k.key
head -c $((256 << 20)) /dev/urandom >in
QUILLOCK_PROGRESS=0 "$wine_run" "$windows" encrypt in out k.key &
run=$!
# Mid-run: once the temporary file holds its first MiB.
written() {
    local file
    for file in .out.*.tmp; do
        [ -f "$file" ] && stat -c %s "$file" && return
    done
    echo 0
}
for _ in $(seq 1200); do
    [ "$(written)" -ge $((1 << 20)) ] && break
    sleep 0.05
done
[ "$(written)" -ge $((1 << 20)) ] || fail "the run's temporary file never grew"
kill -INT "$run"
set +e
wait "$run"
status=$?
set -e
# STATUS_CONTROL_C_EXIT (0xC000013A), seen modulo 256.
[ "$status" -eq 58 ] || fail "status $status, want 58 (interrupted)"
sleep 0.5
left=$(ls -A | tr '\n' ' ')
[ "$left" = "in k.key " ] || fail "left in the folder: $left"
echo "interrupt: passed"
