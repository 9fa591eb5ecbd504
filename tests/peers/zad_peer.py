#!/usr/bin/python3
"""A scripted console proxy for the agent's console tunnel (ZAD), for tests.

Standard library only. Every listener is TLS on 127.0.0.1, port 0, with the
given server certificate; it asks for the client's certificate (checked
against --client-ca) and records it.

Usage: zad_peer.py --state-dir DIR --scenario FILE

Prints "READY <port> <port> ..." (one port per listener) once listening, then
runs until its standard input closes. Every event goes as one JSON line to
DIR/events.jsonl: accept, tls, tls_failed, client_cert, greeting, frame (with
"dir" in or out), closed.

Scenario (JSON):
{
  "listeners": [
    {
      "cert": PEM, "key": PEM,         the server certificate and key
      "client_ca": PEM,                verifies the client certificate
      "weak": true,                    allow SHA-1 certificates (security level 0)
      "stall_tls": true,               accept TCP but never speak TLS
      "connections": [[step, ...], ...]  one script per accepted connection;
                                       the last one serves every later one
    }
  ]
}

Steps (each an object with one key):
  {"greet": V}              send "ZAD" and the version byte V
  {"greet_raw": HEX}        send these bytes as the greeting
  {"read_greeting": 4}      read the agent's 4-byte answer
  {"recv": 1}               read one frame from the agent
  {"okay": TEXT}            send OKAY with TEXT and a zero byte
  {"okay_raw": HEX}         send OKAY with this payload
  {"amperror": [CODE, TEXT]}  send AMPERROR (TEXT "" sends no text)
  {"redirect_ip": N}        send IP_ADDRESS_REDIRECT to 127.0.0.1, listener N
  {"redirect_host": [HOST, N]}  send HOST_NAME REDIRECT to HOST, listener N's port
  {"keepalive": HEX}        send KEEP_ALIVE_REQ
  {"bye": DELAY}            send BYE
  {"failure": [TOKEN, REASON, TEXT]}  send FAILURE (26-byte token field)
  {"frame": [TYPE, HEX]}    send a frame
  {"gzip": [TYPE, HEX]}     send the frame wrapped in GZIP_MESSAGE
  {"raw": HEX}              send bytes as they are (malformed frames)
  {"abort": 1}              close the TCP connection at once
  {"hold": 1}               read frames until the agent closes (the default end)
  {"recv_request": LABEL}   read frames until a SOAP_REQUEST (plain or inside a
                            GZIP_MESSAGE) arrives; keep its token under LABEL
  {"respond": [LABEL, XML]} send a GZIP-wrapped SOAP_RESPONSE with LABEL's token
  {"close_listener": 1}     stop listening: later connections are refused
  {"serve": {"supported": N, "refuse": {OP: STATUS}}}
                            answer every SOAP request from now on with its
                            operation's response (result status 0, or the
                            status given for OP; ResolveAPIVersion answers
                            "supported" N); each answered request is also
                            recorded as "served" with its op, action (text)
                            and envelope (text)
  {"console": {"folder": DIR, "supported": N}}
                            act as the console too: answer the agent's
                            requests as "serve" does, and send each
                            DIR/<n>.request (n = 1, 2, ...; its first line
                            the SOAP action, the rest the envelope; the
                            writer renames it into place) as a SOAP_REQUEST,
                            writing the answer's envelope to DIR/<n>.response
                            the same way

Frames in that carry SOAP (plain or inside a GZIP_MESSAGE) are decoded into
"soap_type", "token", "caller", "action", "ctype" (hex texts), "envelope_len",
"xml" (1 when xml.etree parses the envelope) and "op" (the local name of the
Body's first child); FAILURE frames into "token", "reason" (signed 32-bit at
offset 26) and "text" (hex, from offset 30 to its zero byte).
"""
import argparse
import hashlib
import json
import os
import select
import socket
import ssl
import struct
import sys
import threading
import xml.etree.ElementTree as ElementTree
import zlib

TYPE_NAMES = {
    0: "NO_OP", 1: "KEEP_ALIVE_REQ", 2: "KEEP_ALIVE_RESP", 3: "SOAP_REQUEST",
    4: "SOAP_RESPONSE", 5: "FAILURE", 6: "BYE", 7: "CONNECT", 8: "REGISTER",
    9: "OKAY", 10: "AMPERROR", 11: "GZIP_MESSAGE", 12: "IP_ADDRESS_REDIRECT",
    13: "HOST_NAME REDIRECT", 255: "INCOMPLETE_MSG",
}

