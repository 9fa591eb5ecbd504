"""Wire formats of the vault protocol: packets, XDR, RPC messages, handshake frames.

All words are 32-bit big-endian. XDR byte strings and texts are a length word
followed by the bytes, never padded.
"""
import struct
import zlib

PCKNO_EXCEPTION = 0xFFFFFFFF
PCKNO_QUERY_AFTER_SEND_FAIL = 0xFFFFFFFE
PCKNO_QUERY_AFTER_RECV_FAIL = 0xFFFFFFFD
HEADER_LEN = 24
MAX_PACKET = 143360

AH_ASK_LAST_SENT, AH_LAST_SENT, AH_LAST_RECVD, AH_ACK = 0, 1, 2, 3


def crc(data):
    """CRC-32 register without the final inversion (the complement of zlib's CRC-32)."""
    return zlib.crc32(data) ^ 0xFFFFFFFF


class WireError(Exception):
    pass


def build_packet(payload, number, with_crc, extension=b""):
    hdr_len = HEADER_LEN + len(extension)
    total = hdr_len + len(payload)
    payload_crc = crc(payload) if with_crc else 0
    head = struct.pack(">6I", total, hdr_len, number, 1, payload_crc, 0) + extension
    if with_crc:
        head = head[:20] + struct.pack(">I", crc(head)) + head[24:]
    return head + payload


def pack_entries(entries):
    return b"".join(struct.pack(">II", code, value) for code, value in entries)


class Packet:
    def __init__(self, raw):
        if len(raw) < HEADER_LEN:
            raise WireError("packet shorter than its header")
        self.raw = bytes(raw)
        (self.total, self.hdr_len, self.number, self.reserved,
         self.payload_crc, self.header_crc) = struct.unpack(">6I", self.raw[:24])
        if self.hdr_len < HEADER_LEN or self.hdr_len > len(self.raw) or self.hdr_len % 4:
            raise WireError("bad header length %d" % self.hdr_len)
        self.extension = self.raw[24:self.hdr_len]
        self.payload = self.raw[self.hdr_len:]

    @property
    def header_only(self):
        return self.total == self.hdr_len

    def entries(self):
        ext = self.extension
        return [struct.unpack(">II", ext[i:i + 8]) for i in range(0, len(ext) - len(ext) % 8, 8)]

    def check_crc(self):
        """None when both checksums hold, else the name of the one that does not."""
        if self.payload_crc != 0 and self.total == len(self.raw) and crc(self.payload) != self.payload_crc:
            return "payload"
        if self.header_crc == 0:
            return "header-zero"
        head = bytearray(self.raw[:self.hdr_len])
        head[20:24] = b"\0\0\0\0"
        if crc(bytes(head)) != self.header_crc:
            return "header"
        return None


class XdrWriter:
    def __init__(self):
        self.parts = []

    def u32(self, v):
        self.parts.append(struct.pack(">I", v & 0xFFFFFFFF))
        return self

    def i32(self, v):
        return self.u32(v)

    def byte(self, v):
        self.parts.append(bytes([v & 0xFF]))
        return self

    def raw(self, b):
        self.parts.append(bytes(b))
        return self

    def counted(self, b):
        if isinstance(b, str):
            b = b.encode("utf-8")
        return self.u32(len(b)).raw(b)

    string = counted

    def cstring(self, s):
        if isinstance(s, str):
            s = s.encode("utf-8")
        return self.counted(s + b"\0")

    def int64pair(self, v):
        return self.u32(v & 0xFFFFFFFF).u32((v >> 32) & 0xFFFFFFFF)

    def datetime(self, dt):
        dt = dt or {}
        self.i32(dt.get("zone", 0)).i32(dt.get("year", 0))
        for key in ("month", "day", "hour", "minute", "second", "hundredths", "thousandths", "reserved"):
            self.byte(dt.get(key, 0))
        return self.i32(dt.get("last", 0))

    def stringmap(self, mapping):
        self.u32(len(mapping))
        for key in sorted(mapping):
            self.string(key).string(mapping[key])
        return self

    def bytes(self):
        return b"".join(self.parts)


class XdrReader:
    def __init__(self, data, pos=0):
        self.data = bytes(data)
        self.pos = pos

    def remaining(self):
        return len(self.data) - self.pos

    def take(self, n, what):
        if n < 0 or self.pos + n > len(self.data):
            raise WireError("%s: need %d bytes, %d left" % (what, n, self.remaining()))
        chunk = self.data[self.pos:self.pos + n]
        self.pos += n
        return chunk

    def u32(self, what="u32"):
        return struct.unpack(">I", self.take(4, what))[0]

    def i32(self, what="i32"):
        return struct.unpack(">i", self.take(4, what))[0]

    def byte(self, what="byte"):
        return self.take(1, what)[0]

    def counted(self, what="bytes", maximum=None):
        n = self.u32(what + " length")
        if maximum is not None and n > maximum:
            raise WireError("%s: length %d above %d" % (what, n, maximum))
        return self.take(n, what)

    string = counted

    def cstring(self, what="text"):
        raw = self.counted(what)
        if not raw:
            raise WireError("%s: zero length" % what)
        if raw[-1] != 0:
            raise WireError("%s: no terminating zero" % what)
        return raw[:-1]

    def int64pair(self, what="int64pair"):
        low = self.u32(what)
        high = self.u32(what)
        return (high << 32) | low

    def datetime(self, what="datetime"):
        dt = {"zone": self.i32(what), "year": self.i32(what)}
        for key in ("month", "day", "hour", "minute", "second", "hundredths", "thousandths", "reserved"):
            dt[key] = self.byte(what)
        dt["last"] = self.i32(what)
        return dt

    def stringmap(self, what="map"):
        out = {}
        for _ in range(self.u32(what + " count")):
            key = self.string(what + " key")
            out[key] = self.string(what + " value")
        return out


