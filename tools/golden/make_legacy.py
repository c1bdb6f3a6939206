#!/usr/bin/env python3
"""Writes the format-1 golden archives into tests/data/legacy/.

Standard library only. Every archive is made from fixed content, so running the script again
gives the same bytes (as long as the bz2 module's libbzip2 compresses the same way; the outputs
are committed, so tests never depend on that).

For each archive <stem>.ivc it writes:
  expected/<stem>/<path>   the plaintext of every entry that extraction must produce
  <stem>.manifest          one line per expected file: "<filetime> <attributes> <path>"
                           (path in UTF-8, relative, '/' separators, may contain spaces)
Archives that must be refused get no manifest.

Usage: make_legacy.py [output folder]   (default: tests/data/legacy beside this repository root)
"""

import argparse
import bz2
import hashlib
import os
import shutil
import struct

PASSWORD = b"Sesame-2004"

# --------------------------------------------------------------------------------------------
# AES-128 encryption (FIPS-197), enough for ECB and CBC encryption.


def _xtime(a):
    a <<= 1
    return (a ^ 0x11B) if a & 0x100 else a


def _gmul(a, b):
    r = 0
    while b:
        if b & 1:
            r ^= a
        a = _xtime(a)
        b >>= 1
    return r


def _make_sbox():
    sbox = [0] * 256
    for x in range(256):
        inv = 0
        if x:
            for y in range(1, 256):
                if _gmul(x, y) == 1:
                    inv = y
                    break
        s = inv
        for shift in range(1, 5):
            s ^= ((inv << shift) | (inv >> (8 - shift))) & 0xFF
        sbox[x] = s ^ 0x63
    return sbox


SBOX = _make_sbox()


def _expand_key(key):
    assert len(key) == 16
    words = [list(key[i:i + 4]) for i in range(0, 16, 4)]
    rcon = 1
    for i in range(4, 44):
        t = list(words[i - 1])
        if i % 4 == 0:
            t = t[1:] + t[:1]
            t = [SBOX[b] for b in t]
            t[0] ^= rcon
            rcon = _xtime(rcon)
        words.append([a ^ b for a, b in zip(words[i - 4], t)])
    return [sum(words[r * 4:r * 4 + 4], []) for r in range(11)]


def _encrypt_block(round_keys, block):
    s = [b ^ k for b, k in zip(block, round_keys[0])]
    for rnd in range(1, 11):
        s = [SBOX[b] for b in s]
        # State is column-major: byte index = 4 * column + row.
        s = [s[(4 * ((c + r) % 4)) + r] for c in range(4) for r in range(4)]
        if rnd != 10:
            mixed = []
            for c in range(4):
                a = s[4 * c:4 * c + 4]
                mixed += [
                    _gmul(a[0], 2) ^ _gmul(a[1], 3) ^ a[2] ^ a[3],
                    a[0] ^ _gmul(a[1], 2) ^ _gmul(a[2], 3) ^ a[3],
                    a[0] ^ a[1] ^ _gmul(a[2], 2) ^ _gmul(a[3], 3),
                    _gmul(a[0], 3) ^ a[1] ^ a[2] ^ _gmul(a[3], 2),
                ]
            s = mixed
        s = [b ^ k for b, k in zip(s, round_keys[rnd])]
    return bytes(s)


def aes128_ecb_encrypt(key, data):
    assert len(data) % 16 == 0
    rk = _expand_key(key)
    return b"".join(_encrypt_block(rk, data[i:i + 16]) for i in range(0, len(data), 16))


def aes128_cbc_encrypt(key, iv, data):
    assert len(data) % 16 == 0
    rk = _expand_key(key)
    out = []
    prev = iv
    for i in range(0, len(data), 16):
        prev = _encrypt_block(rk, bytes(a ^ b for a, b in zip(data[i:i + 16], prev)))
        out.append(prev)
    return b"".join(out)


def _self_test():
    # FIPS-197 appendix C.1.
    key = bytes(range(16))
    plain = bytes.fromhex("00112233445566778899aabbccddeeff")
    assert aes128_ecb_encrypt(key, plain).hex() == "69c4e0d86a7b0430d8cdb78070b4c55a"


# --------------------------------------------------------------------------------------------
# Format-1 key derivation and records.


def md5(data):
    return hashlib.md5(data).digest()


