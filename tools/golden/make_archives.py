#!/usr/bin/env python3
"""Builds reference archives (format 210) independently of the C++ engine, and checks archives.

  make_archives.py [OUTDIR]          write the reference archives, their plaintext files and
                                     manifest.txt into OUTDIR (default tests/data/archive210)
  make_archives.py --check FILE PW   read an archive with password PW, verify every checksum and
                                     print one line per entry: name, size, SHA-1 of the contents

Everything here is written from the format description alone: AES (FIPS-197) in pure Python,
SHA-1 / SHA-512 from hashlib, bzip2 from the bz2 module (libbzip2, block size 9, work factor 0).
Keys, IVs and identifiers are fixed so that the outputs never change.
"""

import argparse
import bz2
import hashlib
import os
import struct
import sys

# ---------------------------------------------------------------------------------------------
# AES

def _xtime(a):
    a <<= 1
    return (a ^ 0x11B) & 0xFF if a & 0x100 else a


def _mul(a, b):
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
                if _mul(x, y) == 1:
                    inv = y
                    break
        s = inv
        r = inv
        for _ in range(4):
            r = ((r << 1) | (r >> 7)) & 0xFF
            s ^= r
        sbox[x] = s ^ 0x63
    inv_sbox = [0] * 256
    for i, v in enumerate(sbox):
        inv_sbox[v] = i
    return sbox, inv_sbox


SBOX, INV_SBOX = _make_sbox()
MUL2 = [_mul(x, 2) for x in range(256)]
MUL3 = [_mul(x, 3) for x in range(256)]
MUL9 = [_mul(x, 9) for x in range(256)]
MUL11 = [_mul(x, 11) for x in range(256)]
MUL13 = [_mul(x, 13) for x in range(256)]
MUL14 = [_mul(x, 14) for x in range(256)]


class Aes:
    def __init__(self, key):
        assert len(key) in (16, 24, 32)
        nk = len(key) // 4
        self.nr = nk + 6
        words = [list(key[4 * i:4 * i + 4]) for i in range(nk)]
        rcon = 1
        for i in range(nk, 4 * (self.nr + 1)):
            t = list(words[i - 1])
            if i % nk == 0:
                t = t[1:] + t[:1]
                t = [SBOX[b] for b in t]
                t[0] ^= rcon
                rcon = _xtime(rcon)
            elif nk > 6 and i % nk == 4:
                t = [SBOX[b] for b in t]
            words.append([words[i - nk][j] ^ t[j] for j in range(4)])
        self.round_keys = []
        for r in range(self.nr + 1):
            rk = []
            for w in words[4 * r:4 * r + 4]:
                rk.extend(w)
            self.round_keys.append(rk)

    def encrypt_block(self, block):
        s = [b ^ k for b, k in zip(block, self.round_keys[0])]
        for r in range(1, self.nr + 1):
            s = [SBOX[b] for b in s]
            # ShiftRows: state is column-major, s[c*4 + row]
            s = [s[((c + row) % 4) * 4 + row] for c in range(4) for row in range(4)]
            if r != self.nr:
                t = []
                for c in range(4):
                    a0, a1, a2, a3 = s[4 * c:4 * c + 4]
                    t += [MUL2[a0] ^ MUL3[a1] ^ a2 ^ a3,
                          a0 ^ MUL2[a1] ^ MUL3[a2] ^ a3,
                          a0 ^ a1 ^ MUL2[a2] ^ MUL3[a3],
                          MUL3[a0] ^ a1 ^ a2 ^ MUL2[a3]]
                s = t
            s = [b ^ k for b, k in zip(s, self.round_keys[r])]
        return bytes(s)

    def decrypt_block(self, block):
        s = [b ^ k for b, k in zip(block, self.round_keys[self.nr])]
        for r in range(self.nr - 1, -1, -1):
            s = [s[((c - row) % 4) * 4 + row] for c in range(4) for row in range(4)]
            s = [INV_SBOX[b] for b in s]
            s = [b ^ k for b, k in zip(s, self.round_keys[r])]
            if r != 0:
                t = []
                for c in range(4):
                    a0, a1, a2, a3 = s[4 * c:4 * c + 4]
                    t += [MUL14[a0] ^ MUL11[a1] ^ MUL13[a2] ^ MUL9[a3],
                          MUL9[a0] ^ MUL14[a1] ^ MUL11[a2] ^ MUL13[a3],
                          MUL13[a0] ^ MUL9[a1] ^ MUL14[a2] ^ MUL11[a3],
                          MUL11[a0] ^ MUL13[a1] ^ MUL9[a2] ^ MUL14[a3]]
                s = t
        return bytes(s)


