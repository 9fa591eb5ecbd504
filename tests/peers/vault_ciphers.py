"""Ciphers of the vault protocol, written independently for the test vault.

Every cipher works in place semantics (same length out as in) and restarts
from its fixed initialisation vector at every call. Pass phrases are bytes;
like a C text they end at their first zero byte.
"""
import hashlib
import warnings

from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

try:
    from cryptography.hazmat.decrepit.ciphers.algorithms import Blowfish as _Blowfish
    from cryptography.hazmat.decrepit.ciphers.algorithms import TripleDES as _TripleDES
except ImportError:  # Debian 12 ships cryptography 38, before "decrepit" existed
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        _Blowfish = algorithms.Blowfish
        _TripleDES = algorithms.TripleDES

import vcrypt1

DEFAULT_SECRET = b"Xq4!Lz8%Tn2&Hv6^Pb0="
DEFAULT_IV = bytes.fromhex("EBDAB03708A7249A")


def _quiet(factory, *args):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        return factory(*args)


def c_text(phrase):
    """The pass phrase as a C function would read it: up to its first zero byte."""
    if isinstance(phrase, str):
        phrase = phrase.encode("latin-1")
    cut = phrase.find(b"\0")
    return phrase if cut < 0 else phrase[:cut]


def rotl8(b, n):
    return ((b << n) | (b >> (8 - n))) & 0xFF


def _ecb(algorithm, data, encrypt=True):
    cipher = Cipher(algorithm, modes.ECB())
    ctx = cipher.encryptor() if encrypt else cipher.decryptor()
    return ctx.update(data) + ctx.finalize()


def _cbc(algorithm, iv, data, encrypt):
    cipher = Cipher(algorithm, modes.CBC(iv))
    ctx = cipher.encryptor() if encrypt else cipher.decryptor()
    return ctx.update(data) + ctx.finalize()


def _xor(a, b):
    return bytes(x ^ y for x, y in zip(a, b))


class Blowfish:
    """Blowfish over an MD5 key: CBC for whole blocks, 64-bit CFB for the tail."""

    def __init__(self, phrase, iv=DEFAULT_IV, key_bytes=16):
        phrase = c_text(phrase)
        if not phrase:
            raise ValueError("empty pass phrase")
        self.algorithm = _quiet(_Blowfish, hashlib.md5(phrase).digest()[:key_bytes])
        self.iv = iv

    def crypt(self, data, encrypt):
        n = len(data)
        w = n - n % 8
        head = _cbc(self.algorithm, self.iv, data[:w], encrypt) if w else b""
        if n == w:
            return head
        chain = (head if encrypt else data[:w])[-8:] if w else self.iv
        keystream = _ecb(self.algorithm, chain)
        return head + _xor(data[w:], keystream)


class Aes128:
    """AES-128 over an MD5 key: CBC for whole blocks, tail bytes rotated."""

    def __init__(self, phrase, iv=DEFAULT_IV):
        phrase = c_text(phrase)
        if not phrase:
            raise ValueError("empty pass phrase")
        self.algorithm = algorithms.AES(hashlib.md5(phrase).digest())
        self.iv = iv + iv

    def crypt(self, data, encrypt):
        n = len(data)
        w = n - n % 16
        head = _cbc(self.algorithm, self.iv, data[:w], encrypt) if w else b""
        turn = 5 if encrypt else 3
        return head + bytes(rotl8(b, turn) for b in data[w:])


def _odd_parity(key):
    out = bytearray()
    for b in key:
        b &= 0xFE
        if bin(b).count("1") % 2 == 0:
            b |= 1
        out.append(b)
    return bytes(out)


def _des(key):
    return _quiet(_TripleDES, key * 3)


def _des_cbc_cksum(data, key):
    """CBC-MAC of the data (last block zero-filled) under the key, chained from the key."""
    chain = key
    algorithm = _des(key)
    for at in range(0, len(data), 8):
        block = data[at:at + 8].ljust(8, b"\0")
        chain = _ecb(algorithm, _xor(block, chain))
    return chain


def des_string_to_2keys(text):
    """Two DES keys from a text, as the DES library's string-to-two-keys routine makes them."""
    text = c_text(text)
    key1 = bytearray(8)
    key2 = bytearray(8)
    for i, j in enumerate(text):
        if i % 32 < 16:
            target = key1 if i % 16 < 8 else key2
            target[i % 8] ^= (j << 1) & 0xFF
        else:
            j = ((j << 4) & 0xF0) | ((j >> 4) & 0x0F)
            j = ((j << 2) & 0xCC) | ((j >> 2) & 0x33)
            j = ((j << 1) & 0xAA) | ((j >> 1) & 0x55)
            target = key1 if i % 16 < 8 else key2
            target[7 - i % 8] ^= j
    if len(text) <= 8:
        key2 = bytearray(key1)
    key1 = _odd_parity(key1)
    key2 = _odd_parity(key2)
    key1 = _odd_parity(_des_cbc_cksum(text, key1))
    key2 = _odd_parity(_des_cbc_cksum(text, key2))
    return key1, key2


class TripleDes:
    """Two-key triple DES as three whole CBC passes, each with a CFB tail from the fixed IV."""

    def __init__(self, phrase, iv=DEFAULT_IV):
        phrase = c_text(phrase)
        if not phrase:
            raise ValueError("empty pass phrase")
        work = bytearray(phrase[:63].ljust(64, b"\0"))
        work[:16] = hashlib.md5(bytes(work[:8])).digest()
        key1, key2 = des_string_to_2keys(bytes(work[:63]))
        self.k1 = _des(key1)
        self.k2 = _des(key2)
        self.iv = iv

    def _pass(self, algorithm, data, encrypt):
        n = len(data)
        w = n - n % 8
        head = _cbc(algorithm, self.iv, data[:w], encrypt) if w else b""
        if n == w:
            return head
        return head + _xor(data[w:], _ecb(algorithm, self.iv))

    def crypt(self, data, encrypt):
        data = self._pass(self.k1, data, encrypt)
        data = self._pass(self.k2, data, not encrypt)
        return self._pass(self.k1, data, encrypt)


class VCrypt1:
    def __init__(self, phrase):
        phrase = c_text(phrase)
        if not phrase:
            raise ValueError("empty pass phrase")
        self.key = vcrypt1.derive_key(phrase[:63])

    def crypt(self, data, encrypt):
        return vcrypt1.vcrypt1(self.key, data, encrypt)


STORED_SECRET_CIPHERS = {3: VCrypt1, 5: TripleDes}


def _working_key(key_text, salt):
    return c_text(bytes(c ^ salt for c in c_text(key_text)))


def decrypt_stored_secret(cipher_id, block, key_text):
    """Clear text of a stored-secret block (salt in its last byte)."""
    salt = block[-1]
    cipher = STORED_SECRET_CIPHERS[cipher_id](_working_key(key_text, salt))
    clear = cipher.crypt(bytes(block[:-1]), False)
    return c_text(clear)


def encrypt_stored_secret(cipher_id, clear, key_text, length, salt):
    """A stored-secret block of the given length; the caller picks the salt."""
    key_text = c_text(key_text)
    while key_text and salt in key_text[:2]:
        salt = (salt + 1) & 0xFF
    unit = c_text(clear) + b"\0"
    area = (unit * (length // len(unit) + 1))[:length - 1]
    cipher = STORED_SECRET_CIPHERS[cipher_id](_working_key(key_text, salt))
    return cipher.crypt(area, True) + bytes([salt])