def stretch_key(password, version, factor):
    b = bytearray(32)
    b[0:16] = md5(password)
    b[16:32] = md5(bytes(b[0:16]))
    if version >= 110:
        for _ in range(10 * factor):
            b[0:16] = md5(bytes(b[0:32]))
            b[16:32] = md5(bytes(b[0:16]))
    return bytes(b[0:16])


def stretch_iv(password, version, factor):
    p = md5(password)
    q = md5(p)
    if version >= 110:
        for _ in range(factor):
            p = md5(q)
            q = md5(p)
    return q


BANNER = (b"Ironvault Sealedchamber\r\nContainer format 1\r\n\r\nENCRYPTED FILE.\r\n\x1a").ljust(
    128, b"\0")

FILETIME_UNIX_EPOCH = 116444736000000000


def filetime(unix_seconds, hundred_ns=0):
    return FILETIME_UNIX_EPOCH + unix_seconds * 10_000_000 + hundred_ns


class Entry:
    def __init__(self, name, content, compressed=False, attributes=0x20,
                 time=filetime(1083827289, 1234567), min_reader=100, header_extra=0,
                 md5_override=None, expect=None):
        self.name = name                  # bytes as stored (Windows-1252, backslashes)
        self.content = content
        self.compressed = compressed
        self.attributes = attributes
        self.time = time
        self.min_reader = min_reader
        self.header_extra = header_extra  # extra header bytes beyond 592, skipped by readers
        self.md5_override = md5_override
        self.expect = expect              # UTF-8 relative path the reader must produce


def container_header(version, check, algorithm, count, factor, min_reader, identifier,
                     header_extra=0):
    h = struct.pack("<HHH", 16, 80 + header_extra, version) + check
    h += struct.pack("<HIII", algorithm, count, factor, min_reader)
    h += identifier.ljust(44, b"\0")
    assert len(h) == 80
    return h + bytes(range(header_extra))


def entry_record(e, key, iv):
    payload = bz2.compress(e.content, 9) if e.compressed else e.content
    payload += bytes((-len(payload)) % 16)
    stored = aes128_cbc_encrypt(key, iv, payload)
    name_field = e.name.ljust(260, b"\0")[:260]
    unused_path = b"C:\\Documents\\" + e.name
    h = struct.pack("<HHII", 48, 592 + e.header_extra, 0x5EED, len(stored))
    h += name_field + unused_path.ljust(260, b"\0")[:260]
    h += e.md5_override if e.md5_override is not None else md5(e.content)
    h += struct.pack("<IQIIII", e.attributes, e.time, 1 if e.compressed else 0, e.min_reader,
                     0xFFFFFFFF, len(e.content))
    h += bytes(16)
    assert len(h) == 592
    return h + b"\xAA" * e.header_extra + stored


def archive(entries, version=110, factor=2, algorithm=14, min_reader=100, count=None,
            container_extra=0, password=PASSWORD):
    key = stretch_key(password, version, factor)
    iv = stretch_iv(password, version, factor)
    check = aes128_ecb_encrypt(key, b"Ironvault" + bytes(7))
    body = b"".join(entry_record(e, key, iv) for e in entries)
    head = container_header(version, check, algorithm,
                            len(entries) if count is None else count, factor, min_reader,
                            b"{6F1C0D3E-2B4A-4C5D-9E8F-0A1B2C3D4E5F}", container_extra)
    return BANNER + head + body


# --------------------------------------------------------------------------------------------
# Fixed content.


def text_content():
    lines = [f"Line {i:04d}: the quick brown fox jumps over the lazy dog.\n" for i in range(200)]
    return "".join(lines).encode("ascii")


def binary_content(n, seed):
    out = bytearray()
    x = seed
    while len(out) < n:
        x = (x * 1103515245 + 12345) & 0x7FFFFFFF
        out.append((x >> 16) & 0xFF)
    return bytes(out)


TEXT = text_content()                        # 12000 bytes, compresses well
BINARY = binary_content(1000, 7)             # 1000 bytes: not a multiple of 16
ZEROS = bytes(70000)                         # compressed, long runs
MIXED = binary_content(3000, 99) + TEXT[:5000]