LOCK = threading.Lock()
EVENTS = None


def emit(record):
    with LOCK:
        EVENTS.write(json.dumps(record) + "\n")
        EVENTS.flush()


def frame(msg_type, payload):
    return struct.pack(">IB", len(payload) + 1, msg_type) + payload


def gzip_frame(inner_type, inner_payload):
    inner = frame(inner_type, inner_payload)
    packer = zlib.compressobj(6, zlib.DEFLATED, 15)
    packed = packer.compress(inner) + packer.flush()
    return frame(11, struct.pack(">I", len(inner)) + packed)


class Closed(Exception):
    pass


def strings(payload, count):
    """The first count zero-terminated strings (the last may lack its zero)."""
    out = []
    offset = 0
    for _ in range(count):
        end = payload.find(b"\0", offset)
        if end < 0:
            end = len(payload)
        out.append(payload[offset:end])
        offset = end + 1
    return out


def local(tag):
    return tag.rsplit("}", 1)[-1]


def decode_soap(msg_type, payload):
    if msg_type == 3:
        token, caller, action, ctype, envelope = strings(payload, 5)
    else:
        token, ctype, envelope = strings(payload, 3)
        caller = action = b""
    fields = dict(soap_type=msg_type, token=token.hex(), caller=caller.hex(),
                  action=action.hex(), ctype=ctype.hex(), envelope_len=len(envelope),
                  envelope_start=envelope[:1].hex(), xml=0, op="")
    try:
        root = ElementTree.fromstring(envelope)
        fields["xml"] = 1
        for child in root:
            if local(child.tag) == "Body" and len(child):
                fields["op"] = local(child[0].tag)
    except ElementTree.ParseError:
        pass
    return fields


def decode_failure(payload):
    (reason,) = struct.unpack_from(">i", payload, 26)
    text = payload[30:].split(b"\0", 1)[0]
    return dict(token=payload[:26].split(b"\0", 1)[0].hex(), reason=reason, text=text.hex())


def read_exact(conn, count):
    data = b""
    while len(data) < count:
        chunk = conn.recv(count - len(data))
        if not chunk:
            raise Closed()
        data += chunk
    return data


def read_frame(conn):
    (length,) = struct.unpack(">I", read_exact(conn, 4))
    msg_type = read_exact(conn, 1)[0]
    return msg_type, read_exact(conn, length - 1)


