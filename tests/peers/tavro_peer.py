"""An independent worker-side peer of the broker: the envelope written from
its byte layout, pyzmq for the DEALER socket and Python's own ssl module
over memory buffers for TLS (one envelope's records per message part)."""

import json
import ssl
import struct

import zmq

REQUEST, NOTIFICATION, REPLY, ERROR, PUBLISH_SERVICE, SYSTEM_UUID = range(6)
FRAME_VERSION = 0x0806


def encode(kind, request_id, destination=b"", service=b"", sender=b"", payload=b"", version=FRAME_VERSION):
    """type|0x80, id (big-endian, signed), three NUL-ended strings, version, payload."""
    return (bytes([(kind & 0x7F) | 0x80]) + struct.pack(">i", request_id) + destination + b"\0" + service
            + b"\0" + sender + b"\0" + struct.pack(">H", version) + payload)


def decode(data):
    kind = data[0] & 0x7F
    has_version = bool(data[0] & 0x80)
    (request_id,) = struct.unpack(">i", data[1:5])
    rest = data[5:]
    destination, service, sender, rest = rest.split(b"\0", 3)
    version = 0x0703
    if has_version:
        (version,) = struct.unpack(">H", rest[:2])
        rest = rest[2:]
    return {"type": kind, "id": request_id, "destination": destination, "service": service,
            "sender": sender, "version": version, "payload": rest}


class Peer:
    """One worker connection: DEALER with an identity, TLS as the client."""

    def __init__(self, context, identity, endpoint, tls=True, wait=True):
        """wait: complete the TLS handshake here (TimeoutError after 10 s);
        otherwise only send the client's first message, and `ready` turns
        true once receive_part has fed it the broker's answer."""
        self.socket = context.socket(zmq.DEALER)
        self.socket.setsockopt(zmq.IDENTITY, identity)
        self.socket.setsockopt(zmq.LINGER, 0)
        self.socket.connect(endpoint)
        self.tls = tls
        self.ready = not tls
        self.next_id = 0
        if tls:
            context_tls = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
            context_tls.check_hostname = False
            context_tls.verify_mode = ssl.CERT_NONE
            self.incoming = ssl.MemoryBIO()
            self.outgoing = ssl.MemoryBIO()
            self.session = context_tls.wrap_bio(self.incoming, self.outgoing, server_side=False)
            if wait:
                self._handshake()
            else:
                self._handshake_step()

    def close(self):
        self.socket.close(0)

    def _flush(self):
        data = self.outgoing.read()
        if data:
            self.socket.send(data)

    def _receive_part(self, timeout_ms):
        if not self.socket.poll(timeout_ms):
            raise TimeoutError("nothing from the broker")
        return self.socket.recv()

    def _handshake_step(self):
        try:
            self.session.do_handshake()
            self.ready = True
        except ssl.SSLWantReadError:
            pass
        self._flush()

    def _handshake(self, timeout_ms=10000):
        self._handshake_step()
        while not self.ready:
            self.incoming.write(self._receive_part(timeout_ms))
            self._handshake_step()

    def send(self, envelope):
        if not self.tls:
            self.socket.send(envelope)
            return
        self.session.write(envelope)
        self._flush()

    def receive(self, timeout_ms=10000):
        """The next envelope, decoded; TLS-only traffic is skipped."""
        while True:
            frame = self.receive_part(timeout_ms)
            if frame is not None:
                return frame

    def receive_part(self, timeout_ms=10000):
        """Decodes one message part: an envelope, or None for TLS-only traffic
        (handshake messages, session tickets)."""
        part = self._receive_part(timeout_ms)
        if not self.tls:
            return decode(part)
        self.incoming.write(part)
        if not self.ready:
            self._handshake_step()
            if not self.ready:
                return None
        plain = b""
        while True:
            try:
                plain += self.session.read(65536)
            except ssl.SSLWantReadError:
                break
        self._flush()
        return decode(plain) if plain else None

    def publish(self, service):
        self.send(encode(PUBLISH_SERVICE, 0, service=service))

    def system_uuid(self, text):
        self.send(encode(SYSTEM_UUID, 0, payload=text))

    def request(self, destination, service, payload, kind=REQUEST):
        self.next_id += 1
        self.send(encode(kind, self.next_id, destination, service, payload=payload))
        return self.next_id

    def answer(self, frame, payload, kind=REPLY):
        """Replies to a received request, keeping its id and version."""
        self.send(encode(kind, frame["id"], frame["sender"], payload=payload, version=frame["version"]))


def error_message(frame):
    """The I18N message in an ERROR frame's payload (JSON form)."""
    return json.loads(frame["payload"].decode("utf-8"))
