"""Shared parts of the test vault: scenario, fault rules, event log, connections."""
import datetime
import ipaddress
import json
import math
import os
import random
import socket
import ssl
import string
import struct
import threading
import time

import vault_ciphers as vc
import vault_registration
import vault_wire as vw

STORAGE_PROGRAM = 600000001
STORAGE_VERSIONS = (6000, 7000, 7001, 7002)
OPERATOR_PROGRAM = 600000002
OPERATOR_VERSION = 8301

IO_SLICE = 0.5


class Closed(Exception):
    """The connection ended, or the peer chose to end it."""


class Events:
    def __init__(self, path):
        self.lock = threading.Lock()
        self.file = open(path, "a", encoding="utf-8")

    def log(self, event, **fields):
        record = {"t": round(time.time(), 3), "event": event}
        record.update(fields)
        line = json.dumps(record, sort_keys=True, default=_json_default)
        with self.lock:
            self.file.write(line + "\n")
            self.file.flush()


def _json_default(value):
    if isinstance(value, (bytes, bytearray)):
        return bytes(value).decode("latin-1")
    raise TypeError(type(value))


class Faults:
    """Scenario fault rules; each use is counted and logged.

    A rule: {"fault": NAME, "times": N (default: every time), "service": "vault"|"vsmp",
    "procedure": P, "skip": K (default 0), ...parameters}. A rule without service or
    procedure matches any; the first K matching uses pass untouched.
    """

    def __init__(self, rules, events):
        self.rules = [dict(r) for r in rules or []]
        for rule in self.rules:
            rule["used"] = 0
        self.events = events
        self.lock = threading.Lock()

    def take(self, name, service=None, procedure=None):
        with self.lock:
            for rule in self.rules:
                if rule.get("fault") != name:
                    continue
                if service is not None and rule.get("service", service) != service:
                    continue
                if "procedure" in rule and rule["procedure"] != procedure:
                    continue
                if rule.get("skip", 0) > rule.setdefault("skipped", 0):
                    rule["skipped"] += 1
                    continue
                if "times" in rule and rule["used"] >= rule["times"]:
                    continue
                rule["used"] += 1
                self.events.log("fault", fault=name, service=service, procedure=procedure, count=rule["used"])
                return rule
        return None

    def peek(self, name, service=None):
        with self.lock:
            for rule in self.rules:
                if rule.get("fault") == name and rule.get("service", service) == service \
                        and ("times" not in rule or rule["used"] < rule["times"]):
                    return rule
        return None


SCENARIO_KEYS = {"accounts", "vaultVersion", "protectionLevel", "protocolLevel", "sessionId", "statusByte",
                 "statusValue", "loginResult", "vaultId", "results", "listings", "features", "operator",
                 "handshake", "secret", "iv", "capacity", "maxSeconds", "faults", "registration",
                 "certificateAddress"}
FAULT_NAMES = {"close", "silence", "delayMs", "acceptStatus", "rejectStatus", "verifier", "staleXid", "split",
               "keyReplyLong", "keyWrongEcho", "keyField00zz", "keyLong200", "closeAfterPackets", "badPayloadCrc",
               "badHeaderCrc", "closeAfterPrefix2", "overlongPrefix", "extension3", "extension4", "queryAnswer",
               "refuseReconnect", "wrongMessage6Echo", "emptySessionKey", "closeBeforeMessage"}


class ScenarioError(Exception):
    pass