class Connection:
    def __init__(self, listener, number, conn, ports, server=None):
        self.listener = listener
        self.number = number
        self.conn = conn
        self.ports = ports
        self.server = server
        self.tokens = {}

    def record(self, **fields):
        emit(dict(listener=self.listener, conn=self.number, **fields))

    def send(self, data, msg_type=None, payload=b""):
        if msg_type is not None:
            self.record(event="frame", dir="out", type=msg_type,
                        name=TYPE_NAMES.get(msg_type, "UNKNOWN"), payload=payload.hex())
        self.conn.sendall(data)

    def send_frame(self, msg_type, payload):
        self.send(frame(msg_type, payload), msg_type, payload)

    def recv_frame(self):
        msg_type, payload = read_frame(self.conn)
        record = dict(event="frame", dir="in", type=msg_type,
                      name=TYPE_NAMES.get(msg_type, "UNKNOWN"), payload=payload.hex())
        soap = None
        if msg_type == 11 and len(payload) >= 4:
            (size,) = struct.unpack(">I", payload[:4])
            inner = zlib.decompress(payload[4:])
            record.update(inner_size=size, inner=inner.hex())
            if len(inner) >= 5 and inner[4] in (3, 4):
                soap = decode_soap(inner[4], inner[5:])
        elif msg_type in (3, 4):
            soap = decode_soap(msg_type, payload)
        elif msg_type == 5 and len(payload) >= 30:
            record.update(decode_failure(payload))
        if soap:
            record.update(soap)
        self.record(**record)
        return record

    def step(self, step):
        (name, value), = step.items()
        if name == "greet":
            self.send(b"ZAD" + bytes([value]))
        elif name == "greet_raw":
            self.send(bytes.fromhex(value))
        elif name == "read_greeting":
            self.record(event="greeting", bytes=read_exact(self.conn, 4).hex())
        elif name == "recv":
            self.recv_frame()
        elif name == "okay":
            self.send_frame(9, value.encode() + b"\0")
        elif name == "okay_raw":
            self.send_frame(9, bytes.fromhex(value))
        elif name == "amperror":
            code, text = value
            self.send_frame(10, struct.pack(">I", code) + (text.encode() + b"\0" if text else b""))
        elif name == "redirect_ip":
            self.send_frame(12, socket.inet_aton("127.0.0.1") + struct.pack(">H", self.ports[value]))
        elif name == "redirect_host":
            host, number = value
            self.send_frame(13, host.encode() + b"\0" + struct.pack(">H", self.ports[number]))
        elif name == "keepalive":
            self.send_frame(1, bytes.fromhex(value))
        elif name == "bye":
            self.send_frame(6, struct.pack(">i", value))
        elif name == "failure":
            token, reason, text = value
            field = token.encode()[:25].ljust(26, b"\0")
            self.send_frame(5, field + struct.pack(">i", reason) + text.encode() + b"\0")
        elif name == "frame":
            self.send_frame(value[0], bytes.fromhex(value[1]))
        elif name == "gzip":
            inner_type, inner_hex = value
            data = gzip_frame(inner_type, bytes.fromhex(inner_hex))
            self.send(data, 11, data[5:])
        elif name == "raw":
            self.send(bytes.fromhex(value))
        elif name == "abort":
            self.conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            self.conn.close()
            raise Closed()
        elif name == "hold":
            while True:
                self.recv_frame()
        elif name == "recv_request":
            while True:
                record = self.recv_frame()
                if record.get("soap_type") == 3:
                    self.tokens[value] = bytes.fromhex(record["token"])
                    break
        elif name == "respond":
            label, envelope = value
            payload = (self.tokens[label] + b"\0" + b"text/xml; charset=utf-8\0" +
                       envelope.encode() + b"\0")
            data = gzip_frame(4, payload)
            self.send(data, 11, data[5:])
        elif name == "serve":
            self.serve(value)
        elif name == "console":
            self.console(value)
        elif name == "close_listener":
            # Shutting a listening socket down wakes its accept and refuses
            # later connections; a close alone would leave it listening.
            self.server.shutdown(socket.SHUT_RDWR)
            self.server.close()
            self.record(event="listener_closed")
        else:
            raise ValueError("unknown step " + name)

    def serve(self, options):
        while True:
            record = self.recv_frame()
            if record.get("soap_type") == 3:
                self.answer(record, options)

    def console(self, options):
        folder = options["folder"]
        number = 1
        awaited = None
        while True:
            if awaited is None:
                path = os.path.join(folder, "%d.request" % number)
                if os.path.exists(path):
                    with open(path, "rb") as f:
                        action, envelope = f.read().split(b"\n", 1)
                    awaited = ("console-%d" % number).encode()
                    payload = (awaited + b"\0" + b"\0" + action + b"\0" +
                               b"text/xml; charset=utf-8\0" + envelope + b"\0")
                    data = gzip_frame(3, payload)
                    self.send(data, 11, data[5:])
            pending = getattr(self.conn, "pending", lambda: 0)()
            if not pending and not select.select([self.conn], [], [], 0.02)[0]:
                continue
            record = self.recv_frame()
            if record.get("soap_type") == 3:
                self.answer(record, options)
            elif record.get("soap_type") == 4 and awaited is not None and \
                    bytes.fromhex(record["token"]) == awaited:
                inner = bytes.fromhex(record["inner"])[5:] if "inner" in record else \
                    bytes.fromhex(record["payload"])
                answer = strings(inner, 3)[2]
                target = os.path.join(folder, "%d.response" % number)
                with open(target + ".part", "wb") as f:
                    f.write(answer)
                os.rename(target + ".part", target)
                awaited = None
                number += 1

    def answer(self, record, options):
        """Answers one of the agent's requests with its operation's response."""
        refuse = options.get("refuse", {})
        op = record.get("op", "")
        if "inner" in record:
            request = bytes.fromhex(record["inner"])[5:]
        else:
            request = bytes.fromhex(record["payload"])
        envelope = strings(request, 5)[4]
        self.record(event="served", op=op,
                    action=bytes.fromhex(record["action"]).decode(errors="replace"),
                    envelope=envelope.decode(errors="replace"))
        extra = ""
        if op == "ResolveAPIVersion":
            extra = "<vorn:supported>%d</vorn:supported>" % options.get("supported", 8)
        body = ("<vorn:%sResponse><vorn:result><agentdata:status>%d</agentdata:status>"
                "</vorn:result>%s</vorn:%sResponse>" % (op, refuse.get(op, 0), extra, op))
        envelope = ('<?xml version="1.0" encoding="UTF-8"?>'
                    '<SOAP-ENV:Envelope'
                    ' xmlns:SOAP-ENV="http://schemas.xmlsoap.org/soap/envelope/"'
                    ' xmlns:agentdata="urn:agent-management-data-structures"'
                    ' xmlns:vorn="urn:pelmar-notification"><SOAP-ENV:Body>' + body +
                    "</SOAP-ENV:Body></SOAP-ENV:Envelope>")
        payload = (bytes.fromhex(record["token"]) + b"\0" + b"text/xml; charset=utf-8\0" +
                   envelope.encode() + b"\0")
        data = gzip_frame(4, payload)
        self.send(data, 11, data[5:])

    def run(self, steps):
        try:
            for step in steps:
                self.step(step)
            while True:
                self.recv_frame()
        except (Closed, OSError, ssl.SSLError):
            pass
        self.record(event="closed")
        try:
            self.conn.close()
        except OSError:
            pass


