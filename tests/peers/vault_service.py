"""Storage-server side of the test vault: handshake, numbered packets with
acknowledgements, session recovery and the storage-server RPC program."""
import random
import struct
import threading

import vault_ciphers as vc
import vault_registration
import vault_wire as vw
from vault_core import (STORAGE_PROGRAM, STORAGE_VERSIONS, Closed, now_datetime, random_bytes)

SERVICE = "vault"
HANDSHAKE_MAX = 4096
PEEK_TLS_SECONDS = 5.0
MIN_CALL = 44


class Session:
    """What survives a broken connection: numbering, stores, keys and listing cursors."""

    def __init__(self, sid, level, session_key, tls):
        self.sid = sid
        self.level = level
        self.session_key = session_key
        self.tls = tls
        self.send_store = {}  # number -> payload, as sent without extension
        self.send_top = 0
        self.recv_top = 0
        self.client_has = 0
        self.partial = b""
        self.cursors = {}
        self.uploads = {}  # (task id, file name) -> bytes received so far
        self.downloads = {}  # file name -> bytes already sent
        self.lock = threading.RLock()

    def cipher(self, iv):
        if self.level == 1:
            return vc.Blowfish(self.session_key, iv)
        if self.level == 2:
            return vc.Aes128(self.session_key, iv)
        return None


class Version:
    """A version text read as major.minor.rest, as the vault reads a Message3 sender's version."""

    def __init__(self, text):
        self.major, self.minor, self.rest = 0, 0, b""
        parts = text.split(b".", 2)
        self.major = vw.c_atoi(parts[0])
        if len(parts) > 1:
            minor = vw.c_atoi(parts[1])
            self.minor = minor // 10 if minor > 9 else minor
        if len(parts) > 2:
            self.rest = parts[2].split(b" ")[0]

    def key(self):
        return (self.major, self.minor, self.rest)


