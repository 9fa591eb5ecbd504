"""Self-tests of the test vault: wire fixtures, ciphers against openssl and
libcrypto, and a small client of our own that drives the running peer."""
import ctypes
import json
import os
import random
import socket
import ssl
import struct
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import vault_ciphers as vc  # noqa: E402
import vault_wire as vw  # noqa: E402

PYTHON = "/usr/bin/python3"
IV = vc.DEFAULT_IV
SECRET = vc.DEFAULT_SECRET


def openssl_enc(cipher, key, iv, data, decrypt=False, legacy=False):
    cmd = ["openssl", "enc", "-" + cipher, "-K", key.hex(), "-nopad"]
    if iv is not None:
        cmd += ["-iv", iv.hex()]
    if decrypt:
        cmd.append("-d")
    if legacy:
        cmd += ["-provider", "legacy", "-provider", "default"]
    return subprocess.run(cmd, input=data, capture_output=True, check=True).stdout


class WireFixtures(unittest.TestCase):
    def test_crc_and_packet_bytes(self):
        self.assertEqual(vw.crc(b"123456789"), 0x340BC6D9)
        self.assertEqual(vw.crc(b""), 0xFFFFFFFF)
        packet = vw.build_packet(b"abc", 7, True, vw.pack_entries([(1, 5)]))
        self.assertEqual(packet, bytes.fromhex(
            "00000023 00000020 00000007 00000001 CADBBE3D BDC9635F 00000001 00000005 616263"))
        parsed = vw.Packet(packet)
        self.assertIsNone(parsed.check_crc())
        self.assertEqual(parsed.entries(), [(1, 5)])
        self.assertEqual(vw.build_packet(b"abc", 7, False)[16:24], bytes(8))
        self.assertEqual(vw.Packet(vw.build_packet(b"abc", 7, False)).check_crc(), "header-zero")
        for offset, name in ((16, "payload"), (20, "header")):
            broken = bytearray(packet)
            broken[offset] ^= 1
            self.assertEqual(vw.Packet(bytes(broken)).check_crc(), name)

    def test_call_vector_and_xdr_forms(self):
        self.assertEqual(vw.encode_call(5, 600000002, 8301, 1), bytes.fromhex(
            "0000002C 00000005 00000000 00000002 23C34602 0000206D 00000001"
            "00000000 00000000 00000000 00000000"))
        self.assertEqual(vw.XdrWriter().string("abc").u32(9).bytes(), bytes.fromhex("00000003 616263 00000009"))
        self.assertEqual(vw.XdrWriter().cstring("abc").bytes(), bytes.fromhex("00000004 61626300"))
        self.assertEqual(vw.XdrWriter().int64pair((1 << 32) + 2).bytes(), bytes.fromhex("00000002 00000001"))
        reply = vw.decode_reply(vw.encode_accepted(9, 3))
        self.assertEqual((reply["accept"], reply["low"], reply["high"]), (3, 0, 0))
        with self.assertRaises(vw.WireError):
            vw.decode_call(vw.XdrWriter().u32(0).u32(1).u32(0).u32(2).u32(1).u32(1).u32(1)
                           .u32(0).counted(bytes(65)).u32(0).u32(0).bytes())


class Ciphers(unittest.TestCase):
    LENGTHS = (0, 5, 8, 13, 16, 33)

    def test_blowfish_and_aes_against_openssl(self):
        data = bytes(random.randrange(256) for _ in range(33))
        phrase = b"session key text"
        import hashlib
        digest = hashlib.md5(phrase).digest()
        for n in self.LENGTHS:
            clear = data[:n]
            with self.subTest(cipher="blowfish", n=n):
                w = n - n % 8
                head = openssl_enc("bf-cbc", digest, IV, clear[:w], legacy=True)
                chain = head[-8:] if w else IV
                tail = openssl_enc("bf-cfb", digest, chain, clear[w:], legacy=True)
                got = vc.Blowfish(phrase).crypt(clear, True)
                self.assertEqual(got, head + tail)
                self.assertEqual(vc.Blowfish(phrase).crypt(got, False), clear)
            with self.subTest(cipher="aes", n=n):
                w = n - n % 16
                head = openssl_enc("aes-128-cbc", digest, IV + IV, clear[:w])
                tail = bytes(((b << 5) | (b >> 3)) & 0xFF for b in clear[w:])
                got = vc.Aes128(phrase).crypt(clear, True)
                self.assertEqual(got, head + tail)
                self.assertEqual(vc.Aes128(phrase).crypt(got, False), clear)

    def test_tripledes_passes_against_openssl(self):
        phrase = b"user name"
        cipher = vc.TripleDes(phrase)
        work = bytearray(phrase.ljust(64, b"\0"))
        import hashlib
        work[:16] = hashlib.md5(bytes(work[:8])).digest()
        k1, k2 = vc.des_string_to_2keys(bytes(work[:63]))

        def one_pass(key, data, encrypt):
            w = len(data) - len(data) % 8
            head = openssl_enc("des-ede3-cbc", key * 3, IV, data[:w], decrypt=not encrypt) if w else b""
            stream = openssl_enc("des-ede3", key * 3, None, IV)
            return head + bytes(a ^ b for a, b in zip(data[w:], stream))

        data = bytes(random.randrange(256) for _ in range(33))
        for n in self.LENGTHS:
            with self.subTest(n=n):
                expected = one_pass(k1, one_pass(k2, one_pass(k1, data[:n], True), False), True)
                got = cipher.crypt(data[:n], True)
                self.assertEqual(got, expected)
                self.assertEqual(cipher.crypt(got, False), data[:n])
        block = data[:8]
        xored = bytes(a ^ b for a, b in zip(block, IV))
        e1 = openssl_enc("des-ede3", k1 * 3, None, xored)
        d2 = openssl_enc("des-ede3", k2 * 3, None, e1, decrypt=True)
        self.assertEqual(cipher.crypt(block, True), openssl_enc("des-ede3", k1 * 3, None, d2))

    def test_tripledes_key_rule(self):
        sample = bytes(range(7))
        cases = [  # (first pass phrase, second, same keys)
            (b"abcdefgh", b"abcdefghXY", True),
            (b"abcdefg", b"abcdefgh", False),
            (b"abcdefgh12345678tail", b"abcdefgh87654321tail", True),
            (b"abcdefgh12345678tail", b"abcdefgh12345678TAIL", False),
        ]
        for first, second, same in cases:
            with self.subTest(first=first, second=second):
                a = vc.TripleDes(first).crypt(sample, True)
                b = vc.TripleDes(second).crypt(sample, True)
                self.assertEqual(a == b, same)

    def test_des_string_to_2keys_against_libcrypto(self):
        lib = ctypes.CDLL("libcrypto.so.3")
        for text in (b"a", b"12345678", b"123456789", bytes(range(1, 64)), b"x" * 40):
            with self.subTest(text=text):
                k1, k2 = ctypes.create_string_buffer(8), ctypes.create_string_buffer(8)
                lib.DES_string_to_2keys(text, k1, k2)
                self.assertEqual(vc.des_string_to_2keys(text), (k1.raw, k2.raw))

    def test_vcrypt1_edges(self):
        rotl = lambda b, n: ((b << n) | (b >> (8 - n))) & 0xFF  # noqa: E731
        self.assertEqual(vc.VCrypt1(b"k").key, [rotl(0x6B, n) for n in (4, 3, 2, 1)])
        cipher = vc.VCrypt1(b"phrase")
        stream = cipher.crypt(b"\0\0", True)
        self.assertEqual(cipher.crypt(b"ab", True), bytes(a ^ b for a, b in zip(b"ba", stream)))
        self.assertEqual(cipher.crypt(cipher.crypt(b"ab", True), False), b"ab")
        data = bytes(range(256)) * 8
        two = cipher.crypt(data, True)
        self.assertEqual(two[:1024], two[1024:])  # each chunk starts afresh from the key and its length
        mixed = cipher.crypt(data[:1500], True)
        self.assertEqual(mixed[1024:], cipher.crypt(data[1024:1500], True))
        self.assertNotEqual(mixed[1024:], two[1024:1500])

    def test_stored_secret_blocks(self):
        for cipher_id in (3, 5):
            for clear, want in ((b"abc", b"abc"), (b"", b""), (b"p" * 60, b"p" * 50)):
                with self.subTest(cipher=cipher_id, clear=clear):
                    block = vc.encrypt_stored_secret(cipher_id, clear, b"operator", 51, 0x41)
                    self.assertEqual(len(block), 51)
                    self.assertEqual(vc.decrypt_stored_secret(cipher_id, block, b"operator"), want)
        # the salt steps past the first two key characters, so the working key never starts empty
        self.assertEqual(vc.encrypt_stored_secret(5, b"x", b"ab", 51, ord("a"))[-1], ord("c"))
        area = vc.TripleDes(bytes(c ^ 0x41 for c in b"operator")).crypt(
            vc.encrypt_stored_secret(5, b"abc", b"operator", 51, 0x41)[:50], False)
        self.assertEqual(area, (b"abc\0" * 13)[:50])