def serve(index, config, server, ports):
    context = None
    if not config.get("stall_tls"):
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        if config.get("weak"):
            context.set_ciphers("DEFAULT:@SECLEVEL=0")
        context.load_cert_chain(config["cert"], config["key"])
        if config.get("client_ca"):
            context.verify_mode = ssl.CERT_OPTIONAL
            context.load_verify_locations(config["client_ca"])
    scripts = config.get("connections") or [[]]
    number = 0
    held = []
    while True:
        try:
            raw, _ = server.accept()
        except OSError:
            return
        emit(dict(listener=index, conn=number, event="accept"))
        script = scripts[min(number, len(scripts) - 1)]
        if context is None:
            # Keep the socket, say nothing: the agent's TLS handshake stalls.
            held.append(raw)
            threading.Thread(target=drain, args=(index, number, raw), daemon=True).start()
        else:
            threading.Thread(target=handle, daemon=True,
                             args=(index, number, raw, context, script, ports, server)).start()
        number += 1


def drain(index, number, raw):
    try:
        while raw.recv(4096):
            pass
    except OSError:
        pass
    emit(dict(listener=index, conn=number, event="closed"))


def handle(index, number, raw, context, script, ports, server):
    try:
        conn = context.wrap_socket(raw, server_side=True)
    except (ssl.SSLError, OSError) as error:
        emit(dict(listener=index, conn=number, event="tls_failed", error=str(error)))
        raw.close()
        emit(dict(listener=index, conn=number, event="closed"))
        return
    emit(dict(listener=index, conn=number, event="tls", version=conn.version()))
    der = conn.getpeercert(binary_form=True)
    if der:
        emit(dict(listener=index, conn=number, event="client_cert",
                  sha256=hashlib.sha256(der).hexdigest()))
    Connection(index, number, conn, ports, server).run(script)


def main():
    global EVENTS
    parser = argparse.ArgumentParser()
    parser.add_argument("--state-dir", required=True)
    parser.add_argument("--scenario", required=True)
    args = parser.parse_args()
    os.makedirs(args.state_dir, exist_ok=True)
    EVENTS = open(os.path.join(args.state_dir, "events.jsonl"), "a")
    with open(args.scenario) as f:
        scenario = json.load(f)
    servers = []
    for _ in scenario["listeners"]:
        server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        server.bind(("127.0.0.1", 0))
        server.listen(16)
        servers.append(server)
    ports = [s.getsockname()[1] for s in servers]
    for index, config in enumerate(scenario["listeners"]):
        threading.Thread(target=serve, daemon=True,
                         args=(index, config, servers[index], ports)).start()
    print("READY " + " ".join(str(p) for p in ports), flush=True)
    for _ in sys.stdin:
        pass
    os._exit(0)


if __name__ == "__main__":
    main()