def golden_set():
    """(stem, archive bytes, entries whose expect is set must appear after extraction)."""
    sets = []

    v100 = [
        Entry(b"readme.txt", TEXT),
        Entry(b"data.bin", BINARY, compressed=True, time=filetime(946684800)),
        Entry(b"locked.txt", b"read-only content\n", attributes=0x01,
              time=filetime(1234567890, 5)),
    ]
    # The factor field is ignored below version 110: 7 here proves it.
    sets.append(("v100", archive(v100, version=100, factor=7), v100))

    v110 = [
        Entry(b"readme.txt", TEXT, min_reader=110),
        Entry(b"zeros.bin", ZEROS, compressed=True, min_reader=110),
        Entry(b"mixed.bin", MIXED, compressed=True, time=filetime(1600000000, 9999999)),
        Entry(b"empty.txt", b""),
        Entry(b"empty-compressed.txt", b"", compressed=True),
        Entry(b"caf\xe9 cr\xe8me.txt", b"Windows-1252 name\n"),
    ]
    sets.append(("v110", archive(v110, version=110, factor=2, min_reader=110), v110))

    sets.append(("empty", archive([], version=110, factor=2), []))

    sub = [
        Entry(b"top.txt", b"top\n"),
        Entry(b"docs\\notes.txt", TEXT[:700], compressed=True),
        Entry(b"docs\\deep\\r\xe9sum\xe9.bin", BINARY),
    ]
    sets.append(("subfolder", archive(sub), sub))

    extended = [Entry(b"skip.txt", TEXT[:300], header_extra=40),
                Entry(b"after.txt", b"after the longer header\n", compressed=True)]
    sets.append(("extended_headers", archive(extended, container_extra=24), extended))

    bad = [Entry(b"first.txt", b"first entry is fine\n"),
           Entry(b"second.txt", b"second entry has a wrong hash\n",
                 md5_override=md5(b"something else")),
           Entry(b"third.txt", b"never reached\n")]
    sets.append(("bad_md5", archive(bad), bad[:1]))

    sets.append(("aes256", archive([Entry(b"x.txt", b"x\n")], algorithm=15), []))

    hostile_names = [
        b"..\\evil.txt",
        b"sub\\..\\..\\evil.txt",
        b"\\evil.txt",
        b"/evil.txt",
        b"C:\\evil.txt",
        b"C:evil.txt",
        b"\\\\server\\share\\evil.txt",
        b"sub\\\\evil.txt",
        b".\\evil.txt",
        b"sub\\evil.txt\\",
        b"sub/../../evil.txt",
        b"",
        b"E" * 260,                          # no terminator inside the name field
        b"link\\evil.txt",                   # tests put a symbolic link named "link" in place
    ]
    for i, name in enumerate(hostile_names):
        # A harmless entry first, so a reader that writes anything at all is caught.
        entries = [Entry(b"harmless.txt", b"ok\n"), Entry(name, b"must never be written\n")]
        sets.append((f"hostile_{i:02d}", archive(entries), entries[:1]))

    return sets


def write_all(out_dir):
    expected_root = os.path.join(out_dir, "expected")
    if os.path.isdir(expected_root):
        shutil.rmtree(expected_root)
    for name in os.listdir(out_dir) if os.path.isdir(out_dir) else []:
        if name.endswith((".ivc", ".manifest")):
            os.remove(os.path.join(out_dir, name))
    os.makedirs(expected_root, exist_ok=True)

    for stem, data, entries in golden_set():
        with open(os.path.join(out_dir, stem + ".ivc"), "wb") as f:
            f.write(data)
        if stem == "aes256":
            continue
        lines = []
        stem_dir = os.path.join(expected_root, stem)
        os.makedirs(stem_dir, exist_ok=True)
        for e in entries:
            rel = e.name.decode("cp1252").replace("\\", "/")
            path = os.path.join(stem_dir, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(e.content)
            lines.append(f"{e.time} {e.attributes} {rel}\n")
        with open(os.path.join(out_dir, stem + ".manifest"), "w", encoding="utf-8",
                  newline="\n") as f:
            f.writelines(lines)


def main():
    parser = argparse.ArgumentParser(
        description="Write the format-1 golden archives, the plaintext extraction must give "
        "and one manifest per archive that must open.")
    parser.add_argument("out_dir", nargs="?", metavar="OUTDIR",
                        help="output folder; its archives, manifests and expected/ are "
                        "replaced (default: tests/data/legacy)")
    args = parser.parse_args()
    _self_test()
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    out_dir = args.out_dir if args.out_dir is not None else os.path.join(root, "tests", "data",
                                                                         "legacy")
    os.makedirs(out_dir, exist_ok=True)
    write_all(out_dir)


if __name__ == "__main__":
    main()