def cbc_encrypt(aes, data, iv=bytes(16)):
    assert len(data) % 16 == 0
    out = bytearray()
    prev = iv
    for i in range(0, len(data), 16):
        prev = aes.encrypt_block(bytes(a ^ b for a, b in zip(data[i:i + 16], prev)))
        out += prev
    return bytes(out)


def cbc_decrypt(aes, data, iv=bytes(16)):
    assert len(data) % 16 == 0
    out = bytearray()
    prev = iv
    for i in range(0, len(data), 16):
        block = data[i:i + 16]
        out += bytes(a ^ b for a, b in zip(aes.decrypt_block(block), prev))
        prev = block
    return bytes(out)


def _self_test():
    # FIPS-197 appendix C.
    plain = bytes.fromhex("00112233445566778899aabbccddeeff")
    for key, expect in (
            ("000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a"),
            ("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
             "8ea2b7ca516745bfeafc49904b496089")):
        aes = Aes(bytes.fromhex(key))
        assert aes.encrypt_block(plain).hex() == expect
        assert aes.decrypt_block(bytes.fromhex(expect)) == plain

# ---------------------------------------------------------------------------------------------
# Format

MAGIC = 0x11400345
CHUNK = 524288
BANNER = (b"Ironvault Sealedchamber\r\nContainer format 2004 Dravens Tessaris\r\n\r\n"
          b"ENCRYPTED FILE.\r\n\x1a").ljust(128, b"\0")
CHECK_BLOCK = b"Ironvault".ljust(16, b"\0")
BOM = b"\xef\xbb\xbf"


def password_key(algorithm, password, iv, factor):
    """Password key: SHA-512 derivation (15) or SHA-1 stretching (14)."""
    pw = password.encode("cp1252")
    if algorithm == 15:
        p = password.encode("utf-16-le") + b"\0\0"
        u = hashlib.sha512(p + bytes(16) + struct.pack("<I", 1)).digest()
        t = bytearray(u)
        for _ in range(30000 - 1):
            u = hashlib.sha512(p + u).digest()
            for i in range(64):
                t[i] ^= u[i]
        return bytes(t[:32])
    b = bytearray(48)
    b[:min(48, len(pw))] = pw[:48]
    b[32:48] = iv
    k = bytearray(32)
    k[:20] = hashlib.sha1(bytes(b)).digest()
    for _ in range(10 * factor):
        k[:20] = hashlib.sha1(bytes(k)).digest()
        k[20:32] = hashlib.sha1(bytes(k[:20])).digest()[:12]
    return bytes(k[:16])


def content_key(algorithm, data_key):
    return data_key[:16] if algorithm == 14 else data_key


def identifier_text(guid):
    d1, d2, d3 = struct.unpack("<IHH", guid[:8])
    tail = guid[8:16].split(b"\0")[0].rjust(8, b" ")  # "%8.8s"
    text = b"%08X%04X%04X" % (d1, d2, d3) + tail + b" "
    return text.ljust(26, b"\0")


def block_header(btype, length, version, payload):
    return struct.pack("<HHHHII8s", btype, length, version, 0, payload, MAGIC, bytes(8))


def name_bytes(name):
    """Stored form of a name: Windows-1252 when possible, else the UTF-8 mark and UTF-8."""
    try:
        raw = name.encode("cp1252")
        if not raw.startswith(BOM):
            return raw
    except UnicodeEncodeError:
        pass
    return BOM + name.encode("utf-8")


def name_text(raw):
    if raw.startswith(BOM):
        try:
            return raw[3:].decode("utf-8")
        except UnicodeDecodeError:
            pass
    return raw.decode("cp1252", errors="replace")


def upper_key(raw):
    return bytes(c - 32 if 0x61 <= c <= 0x7A else c for c in raw)


def header_bytes(algorithm, compression, option, check, wrapped, identifier, iv):
    writer = 200 if algorithm == 14 else 210
    h = struct.pack("<HHHHII8sI16s32sHHIIII26s16s22s", 16, 164, 210, 0, 0, MAGIC, bytes(8),
                    option, check, wrapped, algorithm, 0, compression, 0, 2000, writer,
                    identifier, iv, bytes(22))
    assert len(h) == 160
    return h + hashlib.sha1(h).digest()[:4]