class VaultConnection:
    @staticmethod
    def handler(peer):
        def handle(link):
            VaultConnection(peer, link).run()
        return handle

    def __init__(self, peer, link):
        self.peer = peer
        self.link = link
        self.scenario = peer.scenario
        self.events = peer.events
        self.faults = peer.faults
        self.session = None
        self.count_in = 0
        self.count_out = 0
        self.query = None
        self.port = link.peer[1]
        self.registration = vault_registration.RegistrationService(peer, peer.scenario.registration)

    # -- connection start --------------------------------------------------------
    def run(self):
        first = self.link.peek_byte(30)
        if first is None:
            raise Closed("no data within 30 s")
        if first == 0x16:
            self.link.wrap_tls(self.peer.tls_context)
        self.events.log("connection", service=SERVICE, port=self.port, tls=self.link.tls)
        frame = self.link.recv_frame(vw.MAX_PACKET, 30, cipher=False)
        if self._is_reconnection(frame):
            self.resume(frame)
        elif self.scenario.handshake:
            self.handshake(frame)
        else:
            self.session = self.peer_session(level=0, session_key=b"")
            self.on_packet(frame)
        while True:
            self.on_packet(self.link.recv_frame(vw.MAX_PACKET))

    @staticmethod
    def _is_reconnection(frame):
        return len(frame) == 28 and struct.unpack(">3I", frame[:12]) == (28, 24, vw.PCKNO_EXCEPTION)

    def peer_session(self, level, session_key):
        with self.peer.sessions_lock:
            sid = (self.scenario.session_id + self.peer.handshakes) & 0xFFFFFFFF
            self.peer.handshakes += 1
            session = Session(sid, level, session_key, self.link.tls)
            self.peer.sessions[sid] = session
        self.events.log("session", service=SERVICE, session=sid, level=level, tls=self.link.tls)
        return session

    @property
    def crc_on(self):
        return not self.link.tls

    # -- handshake ----------------------------------------------------------------
    def send_message(self, fields, key):
        frame = vw.encode_frame(fields)
        if key:
            frame = frame[:4] + vc.Blowfish(key, self.scenario.iv).crypt(frame[4:], True)
        self.link.send_raw(frame)

    def recv_message(self, key):
        frame = self.link.recv_frame(HANDSHAKE_MAX, 120, cipher=False)
        if key:
            frame = frame[:4] + vc.Blowfish(key, self.scenario.iv).crypt(frame[4:], False)
        return vw.FrameReader(frame)

    def refuse(self, why, key):
        self.events.log("handshake", step=6, refused=why, text_length=0, choice=0)
        self.send_message([b"", ("fixed", "0000")], key)
        raise Closed("handshake refused: " + why)

    def close_before(self, number):
        """The "closeBeforeMessage" fault: the connection ends where Message<number> would leave."""
        rule = self.faults.peek("closeBeforeMessage", SERVICE)
        if rule is not None and rule.get("value") == number and self.faults.take("closeBeforeMessage", SERVICE):
            raise Closed("closed before Message%d" % number)

    def handshake(self, frame):
        scenario = self.scenario
        try:
            greeting = vw.FrameReader(frame).text()
        except vw.WireError as e:
            self.events.log("handshake", step=1, error=str(e), length=len(frame))
            raise Closed("first message unreadable")
        source = vc.c_text(greeting)[:30]
        first_key = scenario.secret + source[8:20]
        self.events.log("handshake", step=1, greeting_length=len(greeting), version_digits=greeting[:7],
                        tls=self.link.tls)

        version = scenario.vault_version.encode("latin-1")
        self.close_before(2)
        self.send_message([version], first_key)
        self.events.log("handshake", step=2, version=version, key_length=len(first_key))
        if not self.link.tls and version >= b"7.50.0000":
            seen = self.link.peek_byte(PEEK_TLS_SECONDS)
            if seen == 0x16:
                self.link.wrap_tls(self.peer.tls_context)
            self.events.log("tls-switch", expected=True, switched=self.link.tls)

        m3 = self.recv_message(first_key)
        fields = {}
        names = ("version", "address", "account", "userName", "passwordMask", "challenge")
        for name in names:
            try:
                fields[name] = vc.c_text(m3.text())
            except vw.WireError:
                fields[name] = b""
        try:
            random_number = vw.c_atoi(m3.fixed())
        except vw.WireError:
            random_number = 120000
        mode = 1
        if Version(fields["version"]).key() > Version(b"4.5").key():
            try:
                mode = vw.c_atoi(m3.text())
            except vw.WireError:
                mode = 0
        self.events.log("handshake", step=3, version=fields["version"], address=fields["address"],
                        account=fields["account"], user=fields["userName"],
                        password_mask_length=len(fields["passwordMask"]),
                        challenge_length=len(fields["challenge"]), random_number=random_number, mode=mode,
                        tls=self.link.tls)

        password = scenario.password_of(fields["account"], fields["userName"])
        if password is None:
            self.refuse("unknown user", b"")
        challenge = random_bytes(random.randint(10, 30))
        session_key = b"" if self.faults.take("emptySessionKey", SERVICE) else random_bytes(50)
        m4_number = random.randint(60000, 120000)
        self.close_before(4)
        self.send_message([challenge, session_key, ("fixed", "%04u" % m4_number)], password)
        self.events.log("handshake", step=4, challenge_length=len(challenge), session_key_length=len(session_key),
                        random_number=m4_number, enciphered=bool(password))
        if not session_key:
            self.link.recv_exact(1, 30)  # the client gives up; wait for it to close
            raise Closed("client went on after an empty session key")

        m5 = self.recv_message(session_key)
        try:
            echo = vc.c_text(m5.text())
        except vw.WireError:
            echo = None
        self.events.log("handshake", step=5, echo_matches=echo == vc.c_text(challenge))
        if echo != vc.c_text(challenge):
            self.refuse("wrong challenge echo", session_key)

        level = scenario.protection_level
        if level is None:
            level = 3 if self.link.tls else 1
        reply = bytearray(fields["challenge"])
        if self.faults.take("wrongMessage6Echo", SERVICE) and reply:
            reply[0] = reply[0] % 255 + 1
        self.close_before(6)
        self.send_message([bytes(reply), ("fixed", "%04u" % level)], session_key)
        self.session = self.peer_session(level, session_key)
        self.link.cipher = self.session.cipher(scenario.iv)
        self.events.log("handshake", step=6, choice=level, session=self.session.sid, tls=self.link.tls)

    # -- recovery -------------------------------------------------------------------
    def resume(self, frame):
        sid = struct.unpack(">I", frame[24:28])[0]
        if self.faults.take("refuseReconnect", SERVICE):
            self.events.log("recovery", step="reconnect", session=sid, refused=True)
            raise Closed("reconnection refused by fault rule")
        with self.peer.sessions_lock:
            session = self.peer.sessions.get(sid)
        if session is None:
            self.events.log("recovery", step="reconnect", session=sid, known=False)
            raise Closed("unknown session id")
        if session.tls and not self.link.tls and self.link.peek_byte(PEEK_TLS_SECONDS) == 0x16:
            self.link.wrap_tls(self.peer.tls_context)
        self.session = session
        self.link.cipher = session.cipher(self.scenario.iv)
        self.events.log("recovery", step="reconnect", session=sid, known=True, tls=self.link.tls)
        self.transmit(vw.build_packet(struct.pack(">I", sid), vw.PCKNO_EXCEPTION, self.crc_on))

    def resend_after(self, number, why):
        s = self.session
        numbers = sorted(n for n in s.send_store if n > number)
        self.events.log("recovery", step="resend", session=s.sid, after=number, why=why, numbers=numbers)
        for n in numbers:
            self.transmit(vw.build_packet(s.send_store[n], n, self.crc_on))

    # -- packets ----------------------------------------------------------------------
    def close_after(self, direction):
        rule = self.faults.peek("closeAfterPackets", SERVICE)
        if not rule or rule.get("direction", "any") not in (direction, "any"):
            return
        count = self.count_in if direction == "in" else self.count_out
        if rule.get("direction", "any") == "any":
            count = self.count_in + self.count_out
        if count >= rule.get("value", 1):
            self.faults.take("closeAfterPackets", SERVICE)
            raise Closed("closed after %d packets by fault rule" % count)

    def transmit(self, raw):
        self.count_out += 1
        self.close_after("out")
        if self.faults.take("closeAfterPrefix2", SERVICE):
            self.link.send_raw(raw[:2])
            raise Closed("closed after 2 prefix bytes by fault rule")
        if self.faults.take("overlongPrefix", SERVICE):
            self.link.send_raw(struct.pack(">I", vw.MAX_PACKET + 1) + raw[4:])
            raise Closed("sent an over-long length prefix by fault rule")
        pkt = vw.Packet(raw)
        self.events.log("packet", dir="out", port=self.port, number=pkt.number, total=pkt.total,
                        header=pkt.hdr_len, payload=len(pkt.payload), entries=pkt.entries())
        self.link.send_frame(raw)

    def send_packet(self, payload, answers):
        s = self.session
        values = {vw.AH_LAST_SENT: s.send_top, vw.AH_LAST_RECVD: s.recv_top, vw.AH_ACK: 0}
        entries = [(code, values[code]) for code in answers]
        if len(s.send_store) >= self.scenario.capacity // 3 and len(entries) < 2 \
                and not any(code == vw.AH_LAST_SENT for code, _ in entries):
            entries.append((vw.AH_LAST_SENT, s.send_top))
        extension = vw.pack_entries(entries)
        if self.faults.take("extension3", SERVICE):
            extension = vw.pack_entries(entries + [(vw.AH_ACK, 0)] * (3 - len(entries)))
        elif self.faults.take("extension4", SERVICE):
            extension = struct.pack(">I", vw.AH_ACK)
        if payload:
            s.send_top += 1
            number = s.send_top
            s.send_store[number] = payload
        else:
            number = s.send_top  # header-only packets repeat the last number and are not stored
        raw = bytearray(vw.build_packet(payload, number, self.crc_on, extension))
        if self.faults.take("badPayloadCrc", SERVICE):
            raw[16] ^= 0x5A
        if self.faults.take("badHeaderCrc", SERVICE):
            raw[20] ^= 0x5A
        self.transmit(bytes(raw))

    def answer_entries(self, entries):
        """The entry codes to answer in the next packet; their values are taken when it is built."""
        s = self.session
        answers = []
        for code, value in entries[:2]:
            if code == vw.AH_LAST_RECVD:
                s.client_has = max(s.client_has, value)
                # the newest acknowledged packet stays: the client may send it back after a recovery
                for n in [n for n in s.send_store if n < min(value, s.send_top)]:
                    del s.send_store[n]
            if code in (vw.AH_ASK_LAST_SENT, vw.AH_LAST_SENT, vw.AH_LAST_RECVD):
                answers.append(code + 1)
        return answers

    def on_packet(self, raw):
        with self.session.lock:
            self._on_packet(raw)

    def _on_packet(self, raw):
        s = self.session
        self.count_in += 1
        self.close_after("in")
        try:
            pkt = vw.Packet(raw)
        except vw.WireError as e:
            self.events.log("bad-packet", port=self.port, length=len(raw), error=str(e))
            raise Closed("unreadable packet")
        bad = pkt.check_crc() if self.crc_on else None
        entries = pkt.entries()
        self.events.log("packet", dir="in", port=self.port, number=pkt.number, total=pkt.total, header=pkt.hdr_len,
                        payload=len(pkt.payload), entries=entries, crc=bad or ("ok" if self.crc_on else "off"))
        if bad:
            raise Closed("packet with a bad %s checksum" % bad)
        if len(pkt.extension) % 8 or len(entries) > 2:
            self.events.log("bad-extension", port=self.port, length=len(pkt.extension))
        number = pkt.number
        if number == vw.PCKNO_EXCEPTION:
            if self.query == "receive":  # the client holds nothing newer to send back
                self.resend_after(s.client_has, "resume packet")
            else:
                self.events.log("recovery", step="resume", session=s.sid)
            return
        if number in (vw.PCKNO_QUERY_AFTER_SEND_FAIL, vw.PCKNO_QUERY_AFTER_RECV_FAIL):
            rule = self.faults.take("queryAnswer", SERVICE)
            answer = rule.get("value") if rule else (s.recv_top or vw.PCKNO_EXCEPTION)
            self.query = "send" if number == vw.PCKNO_QUERY_AFTER_SEND_FAIL else "receive"
            self.events.log("recovery", step="query", session=s.sid, after="send" if number == 0xFFFFFFFE else "receive",
                            answer=answer)
            self.transmit(vw.build_packet(b"", answer, self.crc_on))
            return
        answers = self.answer_entries(entries)
        if pkt.header_only:
            if answers:
                self.send_packet(b"", answers)
            return
        if s.send_store.get(number) == pkt.payload:
            s.client_has = max(s.client_has, number)
            self.events.log("recovery", step="echo", session=s.sid, number=number)
            self.resend_after(number, "client's newest packet")
            if answers:
                self.send_packet(b"", answers)
            return
        if number <= s.recv_top:
            self.events.log("duplicate", port=self.port, number=number)
            if answers:
                self.send_packet(b"", answers)
            return
        if number != s.recv_top + 1:
            self.events.log("out-of-sequence", port=self.port, number=number, expected=s.recv_top + 1)
            raise Closed("packet out of sequence")
        s.recv_top = number
        records, proc = self.take_call(pkt.payload)
        if not records:
            if answers:
                self.send_packet(b"", answers)
            return
        split = self.faults.take("split", SERVICE, proc)
        piece = split.get("value", 64) if split else vw.MAX_PACKET - 64
        for record in records:
            for at in range(0, len(record), piece):
                self.send_packet(record[at:at + piece], answers)
                answers = []

    def take_call(self, payload):
        """(reply records, procedure) for the call this payload completes; no records while incomplete."""
        s = self.session
        if not s.partial:
            if len(payload) < 12 or struct.unpack(">I", payload[8:12])[0] != 0 \
                    or struct.unpack(">I", payload[:4])[0] < MIN_CALL:
                self.events.log("not-a-call", port=self.port, length=len(payload))
                return [], None
        s.partial += payload
        size = struct.unpack(">I", s.partial[:4])[0]
        if len(s.partial) < size:
            return [], None
        message, s.partial = s.partial[:size], s.partial[size:]
        try:
            call = vw.decode_call(message)
        except vw.WireError as e:
            self.events.log("not-a-call", port=self.port, length=len(message), error=str(e))
            return [], None
        records, _ = self.peer.reply_for(SERVICE, call["xid"], call["proc"], self.serve_call(call), self.link)
        return records, call["proc"]

    # -- storage-server program ------------------------------------------------------
    def serve_call(self, call):
        scenario = self.scenario
        level = scenario.protocol_level
        proc = call["proc"]
        entry = {"service": SERVICE, "xid": call["xid"], "program": call["prog"], "version": call["vers"],
                 "procedure": proc, "credentials": [call["cred"][0], call["cred"][1].hex()], "length": call["size"]}
        args = {}
        results = None
        r = vw.XdrReader(call["args"])
        w = vw.XdrWriter()
        try:
            if call["prog"] != STORAGE_PROGRAM:
                results = (1, 0, 0)
            elif call["vers"] not in STORAGE_VERSIONS:
                results = (2, STORAGE_VERSIONS[0], STORAGE_VERSIONS[-1])
            elif proc == 0:
                results = w.u32(scenario.version_word()).byte(scenario.status_byte).u32(self.session.sid) \
                    .i32(scenario.status_value).i32(level).bytes()
            elif proc == 1:
                args, result = self.login(r, level)
                results = w.i32(result).i32(0).datetime(now_datetime()).string(scenario.vault_id).bytes()
            elif proc == 3:
                args = {"mode": r.i32("mode"), "text": r.cstring("work directory")}
                results = w.i32(scenario.results["assign"]).bytes()
            elif proc in (15, 18):
                args = {"nameType": r.i32("name type"), "name": r.cstring("name")}
                results = self.listing(proc, args["name"], level)
            elif proc == 21:
                args = {"flags": r.i32("flags"), "first": r.u32("first"), "blockSize": r.u32("block size"),
                        "dateTime": r.datetime(), "label": r.cstring("label")}
                results = w.i32(scenario.results["finish"]).bytes()
            elif proc == 23:
                results = w.i32(scenario.results["deassign"]).bytes()
            elif proc == 24:
                results = w.i32(scenario.results["disconnect"]).datetime(now_datetime()).bytes()
            elif proc == 28:
                results = w.byte(scenario.results["extended"]).bytes()
            elif proc == 31:
                args = {"attempts": r.i32("attempts"), "waitMs": r.i32("wait")}
                results = b""
            elif proc in vault_registration.PROCEDURES:
                args, results = self.registration.serve(proc, r, self.session)
            elif proc == 55002:
                args = {"value": r.i32("value")}
                results = w.stringmap({k: str(v) for k, v in scenario.features.items()}) \
                    .i32(scenario.results["features"]).bytes()
            if isinstance(results, bytes) and r.remaining():
                args["trailing"] = r.remaining()
        except vw.WireError as e:
            entry["error"] = str(e)
            results = (4, 0, 0)
        entry["arguments"] = args
        self.events.log("call", **entry)
        return results

    def login(self, r, level):
        args = {"account": r.cstring("account"), "user": r.cstring("user name")}
        block_text = r.cstring("password")
        if level >= 22:
            args["computer"] = r.cstring("computer name")
        if level >= 23:
            args["address"] = r.cstring("address")
        if level >= 3000:
            args["clientVersion"] = r.cstring("client version")
        if level > 2:
            cipher_id = 3 if level < 3100 else 5
            args["cipher"] = cipher_id
            args["blockDigits"] = len(block_text)
            try:
                block = bytes.fromhex(block_text.decode("ascii"))
                password = vc.decrypt_stored_secret(cipher_id, block, args["user"]) if len(block) == 51 else None
            except ValueError:
                password = None
        else:
            password = block_text
        expected = self.scenario.password_of(args["account"], args["user"])
        args["passwordLength"] = None if password is None else len(password)
        args["passwordMatches"] = password is not None and password == expected
        result = self.scenario.login_result
        if result is None:
            result = 1 if args["passwordMatches"] else -2
        args["result"] = result
        return args, result

    def listing(self, proc, name, level):
        kind, page = ("catalogs", 16) if proc == 15 else ("files", 24 if level <= 3300 else 11)
        cursors = self.session.cursors
        if name:
            cursors[proc] = [self.scenario.listings.get(kind, {}).get(name.decode("latin-1"), []), 0]
        entries, at = cursors.get(proc, [[], 0])
        chunk = entries[at:at + page]
        if proc in cursors:
            cursors[proc][1] = at + len(chunk)
        w = vw.XdrWriter().u32(len(chunk))
        for item in chunk:
            (self.synch_entry if proc == 15 else self.catalog_entry)(w, item, level)
        return w.bytes()

    @staticmethod
    def synch_entry(w, e, level):
        w.i32(e.get("synchnum", 0)).i32(e.get("valueA", 0))
        if level > 2:
            w.i32(e.get("valueB", 1))
        w.i32(e.get("typeFlags", 0)).datetime(e.get("backupTime"))
        retention = (list(e.get("retention", [])) + [0] * 6)[:6]
        for value in retention:
            w.i32(value)
        if level > 2:
            w.int64pair(e.get("storageBytes", 0))
            if level > 19:
                for key in ("originalSize", "compressedSize", "deltaSize"):
                    w.int64pair(e.get(key, 0))
        else:
            w.i32(e.get("storageBytes", 0))
        w.i32(e.get("entryFlags", 0))
        if level > 2:
            w.counted(e.get("location", "")).i32(e.get("locationType", 8))
        else:
            w.cstring(e.get("location", ""))

    @staticmethod
    def catalog_entry(w, e, level):
        if level >= 3:
            w.counted(e.get("name", "")).i32(e.get("nameType", 8)).byte(e.get("fileType", 0))
            w.datetime(e.get("dateTime"))
            for key in ("size", "number2", "number3", "number4"):
                w.int64pair(e.get(key, 0))
            w.i32(e.get("number32", 0))
        else:
            w.i32(e.get("size", 0)).i32(e.get("number2", 0)).i32(e.get("number32", 0))
            w.datetime(e.get("dateTime")).byte(8).byte(e.get("fileType", 0)).cstring(e.get("name", ""))
