#!/usr/bin/env bash
# Key files and encrypted files cross between the Linux and the Windows program, byte for byte:
#   cross_system_test.sh LINUX_QUILLOCK WINDOWS_QUILLOCK_EXE WINE_RUNNER
# Both programs make key files that the other one reads; each encrypts what the other decrypts,
# across several of the engine's 512 KiB chunks; texts and names outside the Basic Multilingual
# Plane come out the same; the Windows program's AES output is the one `openssl enc` gives for
# the key and IV bytes; sealed files of either side open on the other and in the independent
# reader.
linux=$1
windows=$2
wine_run=$3
reader="$(cd "$(dirname "$0")/../.." && pwd)/docs/sealed_reader.py"
. "$(dirname "$0")/host_test.sh"
on_linux() { "$linux" "$@"; }
on_windows() { "$wine_run" "$windows" "$@"; }

head -c $((2 * 512 * 1024 + 4099)) /dev/urandom >plain
for cipher in aes blowfish cast5 des rc2 rc4; do
    # A key file from each side; each side encrypts with both, and the other decrypts.
    on_linux makekey "$cipher" "linux-$cipher.key"
    on_windows makekey "$cipher" "windows-$cipher.key"
    for key in "linux-$cipher.key" "windows-$cipher.key"; do
        on_linux encrypt plain "$key.linux.bin" "$key"
        on_windows encrypt plain "$key.windows.bin" "$key"
        cmp -s "$key.linux.bin" "$key.windows.bin" || fail "$cipher: the two outputs differ ($key)"
        on_windows decrypt "$key.linux.bin" "$key.back-on-windows" "$key"
        on_linux decrypt "$key.windows.bin" "$key.back-on-linux" "$key"
        cmp -s plain "$key.back-on-windows" || fail "$cipher: Windows did not decrypt Linux's file"
        cmp -s plain "$key.back-on-linux" || fail "$cipher: Linux did not decrypt Windows' file"
    done
done

# Sealed files: a fresh salt each time, so the outputs differ; each side reads the other's, and the
# independent reader reads the Windows program's.
for cipher in aesgcm chacha20; do
    on_linux makekey "$cipher" "linux-$cipher.key"
    on_windows makekey "$cipher" "windows-$cipher.key"
    for key in "linux-$cipher.key" "windows-$cipher.key"; do
        on_linux encrypt plain "$key.linux.sealed" "$key"
        on_windows encrypt plain "$key.windows.sealed" "$key"
        on_windows decrypt "$key.linux.sealed" "$key.back-on-windows" "$key"
        on_linux decrypt "$key.windows.sealed" "$key.back-on-linux" "$key"
        cmp -s plain "$key.back-on-windows" || fail "$cipher: Windows did not open Linux's file"
        cmp -s plain "$key.back-on-linux" || fail "$cipher: Linux did not open Windows' file"
        python3 "$reader" open "$key" "$key.windows.sealed" "$key.read" &&
            cmp -s plain "$key.read" || fail "$cipher: the reader did not open Windows' file"
    done
done

# The same custom key on both sides gives the same key file, bytes outside ASCII included (UTF-8:
# a Windows argument is text).
key_text=$(printf 'k\xc3\xa9y t\xc3\xa9xt \xe2\x82\xac 0123456789abcdef')
on_linux makecustomkey rc4 "$key_text" "an IV" custom-linux.key
on_windows makecustomkey rc4 "$key_text" "an IV" custom-windows.key
cmp -s custom-linux.key custom-windows.key || fail "makecustomkey: the key files differ"
printf '%s\r\nan IV\r\nrc4\r\n' "$key_text" | cmp -s - custom-windows.key ||
    fail "makecustomkey: the key file is not the bytes given"

# Outside the Basic Multilingual Plane (a surrogate pair in Windows' UTF-16): key texts, IV texts
# and file names give the same key file bytes, and files cross, as with any other text.
key_text=$(printf 'k\xf0\x9f\x94\x91y \xf0\x9d\x84\x9e 0123456789abcdef0123')  # 32 bytes
iv_text=$(printf 'iv \xf0\x9f\x94\x91')
key_name=$(printf '\xf0\x9f\x94\x91 key')
sealed_name=$(printf '\xf0\x9d\x84\x9e sealed.bin')
on_linux makecustomkey aes "$key_text" "$iv_text" "$key_name.linux"
on_windows makecustomkey aes "$key_text" "$iv_text" "$key_name.windows"
cmp -s "$key_name.linux" "$key_name.windows" || fail "outside the BMP: the key files differ"
printf '%s\r\n%s\r\naes_256_cbc\r\n' "$key_text" "$iv_text" | cmp -s - "$key_name.windows" ||
    fail "outside the BMP: the key file is not the bytes given"
on_windows encrypt plain "$sealed_name" "$key_name.windows"
on_linux decrypt "$sealed_name" back-from-windows "$key_name.linux"
cmp -s plain back-from-windows || fail "outside the BMP: Linux did not decrypt Windows' file"

# A known answer: openssl enc with the key and IV bytes of a key file made on Windows.
hex() { od -An -tx1 -v | tr -d ' \n'; }
key=$(sed -n 1p windows-aes.key | tr -d '\r' | tr -d '\n' | hex)
iv=$(sed -n 2p windows-aes.key | tr -d '\r' | tr -d '\n' | hex)
openssl enc -aes-256-cbc -K "$key" -iv "$iv" -in plain -out openssl.bin
cmp -s openssl.bin windows-aes.key.windows.bin || fail "aes: not what openssl enc gives"

# Exit statuses arrive alike (a Windows status seen modulo 256 here).
set +e
on_windows makekey twofish x.key >/dev/null
windows_status=$?
on_linux makekey twofish x.key >/dev/null
linux_status=$?
set -e
[ "$windows_status" -eq 252 ] && [ "$linux_status" -eq 252 ] ||
    fail "makekey twofish: statuses $windows_status (Windows) and $linux_status (Linux), want 252"
echo "cross-system: all passed"
