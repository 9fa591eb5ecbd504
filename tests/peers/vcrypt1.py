#!/usr/bin/python3
"""Independent Qwik and VCrypt1 ciphers, for checking the agent's output.

usage: vcrypt1.py {qwik|vcrypt1} {enc|dec} PASSPHRASES_HEX IN_FILE OUT_FILE [LENGTHS]

PASSPHRASES_HEX is one or more pass phrases in hexadecimal, comma-separated;
the input holds one run of buffers per pass phrase. LENGTHS (comma-separated)
splits each run into buffers that are each enciphered in a call of their own;
by default the whole input is one buffer of the first pass phrase.
"""
import sys

MODULUS = 2147483647


def rotl8(b, n):
    return ((b << n) | (b >> (8 - n))) & 0xFF


def s32(v):
    v &= 0xFFFFFFFF
    return v - (1 << 32) if v & 0x80000000 else v


def tdiv(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b >= 0) else -q


def tmod(a, b):
    return a - b * tdiv(a, b)


def derive_key(phrase):
    n = len(phrase)
    return [rotl8(phrase[(3 * i // n + 3 * i + 1) % n], 4 - i) for i in range(4)]


def qwik(key, data, encrypt):
    out = bytearray()
    for i, b in enumerate(data):
        k = key[i % 4]
        out.append(rotl8(b ^ k, 5) if encrypt else rotl8(b, 3) ^ k)
    return bytes(out)


class Generator:
    def __init__(self, seed):
        self.s = seed

    def step(self):
        s = self.s
        if s > 127773:
            s = s32(tmod(s, 127773) * 16807 - tdiv(s, 127773) * 127773)
            if s <= 0:
                s = s32(s + MODULUS)
        else:
            s = tmod(s32(s * 16807), MODULUS)
        self.s = s


def vcrypt1_chunk(key, chunk, encrypt):
    c = len(chunk)
    seed = s32(((key[0] << 24) | (key[1] << 16) | (key[2] << 8) | key[3]) + c)
    if seed <= 0:
        seed = s32(seed + MODULUS)
    gen = Generator(seed)
    gen.step()

    def swap(buf):
        k = 0
        while 2 * k < c // 2:
            buf[2 * k], buf[c - 1 - 2 * k] = buf[c - 1 - 2 * k], buf[2 * k]
            k += 1

    def stream(buf):
        t = 24
        for i in range(c):
            buf[i] ^= (gen.s >> t) & 0xFF
            if t > 0:
                t -= 8
            else:
                t = 24
                gen.step()

    buf = bytearray(chunk)
    if encrypt:
        swap(buf)
        stream(buf)
    else:
        stream(buf)
        swap(buf)
    return bytes(buf)


def vcrypt1(key, data, encrypt):
    return b"".join(vcrypt1_chunk(key, data[i:i + 1024], encrypt) for i in range(0, len(data), 1024))


def main():
    kind, direction, phrase_hex, in_file, out_file = sys.argv[1:6]
    phrases = [bytes.fromhex(h) for h in phrase_hex.split(",")]
    with open(in_file, "rb") as f:
        data = f.read()
    lengths = [int(n) for n in sys.argv[6].split(",")] if len(sys.argv) > 6 else [len(data)]
    encrypt = direction == "enc"
    result = b""
    at = 0
    for phrase in phrases:
        for n in lengths:
            buffer = data[at:at + n]
            at += n
            if kind == "qwik":
                result += qwik(derive_key(phrase), buffer, encrypt)
            else:
                result += vcrypt1(derive_key(phrase[:63]), buffer, encrypt)
    with open(out_file, "wb") as f:
        f.write(result)

if __name__ == "__main__":
    main()