# RPC messages: a leading size word, authentication bodies of at most 64 bytes,
# two words after every unsuccessful accept status.
MAX_AUTH = 64


def encode_call(xid, prog, vers, proc, args=b"", cred=(0, b""), verf=(0, b"")):
    w = XdrWriter().u32(0).u32(xid).u32(0).u32(2).u32(prog).u32(vers).u32(proc)
    w.u32(cred[0]).counted(cred[1]).u32(verf[0]).counted(verf[1]).raw(args)
    body = w.bytes()
    return struct.pack(">I", len(body)) + body[4:]


def decode_call(data):
    r = XdrReader(data)
    call = {"size": r.u32("rm_siz"), "xid": r.u32("rm_xid"), "direction": r.u32("direction")}
    if call["direction"] != 0:
        raise WireError("not a call")
    call["rpcvers"] = r.u32("cb_rpcvers")
    call["prog"] = r.u32("cb_prog")
    call["vers"] = r.u32("cb_vers")
    call["proc"] = r.u32("cb_proc")
    call["cred"] = (r.u32("cred flavour"), r.counted("cred body", MAX_AUTH))
    call["verf"] = (r.u32("verf flavour"), r.counted("verf body", MAX_AUTH))
    call["args"] = r.data[r.pos:]
    return call


def encode_accepted(xid, status, results=b"", verf=(0, b""), low=0, high=0):
    w = XdrWriter().u32(0).u32(xid).u32(1).u32(0).u32(verf[0]).counted(verf[1]).u32(status)
    if status == 0:
        w.raw(results)
    else:
        w.u32(low).u32(high)
    body = w.bytes()
    return struct.pack(">I", len(body)) + body[4:]


def encode_denied(xid, reject, low=0, high=0, auth_status=0):
    w = XdrWriter().u32(0).u32(xid).u32(1).u32(1).u32(reject)
    if reject == 0:
        w.u32(low).u32(high)
    else:
        w.u32(auth_status)
    body = w.bytes()
    return struct.pack(">I", len(body)) + body[4:]


def decode_reply(data):
    r = XdrReader(data)
    reply = {"size": r.u32("rm_siz"), "xid": r.u32("rm_xid"), "direction": r.u32("direction"),
             "reply": r.u32("reply status")}
    if reply["reply"] == 0:
        reply["verf"] = (r.u32("verf flavour"), r.counted("verf body", MAX_AUTH))
        reply["accept"] = r.u32("accept status")
        if reply["accept"] == 0:
            reply["results"] = r.data[r.pos:]
        elif 1 <= reply["accept"] <= 5:
            reply["low"], reply["high"] = r.u32("low"), r.u32("high")
        else:
            raise WireError("unknown accept status")
    elif reply["reply"] == 1:
        reply["reject"] = r.u32("reject status")
        if reply["reject"] == 0:
            reply["low"], reply["high"] = r.u32("low"), r.u32("high")
        elif reply["reject"] == 1:
            reply["auth"] = r.u32("auth status")
        else:
            raise WireError("unknown reject status")
    else:
        raise WireError("unknown reply status")
    return reply


# Handshake frames: a total-length word, then texts (length word + bytes) and
# fixed four-byte fields.
def encode_frame(fields):
    body = b""
    for field in fields:
        if isinstance(field, tuple):  # ("fixed", text)
            body += field[1].encode("ascii")[:4].ljust(4, b"\0")
        else:
            if isinstance(field, str):
                field = field.encode("latin-1")
            body += struct.pack(">I", len(field)) + field
    return struct.pack(">I", 4 + len(body)) + body


class FrameReader:
    def __init__(self, frame):
        self.data = bytes(frame)
        self.total = struct.unpack(">I", self.data[:4])[0] if len(self.data) >= 4 else 0
        self.end = min(self.total, len(self.data))
        self.pos = 4

    def text(self):
        if self.pos + 4 > self.end:
            raise WireError("text length beyond the message")
        n = struct.unpack(">I", self.data[self.pos:self.pos + 4])[0]
        if n > self.end - self.pos - 4:
            raise WireError("text longer than the message")
        raw = self.data[self.pos + 4:self.pos + 4 + n]
        self.pos += 4 + n
        return raw

    def fixed(self):
        if self.pos + 4 > self.end:
            raise WireError("fixed field beyond the message")
        raw = self.data[self.pos:self.pos + 4]
        self.pos += 4
        return raw

    def more(self):
        return self.pos < self.end


def c_atoi(raw):
    digits = b""
    for ch in raw.split(b"\0")[0].lstrip(b" "):
        if 48 <= ch <= 57:
            digits += bytes([ch])
        else:
            break
    return int(digits) if digits else 0
