#!/usr/bin/env python3
"""Reads and writes quillock's sealed files (format version 1) without quillock.

    sealed_reader.py open KEYFILE SEALED PLAIN    writes the plaintext of SEALED to PLAIN
    sealed_reader.py seal KEYFILE PLAIN SEALED    writes PLAIN sealed to SEALED (a fresh salt)

Exit status: 0 done, 2 not a sealed file or a damaged one, 3 another key file or algorithm.
Nothing is written to the output unless every chunk held. Needs python3-cryptography.

Written from the format's table alone (see sealed-format.md): a header of 76 bytes, then the
chunks, each its ciphertext followed by a 16-byte tag.
"""
import hashlib
import hmac
import os
import sys

from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.ciphers.aead import AESGCM, ChaCha20Poly1305
from cryptography.hazmat.primitives.kdf.hkdf import HKDFExpand

MAGIC = b"quillock"
HEADER = 76
CHUNK = 1 << 16
TAG = 16
ALGORITHMS = {"aes_256_gcm": (1, AESGCM), "chacha20_poly1305": (2, ChaCha20Poly1305)}


class NotSealed(Exception):
    """Not a sealed file, or a damaged one."""


class WrongKey(Exception):
    """A sealed file of another key file or algorithm."""


def read_key_file(path):
    """The key file's key bytes, IV bytes and cipher name, by the line rule: a line ends at LF,
    NUL or the end of the file; CR bytes are dropped wherever they stand."""
    with open(path, "rb") as f:
        data = f.read()
    lines, line = [], bytearray()
    for byte in data:
        if byte in (0x0A, 0x00):
            lines.append(bytes(line))
            line = bytearray()
        elif byte != 0x0D:
            line.append(byte)
    lines.append(bytes(line))
    lines += [b""] * 3
    return lines[0], lines[1], lines[2].decode("latin-1")


def keys(key, iv, salt):
    """The header key and the payload key of a file with this salt (HKDF-SHA-256)."""
    prk = hmac.new(salt, key + iv, hashlib.sha256).digest()  # HKDF-Extract
    expand = lambda info: HKDFExpand(hashes.SHA256(), 32, info).derive(prk)
    return expand(b"quillock header key"), expand(b"quillock payload key")


def nonce(index, last):
    return index.to_bytes(11, "big") + (b"\x01" if last else b"\x00")


def open_sealed(key_file, data):
    key, iv, name = read_key_file(key_file)
    if name not in ALGORITHMS or len(key) != 32 or not iv:
        raise WrongKey()
    algorithm, aead = ALGORITHMS[name]
    if len(data) < HEADER or data[:8] != MAGIC or data[8] != 1 or data[10] != 16 or data[11] != 0:
        raise NotSealed()
    if data[9] != algorithm:
        raise WrongKey()
    header_key, payload_key = keys(key, iv, data[12:44])
    if not hmac.compare_digest(hmac.new(header_key, data[:44], hashlib.sha256).digest(), data[44:76]):
        raise WrongKey()
    body, cipher, plain = data[HEADER:], aead(payload_key), []
    if not body:
        raise NotSealed()
    index, at = 0, 0
    while at < len(body):
        piece = body[at:at + CHUNK + TAG]
        last = at + len(piece) == len(body)  # the chunk that ends the file is the last
        if len(piece) < TAG or (last and len(piece) == TAG and index != 0):
            raise NotSealed()
        try:
            plain.append(cipher.decrypt(nonce(index, last), piece, None))
        except Exception as failure:
            raise NotSealed() from failure
        index, at = index + 1, at + len(piece)
    return b"".join(plain)


def seal(key_file, plain):
    key, iv, name = read_key_file(key_file)
    algorithm, aead = ALGORITHMS[name]
    salt = os.urandom(32)
    header_key, payload_key = keys(key, iv, salt)
    header = MAGIC + bytes([1, algorithm, 16, 0]) + salt
    out = [header, hmac.new(header_key, header, hashlib.sha256).digest()]
    cipher = aead(payload_key)
    count = max(1, -(-len(plain) // CHUNK))
    for index in range(count):
        chunk = plain[index * CHUNK:(index + 1) * CHUNK]
        out.append(cipher.encrypt(nonce(index, index + 1 == count), chunk, None))
    return b"".join(out)


def main(argv):
    if len(argv) != 5 or argv[1] not in ("open", "seal"):
        sys.stderr.write(__doc__)
        return 1
    with open(argv[3], "rb") as f:
        data = f.read()
    try:
        result = open_sealed(argv[2], data) if argv[1] == "open" else seal(argv[2], data)
    except NotSealed:
        return 2
    except WrongKey:
        return 3
    with open(argv[4], "wb") as f:
        f.write(result)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
