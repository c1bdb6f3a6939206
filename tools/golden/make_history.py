#!/usr/bin/env python3
"""Writes the password history golden files into tests/data/history/.

Independent of the C++ code: AES is implemented here in pure Python, the key derivations
follow the file format's own rules, and only hashlib is borrowed (SHA-1, SHA-512).

history-v2.log  version 2, AES-256, two entries (242 + 2 * 420 = 1082 bytes)
history-v1.log  version 1 (AES-128 whatever the algorithm field says; it says 15 here on
                purpose), one entry

Seeds for fuzz/history_reader_fuzz.cpp go to fuzz/corpus/history_reader/: the version 2 file,
its header alone, and a version 1 file under the version 2 password (the fuzz target's), whose
cheap key derivation lets mutations reach the entry reader quickly. The fuzz build derives
keys with FUZZ_ITERATIONS and FUZZ_STRETCH_FACTOR (crypto/pkcs5.h): the seeds are made for them.
"""
import argparse
import hashlib
import os
import struct

# ---------------------------------------------------------------- AES (FIPS-197), encryption


def _xtime(b):
    b <<= 1
    return (b ^ 0x11B) & 0xFF if b & 0x100 else b


def _make_sbox():
    # Multiplicative inverse in GF(2^8) followed by the affine map.
    def mul(a, b):
        r = 0
        while b:
            if b & 1:
                r ^= a
            a = _xtime(a)
            b >>= 1
        return r

    inv = [0] * 256
    for a in range(1, 256):
        for b in range(1, 256):
            if mul(a, b) == 1:
                inv[a] = b
                break
    box = []
    for a in range(256):
        x = inv[a]
        s = x
        for _ in range(4):
            x = ((x << 1) | (x >> 7)) & 0xFF
            s ^= x
        box.append(s ^ 0x63)
    return box


SBOX = _make_sbox()


def _expand_key(key):
    nk = len(key) // 4
    nr = nk + 6
    words = [list(key[4 * i:4 * i + 4]) for i in range(nk)]
    rcon = 1
    for i in range(nk, 4 * (nr + 1)):
        t = list(words[i - 1])
        if i % nk == 0:
            t = t[1:] + t[:1]
            t = [SBOX[b] for b in t]
            t[0] ^= rcon
            rcon = _xtime(rcon)
        elif nk > 6 and i % nk == 4:
            t = [SBOX[b] for b in t]
        words.append([a ^ b for a, b in zip(words[i - nk], t)])
    return [sum(words[4 * r:4 * r + 4], []) for r in range(nr + 1)]


def _encrypt_block(round_keys, block):
    s = [a ^ b for a, b in zip(block, round_keys[0])]
    nr = len(round_keys) - 1
    for r in range(1, nr + 1):
        s = [SBOX[b] for b in s]
        # ShiftRows on the column-major state: byte (row, col) sits at 4 * col + row.
        s = [s[(4 * (c + row) + row) % 16] for c in range(4) for row in range(4)]
        if r != nr:
            m = []
            for c in range(4):
                a = s[4 * c:4 * c + 4]
                t = a[0] ^ a[1] ^ a[2] ^ a[3]
                m += [a[i] ^ t ^ _xtime(a[i] ^ a[(i + 1) % 4]) for i in range(4)]
            s = m
        s = [a ^ b for a, b in zip(s, round_keys[r])]
    return bytes(s)


def aes_cbc_encrypt(key, iv, data):
    assert len(data) % 16 == 0
    rk = _expand_key(key)
    out = bytearray()
    chain = iv
    for i in range(0, len(data), 16):
        chain = _encrypt_block(rk, bytes(a ^ b for a, b in zip(data[i:i + 16], chain)))
        out += chain
    return bytes(out)


def _self_test():
    plain = bytes.fromhex("00112233445566778899aabbccddeeff")
    vectors = [
        ("000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a"),
        ("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
         "8ea2b7ca516745bfeafc49904b496089"),
    ]
    for key, expected in vectors:
        got = _encrypt_block(_expand_key(bytes.fromhex(key)), plain)
        assert got.hex() == expected, (key, got.hex())


# ---------------------------------------------------------------- password keys


def aes256_password_key(password, iterations=30000):
    """SHA-512 of P || X as PRF, INT(i) little-endian, 30000 iterations, 16 zero salt bytes,
    P = UTF-16LE password with its terminator; one 64-byte block, first 32 bytes kept."""
    p = password.encode("utf-16-le") + b"\0\0"
    salt = bytes(16)
    u = hashlib.sha512(p + salt + struct.pack("<I", 1)).digest()
    t = bytearray(u)
    for _ in range(iterations - 1):
        u = hashlib.sha512(p + u).digest()
        for i in range(64):
            t[i] ^= u[i]
    return bytes(t[:32])