def encode_chunk(aes, chunk, compress):
    digest = hashlib.sha1(chunk).digest()[:16]
    flag, body = 0, chunk
    if compress and chunk:
        packed = bz2.compress(chunk, 9)
        if len(packed) < len(chunk):
            flag, body = 1, packed
    m = (len(body) + 15) // 16 * 16
    payload = cbc_encrypt(aes, body.ljust(m, b"\0"))
    head = block_header(48, 76, 200, m) + struct.pack("<III16s24s", flag, len(chunk), m, digest,
                                                      bytes(24))
    return head + payload, m


def build_archive(path, password, algorithm, compression, files, data_key, iv, guid,
                  option=0, directory=True):
    """files: list of (name, contents, date, time, attributes) in the order they are written."""
    pkey = password_key(algorithm, password, iv, 2000)
    wrapped = cbc_encrypt(Aes(pkey), data_key, iv)
    aes = Aes(content_key(algorithm, data_key))
    check = aes.encrypt_block(CHECK_BLOCK)
    out = bytearray(BANNER)
    out += header_bytes(algorithm, compression, option, check, wrapped, identifier_text(guid), iv)
    records = []
    for name, data, date, time, attributes in files:
        raw = name_bytes(name)
        offset = len(out)
        initial = raw.ljust(260, b"\0") + struct.pack("<HHIII28s", date, time, attributes, 0,
                                                      len(data), bytes(28))
        out += block_header(32, 328, 200, 0) + cbc_encrypt(aes, initial)
        stored = 0
        pos = 0
        while True:
            chunk = data[pos:pos + CHUNK]
            block, m = encode_chunk(aes, chunk, compression == 1)
            out += block
            stored += m
            pos += len(chunk)
            if len(chunk) < CHUNK:
                break
        records.append((raw, date, time, attributes, len(data), stored, offset))
    if directory:
        records.sort(key=lambda r: upper_key(r[0]))
        version = 200 if algorithm == 14 else 210
        head = block_header(64, 24, version, 304 * len(records))
        out += head
        for raw, date, time, attributes, size, stored, offset in records:
            rec = struct.pack("<I260sHHIIIIIII8s", MAGIC, raw, date, time, attributes, 0, size, 0,
                              stored, 0, offset, bytes(8))
            out += cbc_encrypt(aes, rec)
        out += head
    with open(path, "wb") as f:
        f.write(out)
    return records


# ---------------------------------------------------------------------------------------------
# Reader

class BadArchive(Exception):
    pass