class Scenario:
    def __init__(self, data):
        if not isinstance(data, dict):
            raise ScenarioError("the scenario is not a JSON object")
        unknown = sorted(set(data) - SCENARIO_KEYS)
        if unknown:
            raise ScenarioError("unknown scenario keys: %s" % ", ".join(unknown))
        for rule in data.get("faults", []):
            if not isinstance(rule, dict) or rule.get("fault") not in FAULT_NAMES:
                raise ScenarioError("unknown fault rule: %s" % json.dumps(rule))
        self.data = data
        self.accounts = data.get("accounts", [])
        self.vault_version = data.get("vaultVersion", "7.50.7162")
        self.protection_level = data.get("protectionLevel")
        self.protocol_level = data.get("protocolLevel", 3300)
        self.session_id = data.get("sessionId", 0x5EED0001)
        self.status_byte = data.get("statusByte", 0)
        self.status_value = data.get("statusValue", 0)
        self.login_result = data.get("loginResult")
        self.vault_id = data.get("vaultId", "")
        self.results = {"assign": 1, "finish": 1, "deassign": 1, "disconnect": 0, "extended": 1,
                        "features": 1}
        self.results.update(data.get("results", {}))
        self.listings = data.get("listings", {})
        self.features = data.get("features", {})
        self.operator = {"version": OPERATOR_VERSION, "first": 0, "status": 1, "setStatus": 1,
                         "disconnectStatus": 1, "answerStatus": 1, "answers": {}}
        self.operator.update(data.get("operator", {}))
        self.handshake = data.get("handshake", True)
        self.secret = data.get("secret", vc.DEFAULT_SECRET.decode()).encode("latin-1")
        self.iv = bytes.fromhex(data["iv"]) if "iv" in data else vc.DEFAULT_IV
        self.capacity = data.get("capacity", 945)
        # null: no limit (a person following the guide takes longer than a test).
        self.max_seconds = data.get("maxSeconds", 120)
        if self.max_seconds is not None and (isinstance(self.max_seconds, bool)
                                             or not isinstance(self.max_seconds, (int, float))
                                             or self.max_seconds <= 0):
            raise ScenarioError("maxSeconds: a positive number of seconds or null, not %s"
                                % json.dumps(self.max_seconds))
        self.faults = data.get("faults", [])
        try:
            self.registration = vault_registration.Registration(data.get("registration", {}))
        except (ValueError, KeyError, TypeError) as e:
            raise ScenarioError("registration: %s" % e)

    def password_of(self, account, user):
        for entry in self.accounts:
            if entry.get("user", "").encode("latin-1") == user and \
                    entry.get("account", "").encode("latin-1") in (account, b""):
                return entry.get("password", "").encode("latin-1")
        return None

    def version_word(self):
        text = self.vault_version
        dot = text.find(".")
        if dot < 0:
            return int(vw.c_atoi(text.encode())) << 16
        major = vw.c_atoi(text[:dot].encode())
        minor = vw.c_atoi(text[dot + 1:dot + 2].encode())
        sub = vw.c_atoi(text[dot + 2:dot + 3].encode())
        return (major << 16) | (minor << 8) | sub