def aes128_password_key(password, iv, factor=2000):
    """SHA-1 stretch: first 32 Windows-1252 password bytes, the 16-byte IV, 10 x factor rounds."""
    b = bytearray(48)
    pw = password.encode("cp1252")[:32]
    b[:len(pw)] = pw
    b[32:48] = iv
    k = bytearray(32)
    k[:20] = hashlib.sha1(bytes(b)).digest()
    for _ in range(10 * factor):
        k[:20] = hashlib.sha1(bytes(k)).digest()
        k[20:32] = hashlib.sha1(bytes(k[:20])).digest()[:12]
    return bytes(k[:16])


# ---------------------------------------------------------------- file layout

SIGNATURE = b"Dravens Ironvault Sealedchamber \x1a"
REFERENCE = bytes.fromhex(
    "3b9e14c752a06d1f88e3275c904bd2710ea639f4631dc8952a7eb046df085b00")


def field(text, size):
    raw = text.encode("cp1252")
    assert len(raw) <= size, (text, size)
    return raw + bytes(size - len(raw))


def history_entry(path, password, created, comment):
    rec = field(path, 260) + field(password, 64) + struct.pack("<Q", created)
    rec += field(comment, 64) + bytes(16)
    assert len(rec) == 412
    return rec


def header(version, algorithm, iv, key):
    h = SIGNATURE + bytes(64 - len(SIGNATURE))
    h += struct.pack("<H", version)
    h += aes_cbc_encrypt(key, iv, REFERENCE)
    h += iv
    h += struct.pack("<H", algorithm)
    h += bytes(126)
    assert len(h) == 242
    return h


def entry_record(key, iv, rec):
    cipher = aes_cbc_encrypt(key, iv, rec + bytes(4))
    return struct.pack(">I", len(cipher)) + cipher


# Mirrored by tests/history/history_test.cpp.
V2_PASSWORD = "Verlauf-Schl\u00fcssel"
V2_IV = bytes(range(0xA0, 0xB0))
V2_ENTRIES = [
    ("C:\\Users\\anna\\Documents\\Quartalsbericht.ivc", "Tr0ub4dor&3",
     133497696000000000, "Q1 figures"),
    # Every text field full: no terminators.
    ("D:\\" + "caf\u00e9\\" * 50 + "abc.ivc", "P" * 63 + "!", 0x01D9ABCD12345678,
     "c" * 63 + "."),
]
FUZZ_ITERATIONS = 3
FUZZ_STRETCH_FACTOR = 1
V1_PASSWORD = "legacy-history"
V1_IV = bytes.fromhex("0f1e2d3c4b5a69788796a5b4c3d2e1f0")
V1_ENTRY = ("C:\\Archive\\old.ivc", "secret", 0, "")


def write(directory, name, data):
    os.makedirs(directory, exist_ok=True)
    with open(os.path.join(directory, name), "wb") as f:
        f.write(data)


def main():
    argparse.ArgumentParser(
        description="Write the password history golden files into tests/data/history/ and "
        "the history reader's fuzz seeds into fuzz/corpus/history_reader/.").parse_args()
    _self_test()
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    out_dir = os.path.join(root, "tests", "data", "history")
    seed_dir = os.path.join(root, "fuzz", "corpus", "history_reader")

    key = aes256_password_key(V2_PASSWORD)
    v2 = header(2, 15, V2_IV, key)
    for e in V2_ENTRIES:
        v2 += entry_record(key, V2_IV, history_entry(*e))
    assert len(v2) == 1082
    write(out_dir, "history-v2.log", v2)

    key = aes128_password_key(V1_PASSWORD, V1_IV)
    v1 = header(1, 15, V1_IV, key) + entry_record(key, V1_IV, history_entry(*V1_ENTRY))
    write(out_dir, "history-v1.log", v1)

    key = aes128_password_key(V2_PASSWORD, V1_IV, FUZZ_STRETCH_FACTOR)
    seed = header(1, 14, V1_IV, key)
    for e in V2_ENTRIES:
        seed += entry_record(key, V1_IV, history_entry(*e))
    key = aes256_password_key(V2_PASSWORD, FUZZ_ITERATIONS)
    fuzz_v2 = header(2, 15, V2_IV, key)
    for e in V2_ENTRIES:
        fuzz_v2 += entry_record(key, V2_IV, history_entry(*e))
    write(seed_dir, "v2-two-entries", fuzz_v2)
    write(seed_dir, "v2-header-only", fuzz_v2[:242])
    write(seed_dir, "v1-two-entries", seed)


if __name__ == "__main__":
    main()