def read_archive(path, password):
    """Returns (header fields, [(name bytes, size, contents)]) after verifying everything."""
    data = open(path, "rb").read()
    if len(data) < 292:
        raise BadArchive("short file")
    h = data[128:292]
    (htype, hlen, fmt, _, _, magic, _, option, check, wrapped, algorithm, _, compression, _,
     factor, writer, ident, iv, _) = struct.unpack("<HHHHII8sI16s32sHHIIII26s16s22s", h[:160])
    if htype != 16 or magic != MAGIC:
        raise BadArchive("not an archive")
    if writer > 210:
        raise BadArchive("newer version")
    if hashlib.sha1(h[:160]).digest()[:4] != h[160:164]:
        raise BadArchive("header checksum")
    if algorithm not in (14, 15):
        raise BadArchive("algorithm")
    pkey = password_key(algorithm, password, iv, factor)
    data_key = cbc_decrypt(Aes(pkey), wrapped, iv)
    aes = Aes(content_key(algorithm, data_key))
    if aes.encrypt_block(CHECK_BLOCK) != check:
        raise BadArchive("wrong password")

    entries = []  # (name, date, time, attributes, size, stored, offset)
    trailer = data[-24:]
    btype, blen, bver, _, payload, bmagic = struct.unpack("<HHHHII", trailer[:16])
    if bmagic == MAGIC and btype == 64 and bver in (200, 210):
        if payload % 304 or payload + 48 + 292 > len(data):
            raise BadArchive("directory size")
        if data[-48 - payload:-24 - payload] != trailer:
            raise BadArchive("leading directory header differs")
        start = len(data) - 24 - payload
        for i in range(payload // 304):
            rec = cbc_decrypt(aes, data[start + 304 * i:start + 304 * (i + 1)])
            (rmagic, raw, date, time, attributes, _, size, _, stored, _, offset,
             _) = struct.unpack("<I260sHHIIIIIII8s", rec)
            if rmagic != MAGIC:
                raise BadArchive("record magic")
            entries.append((raw.split(b"\0")[0], date, time, attributes, size, stored, offset))
        keys = [upper_key(e[0]) for e in entries]
        if keys != sorted(keys) or len(set(keys)) != len(keys):
            raise BadArchive("directory order")
        data_end = start - 24
    else:
        pos = 292
        data_end = len(data)
        while pos + 24 <= len(data):
            btype, blen, bver, _, payload, bmagic = struct.unpack("<HHHHII", data[pos:pos + 16])
            if bmagic != MAGIC:
                break
            if btype == 32:
                rec = cbc_decrypt(aes, data[pos + 24:pos + 328])
                raw = rec[:260].split(b"\0")[0]
                date, time, attributes, _, size = struct.unpack("<HHIII", rec[260:276])
                entries.append((raw, date, time, attributes, size, 0, pos))
            pos += blen + payload

    result = []
    for raw, date, time, attributes, size, stored, offset in entries:
        btype, blen, bver, _, payload, bmagic = struct.unpack("<HHHHII",
                                                              data[offset:offset + 16])
        if btype != 32 or blen != 328 or payload != 0 or bmagic != MAGIC:
            raise BadArchive("entry header of %r" % raw)
        initial = cbc_decrypt(aes, data[offset + 24:offset + 328])
        if initial[:260].split(b"\0")[0] != raw:
            raise BadArchive("entry name of %r" % raw)
        pos = offset + 328
        contents = bytearray()
        total_m = 0
        while True:
            if pos + 76 > data_end:
                raise BadArchive("entry %r cut short" % raw)
            (btype, blen, bver, _, payload, bmagic, _, flag, n,
             m, digest) = struct.unpack("<HHHHII8sIII16s", data[pos:pos + 52])
            if bmagic != MAGIC or btype != 48 or blen != 76 or payload != m or m % 16:
                raise BadArchive("data block of %r" % raw)
            if pos + 76 + m > data_end:
                raise BadArchive("payload of %r cut short" % raw)
            body = cbc_decrypt(aes, data[pos + 76:pos + 76 + m])
            if flag == 1:
                chunk = bz2.BZ2Decompressor().decompress(body)
            elif flag == 0:
                chunk = body[:n]
            else:
                raise BadArchive("compression flag %d" % flag)
            if len(chunk) != n or hashlib.sha1(chunk).digest()[:16] != digest:
                raise BadArchive("checksum of %r" % raw)
            contents += chunk
            total_m += m
            pos += 76 + m
            if n < CHUNK:
                break
        if len(contents) != size:
            raise BadArchive("size of %r" % raw)
        if stored and stored != total_m:
            raise BadArchive("stored size of %r" % raw)
        result.append((raw, size, bytes(contents)))
    info = dict(algorithm=algorithm, compression=compression, option=option, format=fmt,
                writer=writer, identifier=ident)
    return info, result


def check(path, password):
    try:
        _, entries = read_archive(path, password)
    except BadArchive as e:
        print("bad archive: %s" % e)
        return 1
    for raw, size, contents in entries:
        print("%s\t%d\t%s" % (name_text(raw), size, hashlib.sha1(contents).hexdigest()))
    return 0


# ---------------------------------------------------------------------------------------------
# Reference archives

DATE = 0x5A21  # 2025-01-01
TIME = 0x6000  # 12:00:00
ARCHIVE_BIT = 0x20


def pseudo_random(n, seed):
    out = bytearray()
    counter = 0
    while len(out) < n:
        out += hashlib.sha512(seed + struct.pack("<I", counter)).digest()
        counter += 1
    return bytes(out[:n])


def text_bytes(n):
    line = b"The quick brown fox jumps over the lazy dog. 0123456789\r\n"
    return (line * (n // len(line) + 1))[:n]


def reference_set():
    key = bytes(range(0x40, 0x60))
    iv = bytes(range(0xA0, 0xB0))
    guid = bytes.fromhex("78563412 3412 7856 9abc def012345678".replace(" ", ""))
    mixed = [
        ("readme.txt", text_bytes(3000), DATE, TIME, ARCHIVE_BIT),
        ("empty.dat", b"", DATE, TIME, 0),
        ("docs\\Notes.txt", b"abc", DATE + 1, TIME + 2, 0x01),
        ("B.bin", pseudo_random(70000, b"B"), DATE, TIME, 0),
        ("a1.txt", b"first", DATE, TIME, 0),
        ("caf\u00e9.txt", "caf\u00e9\n".encode("cp1252"), DATE, TIME, 0),
        ("\u65e5\u672c.txt", "\u65e5\u672c".encode("utf-8"), DATE, TIME, 0),
    ]
    return [
        # file, password, algorithm, compression, files, directory
        ("empty_aes256.ivc", "golden", 15, 1, [], True),
        ("one5_aes256.ivc", "golden", 15, 1, [("hello.txt", b"hello", DATE, TIME, ARCHIVE_BIT)],
         True),
        ("mixed_aes128_bzip2.ivc", "Secret-128", 14, 1, mixed, True),
        ("mixed_aes256_stored.ivc", "Secret-256", 15, 0, mixed, True),
        ("chunk_aes256.ivc", "golden", 15, 1,
         [("chunk.bin", pseudo_random(CHUNK, b"chunk"), DATE, TIME, 0),
          ("zeros.bin", bytes(CHUNK + 5), DATE, TIME, 0)], True),
        ("nodir_aes128.ivc", "Secret-128", 14, 1, mixed[:3], False),
    ], key, iv, guid


def generate(outdir):
    os.makedirs(os.path.join(outdir, "plain"), exist_ok=True)
    archives, key, iv, guid = reference_set()
    lines = [
        "# Reference archives made by tools/golden/make_archives.py (do not edit).",
        "# datakey HEX | keywrapiv HEX | identifier HEX",
        "# archive FILE PASSWORD ALGORITHM COMPRESSION OPTION FILESIZE HASDIRECTORY",
        "# entry FILE NAMEHEX SIZE DATE TIME ATTRIBUTES OFFSET STOREDSIZE PLAINFILE",
        "datakey %s" % key.hex(),
        "keywrapiv %s" % iv.hex(),
        "identifier %s" % identifier_text(guid).hex(),
    ]
    plain_index = 0
    for fname, password, algorithm, compression, files, directory in archives:
        path = os.path.join(outdir, fname)
        records = build_archive(path, password, algorithm, compression, files, key, iv, guid,
                                directory=directory)
        size = os.path.getsize(path)
        lines.append("archive %s %s %d %d 0 %d %d" % (fname, password, algorithm, compression,
                                                      size, 1 if directory else 0))
        contents = {name_bytes(f[0]): f[1] for f in files}
        for raw, date, time, attributes, esize, stored, offset in sorted(
                records, key=lambda r: upper_key(r[0])):
            plain = "plain/%02d.bin" % plain_index
            plain_index += 1
            with open(os.path.join(outdir, plain), "wb") as f:
                f.write(contents[raw])
            lines.append("entry %s %s %d %d %d %d %d %d %s" % (
                fname, raw.hex(), esize, date, time, attributes, offset,
                stored if directory else 0, plain))
        # The writer's output must read back.
        _, entries = read_archive(path, password)
        assert {e[0]: e[2] for e in entries} == contents, fname
    with open(os.path.join(outdir, "manifest.txt"), "w", newline="\n") as f:
        f.write("\n".join(lines) + "\n")


def parse_args(argv):
    parser = argparse.ArgumentParser(
        usage="%(prog)s [-h] [OUTDIR]\n       %(prog)s --check FILE PASSWORD",
        description="Write the format-210 reference archives, or check an archive, "
        "independently of the C++ engine.")
    parser.add_argument(
        "outdir", nargs="?", metavar="OUTDIR",
        help="folder for the archives, their plaintext files and manifest.txt "
        "(default: tests/data/archive210)")
    # Everything after --check is taken as is, so that a password may start with '-'.
    parser.add_argument(
        "--check", nargs=argparse.REMAINDER,
        help="FILE PASSWORD: read archive FILE with PASSWORD, verify every checksum and print "
        "one line per entry: name, size, SHA-1 of the contents; exit status 1 if the archive "
        "is bad")
    args = parser.parse_args(argv)
    if args.check is not None:
        if len(args.check) != 2:
            parser.error("--check takes FILE PASSWORD")
        if args.outdir is not None:
            parser.error("--check takes no output folder")
    return args


def main(argv):
    args = parse_args(argv)
    _self_test()
    if args.check is not None:
        return check(*args.check)
    here = os.path.dirname(os.path.abspath(__file__))
    generate(args.outdir if args.outdir is not None else
             os.path.join(here, "..", "..", "tests", "data", "archive210"))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