class PeerProcess:
    def __init__(self, scenario, bind=None):
        self.dir = tempfile.mkdtemp(prefix="vault-peer-")
        path = os.path.join(self.dir, "scenario.json")
        with open(path, "w") as f:
            json.dump(scenario, f)
        self.proc = subprocess.Popen([PYTHON, os.path.join(HERE, "vault_peer.py"), "--scenario", path,
                                      "--state-dir", self.dir] + (["--bind", bind] if bind else []),
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline().split()
        assert line and line[0] == "READY", line
        fields = dict(item.split("=") for item in line[1:])
        self.vault, self.vsmp, self.fingerprint = int(fields["vault"]), int(fields["vsmp"]), fields["sha256"]
        self.cert = os.path.join(self.dir, "vault-cert.pem")

    def events(self):
        with open(os.path.join(self.dir, "events.jsonl")) as f:
            return [json.loads(line) for line in f]

    def raw_events(self):
        with open(os.path.join(self.dir, "events.jsonl"), "rb") as f:
            return f.read()

    def stop(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=10)
        self.proc.stdout.close()


class Client:
    """A small client of the vault protocol, written for these tests only."""

    def __init__(self, peer, tls=False):
        self.peer = peer
        self.sock = socket.create_connection(("127.0.0.1", peer.vault), timeout=10)
        self.tls = False
        self.cipher = None
        if tls:
            self.start_tls()
        self.sent = {}
        self.top = 0
        self.received = {}
        self.xid = 0
        self.session_id = None

    def start_tls(self):
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
        context.load_verify_locations(self.peer.cert)
        self.sock = context.wrap_socket(self.sock, server_hostname="localhost")
        self.tls = True

    def send_frame(self, frame, cipher=None):
        if cipher:
            frame = frame[:4] + cipher.crypt(frame[4:], True)
        self.sock.sendall(frame)

    def recv_exact(self, n):
        data = b""
        while len(data) < n:
            chunk = self.sock.recv(n - len(data))
            if not chunk:
                raise ConnectionError("closed after %d bytes" % len(data))
            data += chunk
        return data

    def recv_frame(self, cipher=None):
        head = self.recv_exact(4)
        body = self.recv_exact(struct.unpack(">I", head)[0] - 4)
        if cipher:
            body = cipher.crypt(body, False)
        return head + body

    def handshake(self, account, user, password, mode, echo_ok=True):
        greeting = b"8608791" + bytes(random.randint(1, 255) for _ in range(23))
        self.send_frame(vw.encode_frame([greeting]))
        first = vc.Blowfish(SECRET + greeting[8:20])
        version = vw.FrameReader(self.recv_frame(first)).text()
        if mode == 2 and version >= b"7.50.0000":
            self.start_tls()
            mode = 3
        self.challenge = bytes(random.randint(1, 255) for _ in range(26))
        self.send_frame(vw.encode_frame([b"8.60.8791", b"127.0.0.1", account, user, b"********", self.challenge,
                                         ("fixed", "%04u" % 98765), "%04u" % mode]), first)
        m4 = vw.FrameReader(self.recv_frame(vc.Blowfish(password) if password else None))
        vault_challenge, self.session_key = m4.text(), m4.text()
        keyed = vc.Blowfish(self.session_key)
        self.send_frame(vw.encode_frame([vault_challenge if echo_ok else b"wrong"]), keyed)
        m6 = vw.FrameReader(self.recv_frame(keyed))
        text, choice = m6.text(), vw.c_atoi(m6.fixed())
        self.choice = choice
        self.cipher = {1: keyed, 2: vc.Aes128(self.session_key)}.get(choice)
        return version, text == self.challenge, choice

    def packet(self, payload, entries=(), number=None):
        if number is None:
            if payload:
                self.top += 1
            number = self.top
        raw = vw.build_packet(payload, number, not self.tls, vw.pack_entries(entries))
        if payload:
            self.sent[number] = payload
        self.send_frame(raw, self.cipher)

    def next_packet(self):
        pkt = vw.Packet(self.recv_frame(self.cipher))
        if not self.tls:
            assert pkt.check_crc() is None
        return pkt

    def call(self, proc, args=b"", entries=()):
        self.xid += 1
        self.packet(vw.encode_call(self.xid, 600000001, 7002, proc, args), entries)
        return self.reply()

    def reply(self):
        data, size = b"", None
        self.last_packets = []
        while size is None or len(data) < size:
            pkt = self.next_packet()
            self.last_packets.append(pkt)
            if pkt.header_only or pkt.number in self.received:
                continue
            self.received[pkt.number] = pkt.payload
            data += pkt.payload
            size = struct.unpack(">I", data[:4])[0]
        return vw.decode_reply(data)

    def status(self):
        reply = self.call(0)
        r = vw.XdrReader(reply["results"])
        fields = (r.u32(), r.byte(), r.u32(), r.i32(), r.i32())
        self.session_id = fields[2]
        return fields

    def close(self):
        self.sock.close()


ACCOUNT = {"account": "acme", "user": "operator", "password": "pa55-word!"}


class PeerTestCase(unittest.TestCase):
    def start(self, **scenario):
        scenario.setdefault("accounts", [ACCOUNT])
        scenario.setdefault("maxSeconds", 60)
        peer = PeerProcess(scenario)
        self.addCleanup(peer.stop)
        return peer

    def connect(self, peer, tls=False):
        client = Client(peer, tls)
        self.addCleanup(client.close)
        return client

    def login(self, client, password=ACCOUNT["password"], level=3300):
        w = vw.XdrWriter().cstring("acme").cstring("operator")
        if level > 2:
            cipher_id = 3 if level < 3100 else 5
            block = vc.encrypt_stored_secret(cipher_id, password.encode(), b"operator", 51, random.randint(1, 255))
            w.cstring(block.hex().upper())
        else:
            w.cstring(password)
        for since, text in ((22, "HOST"), (23, "127.0.0.1"), (3000, "8.60.8791")):
            if level >= since:
                w.cstring(text)
        reply = client.call(1, w.bytes())
        r = vw.XdrReader(reply["results"])
        return r.i32(), r.i32(), r.datetime(), r.string()


class Lifetime(unittest.TestCase):
    def test_ends_on_each_stop_and_leaves_a_usable_identity(self):
        for how in ("stdin", "sigterm", "maxSeconds"):
            with self.subTest(how=how):
                peer = PeerProcess({"maxSeconds": 1 if how == "maxSeconds" else 60})
                if how == "stdin":
                    peer.proc.stdin.close()
                elif how == "sigterm":
                    peer.proc.terminate()
                self.assertEqual(peer.proc.wait(timeout=20), 0)
                peer.proc.stdout.close()
                if not peer.proc.stdin.closed:
                    peer.proc.stdin.close()
                self.assertEqual(peer.events()[-1]["event"], "stopped")
                with open(peer.cert) as f:
                    der = ssl.PEM_cert_to_DER_cert(f.read())
                import hashlib
                self.assertEqual(peer.fingerprint, hashlib.sha256(der).hexdigest())
                self.assertEqual(os.stat(os.path.join(peer.dir, "vault-key.pem")).st_mode & 0o777, 0o600)


    def test_the_guide_scenario_has_no_time_limit(self):
        import time
        import vault_core
        with open(os.path.join(HERE, "..", "..", "examples", "vault-scenario.json")) as f:
            guide = json.load(f)
        # (scenario, seconds from now, whether the peer has stopped by then)
        cases = [(guide, 10 ** 6, False), ({}, 119, False), ({}, 121, True),
                 ({"maxSeconds": 60}, 61, True), ({"maxSeconds": None}, 10 ** 6, False)]
        for scenario, later, expired in cases:
            with self.subTest(scenario=scenario, later=later), tempfile.TemporaryDirectory() as folder:
                peer = vault_core.Peer(vault_core.Scenario(scenario), folder)
                self.assertEqual(peer.expired(time.monotonic() + later), expired)

    def test_a_mistyped_scenario_is_refused(self):
        for scenario in ({"vaultVersoin": "7.50.0000"}, {"faults": [{"fault": "silense"}]},
                         {"maxSeconds": "60"}, {"maxSeconds": 0}):
            with self.subTest(scenario=scenario), tempfile.TemporaryDirectory() as folder:
                path = os.path.join(folder, "scenario.json")
                with open(path, "w") as f:
                    json.dump(scenario, f)
                done = subprocess.run([PYTHON, os.path.join(HERE, "vault_peer.py"), "--scenario", path,
                                       "--state-dir", folder], capture_output=True, text=True, timeout=30)
                self.assertEqual((done.returncode, done.stdout), (2, ""))
                self.assertIn("maxSeconds" if "maxSeconds" in scenario else "unknown", done.stderr)


class BindAddress(unittest.TestCase):
    def test_a_loopback_address_is_bound_and_named_by_the_certificate(self):
        from cryptography import x509
        peer = PeerProcess({}, bind="127.0.0.2")
        try:
            with open(peer.cert, "rb") as f:
                cert = x509.load_pem_x509_certificate(f.read())
            names = cert.extensions.get_extension_for_class(x509.SubjectAlternativeName).value
            self.assertEqual([str(a) for a in names.get_values_for_type(x509.IPAddress)], ["127.0.0.2"])
            with socket.create_connection(("127.0.0.2", peer.vault), timeout=10) as raw:
                self.assertEqual(raw.getpeername()[0], "127.0.0.2")
            with self.assertRaises(OSError):
                socket.create_connection(("127.0.0.1", peer.vault), timeout=10).close()
        finally:
            peer.stop()

    def test_other_addresses_are_refused(self):
        for bind in ("10.0.0.1", "0.0.0.0", "::1", "localhost", "127.0.0.300"):
            with self.subTest(bind=bind), tempfile.TemporaryDirectory() as folder:
                done = subprocess.run([PYTHON, os.path.join(HERE, "vault_peer.py"), "--state-dir", folder,
                                       "--bind", bind], capture_output=True, text=True, timeout=30)
                self.assertEqual((done.returncode, done.stdout), (2, ""))
                self.assertIn("loopback", done.stderr)


class Handshake(PeerTestCase):
    def test_modes_and_tls_switch(self):
        cases = [  # (vault version, client mode, TLS from the start, TLS at the end, mode the vault saw, choice)
            ("7.49.9999", 2, False, False, 2, 1),
            ("7.50.0000", 2, False, True, 3, 3),
            ("7.50.7162", 3, True, True, 3, 3),
            ("7.50.7162", 0, False, False, 0, 1),
        ]
        for version, mode, tls, tls_after, seen_mode, choice in cases:
            with self.subTest(version=version, mode=mode):
                peer = self.start(vaultVersion=version)
                client = self.connect(peer, tls)
                got_version, echo_ok, got_choice = client.handshake(b"acme", b"operator", b"pa55-word!", mode)
                self.assertEqual((got_version, echo_ok, got_choice), (version.encode(), True, choice))
                self.assertEqual(client.tls, tls_after)
                word, byte, sid, value, level = client.status()
                self.assertEqual((word, level), ((7 << 16) | (int(version[2]) << 8) | int(version[3]), 3300))
                steps = {e["step"]: e for e in peer.events() if e["event"] == "handshake"}
                self.assertEqual((steps[3]["mode"], steps[3]["tls"]), (seen_mode, tls_after))
                self.assertEqual(steps[1]["version_digits"], "8608791")

    def test_refusals_close_after_an_empty_message6(self):
        for user, echo_ok in ((b"nobody", True), (b"operator", False)):
            with self.subTest(user=user, echo_ok=echo_ok):
                peer = self.start()
                client = self.connect(peer)
                greeting = b"8608791" + bytes(range(1, 24))
                client.send_frame(vw.encode_frame([greeting]))
                first = vc.Blowfish(SECRET + greeting[8:20])
                client.recv_frame(first)
                client.send_frame(vw.encode_frame([b"8.60.8791", b"", b"acme", user, b"********", b"c" * 12,
                                                   ("fixed", "6000"), "0002"]), first)
                if user == b"nobody":
                    m6 = vw.FrameReader(client.recv_frame())
                else:
                    m4 = vw.FrameReader(client.recv_frame(vc.Blowfish(b"pa55-word!")))
                    m4.text()
                    key = vc.Blowfish(m4.text())
                    client.send_frame(vw.encode_frame([b"not the challenge"]), key)
                    m6 = vw.FrameReader(client.recv_frame(key))
                self.assertEqual((m6.text(), m6.fixed()), (b"", b"0000"))
                self.assertEqual(client.sock.recv(1), b"")

    def test_fault_knobs_of_the_handshake(self):
        peer = self.start(faults=[{"fault": "wrongMessage6Echo", "times": 1}])
        client = self.connect(peer)
        self.assertEqual(client.handshake(b"acme", b"operator", b"pa55-word!", 0)[1], False)
        peer = self.start(faults=[{"fault": "emptySessionKey"}])
        client = self.connect(peer)
        greeting = b"8608791" + bytes(range(1, 24))
        client.send_frame(vw.encode_frame([greeting]))
        first = vc.Blowfish(SECRET + greeting[8:20])
        client.recv_frame(first)
        client.send_frame(vw.encode_frame([b"8.60.8791", b"", b"acme", b"operator", b"********", b"c" * 12,
                                           ("fixed", "6000"), "0000"]), first)
        m4 = vw.FrameReader(client.recv_frame(vc.Blowfish(b"pa55-word!")))
        m4.text()
        self.assertEqual(m4.text(), b"")
        peer = self.start(faults=[{"fault": "closeBeforeMessage", "value": 2}])
        client = self.connect(peer)
        client.send_frame(vw.encode_frame([greeting]))
        self.assertEqual(client.sock.recv(1), b"")


class Storage(PeerTestCase):
    def test_login_levels_and_secrets_stay_out_of_the_log(self):
        cases = [  # (protocol level, password sent, login result, password cipher, fields after the block)
            (3300, "pa55-word!", 1, 5, ["computer", "address", "clientVersion"]),
            (3099, "pa55-word!", 1, 3, ["computer", "address", "clientVersion"]),
            (22, "pa55-word!", 1, 3, ["computer"]),
            (2, "pa55-word!", 1, None, []),
            (3300, "wrong", -2, 5, ["computer", "address", "clientVersion"]),
        ]
        for level, password, result, cipher_id, extra in cases:
            with self.subTest(level=level, password=password):
                peer = self.start(protocolLevel=level, vaultId="V-1")
                client = self.connect(peer)
                client.handshake(b"acme", b"operator", b"pa55-word!", 0)
                client.status()
                got, _, when, vault_id = self.login(client, password, level)
                self.assertEqual((got, vault_id), (result, b"V-1"))
                self.assertGreaterEqual(when["year"], 2024)
                args = [e for e in peer.events() if e["event"] == "call" and e["procedure"] == 1][0]["arguments"]
                self.assertEqual(args.get("cipher"), cipher_id)
                self.assertEqual(args["passwordLength"], len(password))
                self.assertNotIn("trailing", args)
                self.assertEqual([k for k in ("computer", "address", "clientVersion") if k in args], extra)
                raw = peer.raw_events()
                self.assertNotIn(password.encode(), raw)
                self.assertNotIn(client.session_key.decode("latin-1").encode("unicode_escape")[:20], raw)
                self.assertNotIn(json.dumps(client.session_key.decode("latin-1"))[1:21].encode(), raw)

    def test_synch_entry_bytes(self):
        entry = {"synchnum": 5, "valueA": 6, "valueB": 7, "typeFlags": 8,
                 "backupTime": {"year": 2026, "month": 12, "day": 14},
                 "retention": [1, 2, 3, 4, 5, 6], "storageBytes": (1 << 32) + 2, "originalSize": 3,
                 "compressedSize": 4, "deltaSize": 5, "entryFlags": 9, "location": "T/1"}
        peer = self.start(handshake=False, listings={"catalogs": {"T": [entry]}})
        client = self.connect(peer)
        reply = client.call(15, vw.XdrWriter().i32(8).cstring("T").bytes())
        self.assertEqual(reply["results"], bytes.fromhex(
            "00000001" "00000005 00000006 00000007 00000008"
            "00000000 000007EA 0C 0E 00 00 00 00 00 00 00000000"
            "00000001 00000002 00000003 00000004 00000005 00000006"
            "00000002 00000001 00000003 00000000 00000004 00000000 00000005 00000000"
            "00000009 00000003 542F31 00000008"))
        self.assertEqual(client.call(15, vw.XdrWriter().i32(8).cstring("").bytes())["results"], bytes(4))

    def test_listings_page_and_continue(self):
        files = [{"name": "f%02d" % i, "size": (1 << 32) + i} for i in range(30)]
        peer = self.start(handshake=False, listings={"files": {"task/1": files}})
        client = self.connect(peer)
        counts = []
        for name in ("task/1", "", ""):
            reply = client.call(18, vw.XdrWriter().i32(8).cstring(name).bytes())
            r = vw.XdrReader(reply["results"])
            count = r.u32()
            counts.append(count)
            if count:
                self.assertEqual(r.counted(), files[sum(counts[:-1])]["name"].encode())
        self.assertEqual(counts, [24, 6, 0])
        reply = client.call(55002, vw.XdrWriter().i32(0).bytes())
        self.assertEqual(reply["accept"], 0)
        self.assertEqual(client.call(4242)["accept"], 3)
        client.xid += 1
        client.packet(vw.encode_call(client.xid, 600000001, 5999, 0))
        reply = client.reply()
        self.assertEqual((reply["accept"], reply["low"], reply["high"]), (2, 6000, 7002))

    def test_unframed_payload_is_logged_not_answered(self):
        peer = self.start(handshake=False)
        client = self.connect(peer)
        client.packet(b"abc")
        client.status()
        events = peer.events()
        self.assertTrue(any(e["event"] == "not-a-call" and e["length"] == 3 for e in events))
        self.assertEqual(len([e for e in events if e["event"] == "packet" and e["dir"] == "out"]), 1)


class Acknowledgements(PeerTestCase):
    def test_answers_ride_in_replies_or_header_only_packets(self):
        peer = self.start(handshake=False, capacity=9)
        client = self.connect(peer)
        client.call(0, entries=[(vw.AH_LAST_SENT, 1)])
        self.assertEqual(client.last_packets[-1].entries(), [(vw.AH_LAST_RECVD, 1)])
        client.packet(b"", [(vw.AH_ASK_LAST_SENT, 0)])
        only = client.next_packet()
        self.assertTrue(only.header_only)
        self.assertEqual(only.entries(), [(vw.AH_LAST_SENT, 1)])
        client.call(0)
        client.call(0)
        self.assertEqual(client.last_packets[-1].entries(), [])
        client.packet(client.sent[client.top], number=client.top)  # a duplicate is dropped unanswered
        client.call(0)  # three replies held: a third of 9
        self.assertEqual(client.last_packets[-1].entries(), [(vw.AH_LAST_SENT, 3)])
        client.call(0, entries=[(vw.AH_LAST_RECVD, 4)])
        self.assertIn((vw.AH_ACK, 0), client.last_packets[-1].entries())
        self.assertIn("duplicate", [e["event"] for e in peer.events()])

    def test_bad_checksum_and_sequence_close_the_connection(self):
        for fault in ("payload", "header", "sequence"):
            with self.subTest(fault=fault):
                peer = self.start(handshake=False)
                client = self.connect(peer)
                raw = bytearray(vw.build_packet(vw.encode_call(1, 600000001, 7002, 0), 2 if fault == "sequence" else 1,
                                                True))
                if fault != "sequence":
                    raw[16 if fault == "payload" else 20] ^= 1
                client.send_frame(bytes(raw))
                self.assertEqual(client.sock.recv(1), b"")
                kinds = [e["event"] for e in peer.events()]
                self.assertIn("out-of-sequence" if fault == "sequence" else "closed", kinds)

    def test_reply_split_over_packets(self):
        peer = self.start(handshake=False, faults=[{"fault": "split", "procedure": 0, "value": 10}])
        client = self.connect(peer)
        fields = client.status()
        self.assertEqual(fields[4], 3300)
        self.assertEqual([len(p.payload) for p in client.last_packets], [10, 10, 10, 10, 5])


class Recovery(PeerTestCase):
    def reconnect(self, peer, session_id, tls=False):
        client = self.connect(peer, tls)
        raw = vw.build_packet(struct.pack(">I", session_id), vw.PCKNO_EXCEPTION, not tls)
        client.sock.sendall(raw)
        return client

    def adopt(self, new, old):
        new.cipher = {1: vc.Blowfish(old.session_key), 2: vc.Aes128(old.session_key)}.get(old.choice)
        new.sent, new.top, new.received, new.xid = old.sent, old.top, old.received, old.xid

    def test_dropped_connection_resumes_with_numbering_intact(self):
        peer = self.start()
        old = self.connect(peer)
        old.handshake(b"acme", b"operator", b"pa55-word!", 0)
        sid = old.status()[2]
        old.call(0)
        old.close()
        new = self.reconnect(peer, sid)
        self.adopt(new, old)
        answer = new.next_packet()
        self.assertEqual((answer.total, answer.number, answer.payload), (28, vw.PCKNO_EXCEPTION, struct.pack(">I", sid)))
        new.packet(b"", number=vw.PCKNO_QUERY_AFTER_SEND_FAIL)
        self.assertEqual(new.next_packet().number, 2)
        new.packet(b"", number=vw.PCKNO_EXCEPTION)  # nothing to resend
        reply = new.call(0)
        self.assertEqual(reply["xid"], 3)
        self.assertEqual([p.number for p in new.last_packets], [3])
        steps = [e["step"] for e in peer.events() if e["event"] == "recovery"]
        self.assertEqual(steps[:3], ["reconnect", "query", "resume"])

    def test_lost_reply_is_resent_after_the_clients_newest_packet(self):
        peer = self.start(protectionLevel=2, faults=[{"fault": "closeAfterPackets", "direction": "out", "value": 2,
                                                      "times": 1}])
        old = self.connect(peer)
        old.handshake(b"acme", b"operator", b"pa55-word!", 0)
        sid = old.status()[2]
        old.xid += 1
        old.packet(vw.encode_call(old.xid, 600000001, 7002, 0))
        self.assertEqual(old.sock.recv(1), b"")  # the reply was lost with the connection
        new = self.reconnect(peer, sid)
        self.adopt(new, old)
        self.assertEqual(new.next_packet().total, 28)
        new.packet(b"", number=vw.PCKNO_QUERY_AFTER_RECV_FAIL)
        self.assertEqual(new.next_packet().number, 2)  # the vault holds both calls
        newest = max(new.received)
        new.send_frame(vw.build_packet(new.received[newest], newest, True), new.cipher)
        reply = new.reply()
        self.assertEqual((reply["xid"], [p.number for p in new.last_packets]), (2, [2]))

    def test_query_answers_and_refusals(self):
        peer = self.start(handshake=False, sessionId=77)
        client = self.connect(peer)
        client.packet(b"", number=vw.PCKNO_QUERY_AFTER_RECV_FAIL)
        self.assertEqual(client.next_packet().number, vw.PCKNO_EXCEPTION)  # nothing received yet
        stranger = self.reconnect(peer, 12345)
        self.assertEqual(stranger.sock.recv(1), b"")
        peer = self.start(handshake=False, sessionId=77, faults=[{"fault": "refuseReconnect"},
                                                                 {"fault": "queryAnswer", "value": 9}])
        client = self.connect(peer)
        client.packet(b"", number=vw.PCKNO_QUERY_AFTER_SEND_FAIL)
        self.assertEqual(client.next_packet().number, 9)
        refused = self.reconnect(peer, 77)
        self.assertEqual(refused.sock.recv(1), b"")


class OperatorService(PeerTestCase):
    def connect_vsmp(self, peer):
        sock = socket.create_connection(("127.0.0.1", peer.vsmp), timeout=10)
        self.addCleanup(sock.close)
        return sock

    def call(self, sock, xid, proc, args=b"", cipher=None, cred=(0, b"")):
        record = vw.encode_call(xid, 600000002, 8301, proc, args, cred)
        if cipher:
            record = record[:4] + cipher.crypt(record[4:], True)
        sock.sendall(record)
        head = self.recv_exact(sock, 4)
        if not head:
            return None
        body = self.recv_exact(sock, struct.unpack(">I", head)[0] - 4)
        if cipher:
            body = cipher.crypt(body, False)
        return vw.decode_reply(head + body)

    @staticmethod
    def recv_exact(sock, n):
        data = b""
        while len(data) < n:
            chunk = sock.recv(n - len(data))
            if not chunk:
                return data
            data += chunk
        return data

    def key_exchange(self, sock, challenge=b"abcdefghijklmnopqrstuvwxyz"):
        request = vc.Blowfish(SECRET).crypt(b"%4x" % len(challenge) + challenge + b"\0", True)
        reply = self.call(sock, 2, 76, vw.XdrWriter().counted(request).i32(0).bytes())
        body = vw.XdrReader(reply["results"]).counted()
        return vc.Blowfish(SECRET).crypt(body, False)

    @staticmethod
    def fields(text):
        out, at = [], 0
        text = vc.c_text(text)
        while at < len(text):
            n = int(text[at:at + 4], 16)
            out.append(text[at + 4:at + 4 + n])
            at += 4 + n
        return out

    def test_session_key_then_enciphered_requests(self):
        peer = self.start(operator={"answers": {"42": "Retry"}})
        sock = self.connect_vsmp(peer)
        reply = self.call(sock, 1, 1)
        self.assertEqual(reply["results"], struct.pack(">iii", 0, 8301, 1))
        clear = self.key_exchange(sock)
        self.assertEqual(clear[:6], b"   4VS")
        _, echo, key = self.fields(clear)
        self.assertEqual(echo, b"abcdefghijklmnopqrstuvwxyz")
        cipher = vc.Blowfish(key)
        args = vw.XdrWriter().i32(42).i32(7).i32(1).counted(b"Continue?").counted(b"Retry,Cancel").i32(3).i32(4)
        self.assertEqual(self.call(sock, 3, 17, args.bytes(), cipher)["results"], struct.pack(">i", 1))
        reply = self.call(sock, 4, 20, struct.pack(">i", 42), cipher)
        self.assertEqual(reply["results"], vw.XdrWriter().counted(b"Retry").i32(1).bytes())
        self.assertEqual(self.call(sock, 5, 20, struct.pack(">i", 43), cipher)["results"],
                         vw.XdrWriter().counted(b"").i32(0).bytes())
        self.assertEqual(self.call(sock, 6, 99, b"", cipher)["accept"], 3)
        posted = [e for e in peer.events() if e["event"] == "call" and e["procedure"] == 17][0]["arguments"]
        self.assertEqual((posted["question"], posted["value"], posted["value2"]), ("Continue?", 3, 4))
        self.assertNotIn(key, peer.raw_events())

    def test_last_request_value_only_from_version_7(self):
        for version, value2 in ((7, 4), (6, 0)):
            with self.subTest(version=version):
                peer = self.start(operator={"version": version})
                sock = self.connect_vsmp(peer)
                args = vw.XdrWriter().i32(1).i32(2).i32(3).counted(b"Q").counted(b"A").i32(3)
                if version >= 7:
                    args.i32(4)
                self.assertEqual(self.call(sock, 1, 17, args.bytes())["accept"], 0)
                posted = [e for e in peer.events() if e["event"] == "call"][0]["arguments"]
                self.assertEqual(posted["value2"], value2)
                self.assertNotIn("trailing", posted)

    def test_key_given_by_the_scenario_applies_from_the_first_record(self):
        peer = self.start(operator={"key": "agreed key"})
        sock = self.connect_vsmp(peer)
        record = vw.encode_call(1, 600000002, 8301, 1)
        sock.sendall(record[:4] + vc.Blowfish(b"agreed key").crypt(record[4:], True))
        head = self.recv_exact(sock, 4)
        body = vc.Blowfish(b"agreed key").crypt(self.recv_exact(sock, struct.unpack(">I", head)[0] - 4), False)
        self.assertEqual(vw.decode_reply(head + body)["results"], struct.pack(">iii", 0, 8301, 1))
        call = [e for e in peer.events() if e["event"] == "call"][0]
        self.assertEqual((call["enciphered"], call["length"]), (True, 44))

    def test_key_exchange_knobs(self):
        cases = [  # (fault, check of the deciphered reply)
            ("keyWrongEcho", lambda clear, f: f[1] != b"abcdefghijklmnopqrstuvwxyz"),
            ("keyField00zz", lambda clear, f: clear.startswith(b"00zz")),
            ("keyReplyLong", lambda clear, f: len(clear) == 300),
            ("keyLong200", lambda clear, f: len(f[2]) == 200),
        ]
        for fault, check in cases:
            with self.subTest(fault=fault):
                peer = self.start(faults=[{"fault": fault, "service": "vsmp"}])
                sock = self.connect_vsmp(peer)
                clear = self.key_exchange(sock)
                parsed = self.fields(clear) if fault != "keyField00zz" else []
                self.assertTrue(check(clear, parsed), clear)

    def test_call_faults(self):
        peer = self.start(faults=[
            {"fault": "acceptStatus", "service": "vsmp", "procedure": 1, "value": 5, "times": 1},
            {"fault": "rejectStatus", "service": "vsmp", "procedure": 1, "value": 1, "authStatus": 2, "times": 1},
            {"fault": "verifier", "service": "vsmp", "procedure": 1, "flavour": 7, "body": "0a0b0c0d", "times": 1},
            {"fault": "staleXid", "service": "vsmp", "procedure": 2, "times": 1},
            {"fault": "split", "service": "vsmp", "procedure": 1, "value": [2, 10], "pauseMs": 50},
            {"fault": "close", "service": "vsmp", "procedure": 20}])
        sock = self.connect_vsmp(peer)
        self.assertEqual(self.call(sock, 1, 1)["accept"], 5)
        self.assertEqual(self.call(sock, 2, 1)["auth"], 2)
        self.assertEqual(self.call(sock, 3, 1)["verf"], (7, bytes.fromhex("0a0b0c0d")))
        self.assertEqual(self.call(sock, 4, 1, cred=(7, bytes.fromhex("0a0b0c0d")))["accept"], 0)
        self.assertEqual(self.call(sock, 5, 2)["xid"], 4)
        self.assertIsNone(self.call(sock, 6, 20, struct.pack(">i", 1)))
        calls = [e for e in peer.events() if e["event"] == "call"]
        self.assertEqual(calls[3]["credentials"], [7, "0a0b0c0d"])
        faults = [(e["fault"], e["count"]) for e in peer.events() if e["event"] == "fault"]
        self.assertIn(("split", 4), faults)


def be(fmt, *values):
    return struct.pack(">" + fmt, *values)


def s32(text):
    """A registration text as the vault reads it: length word and bytes, no padding."""
    raw = text.encode() if isinstance(text, str) else text
    return be("I", len(raw)) + raw


def computer_bytes(c):
    return (s32(c.get("compIdString", "")) + be("i", c.get("customerLocationId", 0)) +
            b"".join(s32(c.get(k, "")) for k in ("hostNameAlias", "hostName", "domain", "networkAddress",
                                                 "osType", "osVersion", "agentVersion")))


class Registration(PeerTestCase):
    """Registration and redirection procedures, with arguments built here byte by byte."""

    def calls(self, peer, proc):
        return [e for e in peer.events() if e["event"] == "call" and e["procedure"] == proc]

    def test_record_layouts_and_scripted_results(self):
        self.assertEqual(computer_bytes({}), bytes(36))
        self.assertEqual(s32("abcde"), bytes.fromhex("00000005 6162636465"))
        computer = {"compIdString": "C1", "customerLocationId": -2, "hostNameAlias": "alias", "hostName": "HOST",
                    "agentVersion": "8.60.8791"}
        peer = self.start(handshake=False, registration={
            "computerId": "ID\u0000tail", "taskId": "T-9", "results": {"42003": [0, -1], "42007": 2}})
        client = self.connect(peer)
        reply = client.call(42001, s32("V1") + computer_bytes(computer))
        self.assertEqual(reply["results"], bytes.fromhex("00000007 49440074 61696C 00000001"))
        self.assertEqual([client.call(42003, s32("V1") + computer_bytes({}))["results"] for _ in range(3)],
                         [be("i", 0), be("i", -1), be("i", 1)])
        task = s32("") + s32("V1") + s32("C1") + s32("nightly")
        self.assertEqual(client.call(42006, s32("V1") + s32("C1") + task)["results"], s32("T-9") + be("i", 1))
        self.assertEqual(client.call(42007, s32("V1") + s32("C1") + task + task)["results"], be("i", 2))
        self.assertEqual(client.call(42008, s32("V1") + s32("C1") + s32("T-9"))["results"], be("i", 1))
        self.assertEqual(client.call(42009, s32("V1") + s32("C1") + task)["results"], be("i", 1))
        logged = self.calls(peer, 42001)[0]["arguments"]
        self.assertEqual((logged["vaultId"], logged["computer"]["customerLocationId"],
                          logged["computer"]["hostNameAlias"], logged["result"]), ("V1", -2, "alias", 1))
        self.assertEqual(self.calls(peer, 42006)[0]["arguments"]["task"]["taskName"], "nightly")
        self.assertNotIn("trailing", logged)
        # a short record is garbage: accept status 4, and the call is still logged
        self.assertEqual(client.call(42002, s32("V1") + computer_bytes({}))["accept"], 4)
        self.assertIn("error", self.calls(peer, 42002)[0])

    def test_pages_of_computers_and_tasks(self):
        computers = [{"compIdString": "C%02d" % i, "hostName": "H%02d" % i} for i in range(11)]
        tasks = [{"taskIdString": "T1", "computerIdString": "C00"}, {"taskIdString": "T2", "computerIdString": "C01"}]
        peer = self.start(handshake=False, registration={"computers": computers, "tasks": tasks})
        client = self.connect(peer)
        for new_search, first, last, more in ((1, 0, 5, 1), (0, 5, 10, 1), (0, 10, 11, 0)):
            page = be("I", last - first) + b"".join(computer_bytes(c) for c in computers[first:last])
            self.assertEqual(client.call(42005, be("i", new_search) + s32("V1"))["results"], page + be("ii", more, 1))
        reply = client.call(420010, be("i", 1) + s32("V1") + s32("C01"))["results"]
        self.assertEqual(reply, be("I", 1) + s32("T2") + s32("") + s32("C01") + s32("") + be("ii", 0, 1))
        reply = client.call(42004, s32("V1") + s32("H03"))["results"]
        self.assertEqual(reply, computer_bytes(computers[3]) + be("i", 1))
        self.assertEqual(client.call(42004, s32("V1") + s32("nobody"))["results"], computer_bytes({}) + be("i", 0))
        peer = self.start(handshake=False, registration={"computers": computers, "pageSize": 6})
        client = self.connect(peer)
        self.assertEqual(vw.XdrReader(client.call(42005, be("i", 1) + s32(""))["results"]).u32(), 6)

    def test_upload_collects_chunks_and_stores_the_file(self):
        data = bytes(random.randrange(256) for _ in range(10000))
        peer = self.start(handshake=False, registration={"uploadList": [[2, "Schedule.cfg"], [5, "pelmar.cfg"]]})
        client = self.connect(peer)
        self.assertEqual(client.call(420013, be("i", 0))["results"],
                         be("Ii", 2, 2) + s32("Schedule.cfg") + be("i", 5) + s32("pelmar.cfg") + be("i", 1))
        head = s32("V1") + s32("C1") + s32("T1") + s32("Schedule.cfg")
        for at, more in ((0, 3), (4096, 2), (8192, 2), (10000, 0)):
            chunk = data[at:at + 4096]
            self.assertEqual(client.call(420011, head + be("i", more) + s32(chunk))["results"], be("i", 1))
        with open(os.path.join(peer.dir, "uploads", "T1", "Schedule.cfg"), "rb") as f:
            self.assertEqual(f.read(), data)
        got = [(e["arguments"]["more"], e["arguments"]["dataLength"]) for e in self.calls(peer, 420011)]
        self.assertEqual(got, [(3, 4096), (2, 4096), (2, 1808), (0, 0)])
        self.assertNotIn(data[:64].decode("latin-1").encode("unicode_escape"), peer.raw_events())
        # a refused chunk ends nothing: the file is never stored
        peer = self.start(handshake=False, registration={"results": {"420011": [1, 0]}})
        client = self.connect(peer)
        self.assertEqual(client.call(420011, head + be("i", 3) + s32(data[:4096]))["results"], be("i", 1))
        self.assertEqual(client.call(420011, head + be("i", 2) + s32(data[4096:8192]))["results"], be("i", 0))
        self.assertFalse(os.path.exists(os.path.join(peer.dir, "uploads")))

    def test_download_in_pieces(self):
        peer = self.start(handshake=False, registration={"configFiles": {"Global.wyvc": "abcdefghij"}})
        client = self.connect(peer)
        args = s32("V1") + s32("C1") + s32("T1") + s32("Global.wyvc") + be("i", 4)
        pieces = [client.call(420012, args)["results"] for _ in range(3)]
        self.assertEqual(pieces, [s32("abcd") + be("ii", 2, 1), s32("efgh") + be("ii", 2, 1),
                                  s32("ij") + be("ii", 0, 1)])
        missing = s32("V1") + s32("C1") + s32("T1") + s32("none") + be("i", 4)
        self.assertEqual(client.call(420012, missing)["results"], s32("") + be("ii", 0, 0))
        peer = self.start(handshake=False, registration={"configFiles": {"Global.wyvc": "abcdefghij"},
                                                         "downloadChunk": 8})
        client = self.connect(peer)
        self.assertEqual(client.call(420012, args)["results"], s32("abcdefgh") + be("ii", 2, 1))

    def test_small_procedures(self):
        peer = self.start(handshake=False, registration={
            "boundAddresses": {"T1": "10.0.0.7", "*": "10.0.0.1"}, "fallbackAddresses": ["10.1.1.1", "host:2"],
            "globalId": "G", "alternateVaults": [["vault-b", 1800], ["vault-a", 65536 + 1800], ["vault-a", 1800]],
            "lvrToken": "new-token", "backupStatus": 4, "taskBackupStatus": {"G-1": 7, "*": 1},
            "results": {"420016": 0, "3001": 2}})
        client = self.connect(peer)
        self.assertEqual(client.call(42010, s32("C1") + s32("T1"))["results"], s32("10.0.0.7"))
        self.assertEqual(client.call(42010, s32("C1") + s32("T2"))["results"], s32("10.0.0.1"))
        self.assertEqual(client.call(42011)["results"], be("I", 2) + s32("10.1.1.1") + s32("host:2"))
        self.assertEqual(client.call(420014, be("ii", 5, -6))["results"], be("i", 1) + s32("G"))
        self.assertEqual(client.call(420015, s32("V1") + s32("C1") + b"\x07")["results"], be("i", 1))
        self.assertEqual(client.call(420016, be("i", 1))["results"], be("i", 0))
        self.assertEqual(client.call(3000)["results"], be("I", 3) + s32("vault-b") + be("I", 1800) + s32("vault-a") +
                         be("I", 65536 + 1800) + s32("vault-a") + be("I", 1800) + be("i", 1))
        self.assertEqual(client.call(3001, s32("secret-token"))["results"], s32("new-token") + be("ii", 4, 2))
        self.assertEqual(client.call(3003, s32("secret-token") + s32("V1") + s32("G-1"))["results"],
                         s32("new-token") + be("ii", 7, 1))
        agent = self.calls(peer, 420015)[0]["arguments"]
        self.assertEqual((agent["agentType"], "trailing" in agent), (7, False))
        self.assertEqual(self.calls(peer, 420014)[0]["arguments"], {"first": 5, "second": -6, "result": 1})
        task_status = self.calls(peer, 3003)[0]["arguments"]
        self.assertEqual((task_status["tokenLength"], task_status["vaultId"], task_status["taskGuid"]),
                         (12, "V1", "G-1"))
        self.assertNotIn(b"secret-token", peer.raw_events())

    def test_a_mistyped_registration_scenario_is_refused(self):
        for registration in ({"computerID": "x"}, {"results": {"42010": 1}}, {"results": {"4200": 1}}):
            with self.subTest(registration=registration), tempfile.TemporaryDirectory() as folder:
                path = os.path.join(folder, "scenario.json")
                with open(path, "w") as f:
                    json.dump({"registration": registration}, f)
                done = subprocess.run([PYTHON, os.path.join(HERE, "vault_peer.py"), "--scenario", path,
                                       "--state-dir", folder], capture_output=True, text=True, timeout=30)
                self.assertEqual((done.returncode, done.stdout), (2, ""))
                self.assertIn("registration", done.stderr)


if __name__ == "__main__":
    unittest.main()
