#!/usr/bin/env bash
# A file past 4 GiB both ways: quillock.exe encrypts it to the bytes `openssl enc` gives on the
# host, `openssl enc -d` takes that output back to the input, and quillock.exe decrypts it back
# too. Sizes past 32 bits must survive every count on the way. Slow (label large): several
# minutes, and about 13 GB of scratch space at its peak.
#   windows_large_test.sh WINDOWS_QUILLOCK_EXE WINE_RUNNER
windows=$1
wine_run=$2
. "$(dirname "$0")/host_test.sh"
on_windows() { "$wine_run" "$windows" "$@"; }

key=0123456789abcdef0123456789abcdef
iv=fedcba9876543210
hex() { printf '%s' "$1" | od -An -tx1 -v | tr -d ' \n'; }
size=$(((4 << 30) + 4099))
# Any bytes will do, as long as they are not all alike: a keystream is quicker than urandom. (The
# keystream's writer ends when head has had enough.)
set +o pipefail
openssl enc -aes-128-ctr -K 00112233445566778899aabbccddeeff -iv 0 -in /dev/zero 2>/dev/null |
    head -c "$size" >plain
set -o pipefail
[ "$(stat -c %s plain)" -eq "$size" ] || fail "the input was not made"
on_windows makecustomkey aes "$key" "$iv" k.key
on_windows encrypt plain sealed k.key
[ "$(stat -c %s sealed)" -eq $((size / 16 * 16 + 16)) ] || fail "sealed: $(stat -c %s sealed) bytes"
openssl enc -aes-256-cbc -K "$(hex "$key")" -iv "$(hex "$iv")" -in plain |
    cmp -s - sealed || fail "not what openssl enc gives"
openssl enc -d -aes-256-cbc -K "$(hex "$key")" -iv "$(hex "$iv")" -in sealed |
    cmp -s - plain || fail "openssl enc -d does not take it back to the input"
on_windows decrypt sealed back k.key
cmp -s plain back || fail "quillock.exe does not take it back to the input"
[ "$(ls -A | tr '\n' ' ')" = "back k.key plain sealed " ] || fail "left: $(ls -A)"
echo "past 4 GiB: passed"