def now_datetime():
    t = datetime.datetime.now(datetime.timezone.utc)
    return {"zone": 0, "year": t.year, "month": t.month, "day": t.day, "hour": t.hour,
            "minute": t.minute, "second": t.second, "hundredths": t.microsecond // 10000,
            "thousandths": t.microsecond // 1000 % 10, "reserved": 0, "last": 0}


def random_text(n, alphabet=string.ascii_letters + string.digits):
    return "".join(random.choice(alphabet) for _ in range(n)).encode("ascii")


def random_bytes(n):
    return bytes(random.randint(1, 255) for _ in range(n))


class Link:
    """One accepted connection: plain or TLS, with an optional cipher after the first four bytes."""

    def __init__(self, sock, peer, stop, deadline):
        self.sock = sock
        self.peer = peer
        self.stop = stop
        self.deadline = deadline
        self.tls = False
        self.cipher = None

    def _check(self):
        if self.stop.is_set() or time.monotonic() > self.deadline:
            raise Closed("peer stopping")

    def peek_byte(self, seconds):
        end = time.monotonic() + seconds
        self.sock.settimeout(IO_SLICE)
        while time.monotonic() < end:
            self._check()
            try:
                data = self.sock.recv(1, socket.MSG_PEEK)
            except socket.timeout:
                continue
            except OSError as e:
                raise Closed(str(e))
            if not data:
                raise Closed("closed")
            return data[0]
        return None

    def wrap_tls(self, context):
        self.sock.settimeout(30)
        try:
            self.sock = context.wrap_socket(self.sock, server_side=True)
        except (ssl.SSLError, OSError) as e:
            raise Closed("TLS handshake failed: %s" % e)
        self.tls = True

    def recv_exact(self, n, seconds=None):
        end = time.monotonic() + seconds if seconds is not None else None
        data = b""
        self.sock.settimeout(IO_SLICE)
        while len(data) < n:
            self._check()
            if end is not None and time.monotonic() > end:
                raise Closed("nothing within %s s after %d of %d bytes" % (seconds, len(data), n))
            try:
                chunk = self.sock.recv(n - len(data))
            except socket.timeout:
                continue
            except (OSError, ssl.SSLError) as e:
                raise Closed(str(e))
            if not chunk:
                raise Closed("closed after %d of %d bytes" % (len(data), n))
            data += chunk
        return data

    def recv_frame(self, maximum, seconds=None, cipher=True):
        head = self.recv_exact(4, seconds)
        total = struct.unpack(">I", head)[0]
        if total < 5 or total > maximum:
            raise Closed("bad length prefix %d" % total)
        body = self.recv_exact(total - 4, 30)
        if cipher and self.cipher is not None:
            body = self.cipher.crypt(body, False)
        return head + body

    def send_raw(self, data):
        self.sock.settimeout(10)
        try:
            self.sock.sendall(data)
        except (OSError, ssl.SSLError) as e:
            raise Closed(str(e))

    def send_frame(self, frame, cipher=True):
        if cipher and self.cipher is not None and len(frame) > 4:
            frame = frame[:4] + self.cipher.crypt(frame[4:], True)
        self.send_raw(frame)

    def close(self):
        try:
            self.sock.close()
        except OSError:
            pass


def pause(link, ms):
    """A bounded pause that ends early when the peer stops."""
    end = time.monotonic() + min(ms, 600000) / 1000.0
    while time.monotonic() < end:
        link._check()
        time.sleep(min(0.05, max(0, end - time.monotonic())))


class Peer:
    def __init__(self, scenario, state_dir, bind="127.0.0.1"):
        self.scenario = scenario
        self.state_dir = state_dir
        self.events = Events(os.path.join(state_dir, "events.jsonl"))
        self.faults = Faults(scenario.faults, self.events)
        self.stop = threading.Event()
        self.deadline = (math.inf if scenario.max_seconds is None
                         else time.monotonic() + scenario.max_seconds)
        self.sessions = {}
        self.sessions_lock = threading.Lock()
        self.handshakes = 0
        # A test of the name check asks for a certificate naming another address.
        self.tls_context, self.fingerprint = make_tls_identity(
            state_dir, scenario.data.get("certificateAddress", bind))

    def expired(self, now=None):
        """Whether the scenario's maxSeconds have passed (at `now`, a monotonic time)."""
        return (time.monotonic() if now is None else now) > self.deadline

    # -- call-level faults shared by both services --------------------------------
    def call_faults(self, service, proc):
        """The reply shape a fault rule asks for this call, or None for the ordinary reply."""
        for name in ("close", "silence", "acceptStatus", "rejectStatus"):
            rule = self.faults.take(name, service, proc)
            if rule:
                return rule
        return None

    def reply_for(self, service, xid, proc, results, link):
        """(records to send, whether the reply is the ordinary one) after the call-level fault rules.

        results: the encoded results, None for an unknown procedure, or a tuple
        (accept status, low, high) for a program or version the service lacks.
        """
        rule = self.call_faults(service, proc)
        delay = self.faults.take("delayMs", service, proc)
        if delay:
            pause(link, delay.get("value", 1000))
        if rule and rule["fault"] == "close":
            raise Closed("closed by fault rule")
        if rule and rule["fault"] == "silence":
            return [], False
        if rule and rule["fault"] == "acceptStatus":
            return [vw.encode_accepted(xid, rule.get("value", 3), low=rule.get("low", 0),
                                       high=rule.get("high", 0))], False
        if rule and rule["fault"] == "rejectStatus":
            return [vw.encode_denied(xid, rule.get("value", 1), rule.get("low", 0), rule.get("high", 0),
                                     rule.get("authStatus", 0))], False
        if results is None:  # unknown procedure
            return [vw.encode_accepted(xid, 3)], False
        if isinstance(results, tuple):
            return [vw.encode_accepted(xid, results[0], low=results[1], high=results[2])], False
        verf = (0, b"")
        vrule = self.faults.take("verifier", service, proc)
        if vrule:
            verf = (vrule.get("flavour", 7), bytes.fromhex(vrule.get("body", "01020304")))
        reply = vw.encode_accepted(xid, 0, results, verf)
        stale = self.faults.take("staleXid", service, proc)
        if stale:
            old = vw.encode_accepted((xid - 1) & 0xFFFFFFFF, 0, results, verf)
            return ([old, reply] if stale.get("followWithReal") else [old]), False
        return [reply], True

    def run_listener(self, sock, handler, name):
        sock.settimeout(IO_SLICE)
        while not self.stop.is_set():
            try:
                conn, addr = sock.accept()
            except socket.timeout:
                continue
            except OSError:
                break
            # Every connection, before a byte is read: a test counts them.
            self.events.log("accepted", service=name, port=addr[1])
            link = Link(conn, addr, self.stop, self.deadline)
            threading.Thread(target=self._serve, args=(handler, link, name), daemon=True).start()

    def _serve(self, handler, link, name):
        try:
            handler(link)
        except Closed as e:
            self.events.log("closed", service=name, port=link.peer[1], reason=str(e))
        except Exception as e:  # a fault of the peer itself must show in the log, not hang a test
            self.events.log("peer-error", service=name, port=link.peer[1], error="%s: %s" % (type(e).__name__, e))
        finally:
            link.close()


def make_tls_identity(state_dir, bind="127.0.0.1"):
    from cryptography import x509
    from cryptography.hazmat.primitives import hashes, serialization
    from cryptography.hazmat.primitives.asymmetric import ec
    from cryptography.x509.oid import NameOID

    key = ec.generate_private_key(ec.SECP256R1())
    # Peers of one test differ in subject, so that one CA file can trust them all.
    common_name = "test vault" if bind == "127.0.0.1" else "test vault " + bind
    name = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, common_name)])
    now = datetime.datetime.now(datetime.timezone.utc)
    cert = (x509.CertificateBuilder().subject_name(name).issuer_name(name)
            .public_key(key.public_key()).serial_number(x509.random_serial_number())
            .not_valid_before(now - datetime.timedelta(minutes=5))
            .not_valid_after(now + datetime.timedelta(days=2))
            .add_extension(x509.BasicConstraints(ca=True, path_length=None), critical=True)
            .add_extension(x509.SubjectAlternativeName([
                x509.IPAddress(ipaddress.ip_address(bind)), x509.DNSName("localhost")]), critical=False)
            .sign(key, hashes.SHA256()))
    cert_path = os.path.join(state_dir, "vault-cert.pem")
    key_path = os.path.join(state_dir, "vault-key.pem")
    fd = os.open(key_path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    with os.fdopen(fd, "wb") as f:
        f.write(key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                  serialization.NoEncryption()))
    with open(cert_path, "wb") as f:
        f.write(cert.public_bytes(serialization.Encoding.PEM))
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert_path, key_path)
    fingerprint = cert.fingerprint(hashes.SHA256()).hex()
    return context, fingerprint
