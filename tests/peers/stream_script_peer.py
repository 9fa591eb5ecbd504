#!/usr/bin/python3
"""One-connection stream peer on 127.0.0.1 that plays a script, for transport tests.

Usage: stream_script_peer.py SCRIPT_JSON | @SCRIPT_FILE

SCRIPT_JSON: {"tls": {"cert": PEM, "key": PEM} (optional), "steps": [...]}.
The first stdout line is "PORT <n>"; the peer then accepts one connection
(wrapped in TLS when "tls" is given) and runs the steps in order:

  ["send", HEX]             send these bytes
  ["sendPieces", HEX, N]    send them N bytes per write (each its own record under TLS)
  ["recv", N]               read exactly N bytes, print "RECV <hex>"
  ["recvPacket"]            read one length-prefixed packet, print "RECV <hex>"
  ["unwrap"]                TLS: send close_notify, wait for the client's, keep the socket
  ["rewrap"]                TLS: a new server handshake on the same socket
  ["close"]                 close the connection
  ["hold"]                  wait until standard input ends

Every step done is acknowledged on stdout ("DONE <index>"). Ends when the
steps are done and standard input ends.
"""

import json
import socket
import ssl
import sys


def read_exactly(conn, n):
    data = b""
    while len(data) < n:
        chunk = conn.recv(n - len(data))
        if not chunk:
            raise EOFError("closed after %d of %d bytes" % (len(data), n))
        data += chunk
    return data


def main():
    text = sys.argv[1]
    if text.startswith("@"):
        with open(text[1:]) as source:
            text = source.read()
    script = json.loads(text)
    context = None
    if "tls" in script:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(script["tls"]["cert"], script["tls"]["key"])
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.bind(("127.0.0.1", 0))
    server.listen(1)
    print("PORT %d" % server.getsockname()[1], flush=True)
    conn, _ = server.accept()
    conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    plain = conn
    try:
        if context is not None:
            conn = context.wrap_socket(plain, server_side=True)
        for index, step in enumerate(script["steps"]):
            kind = step[0]
            if kind == "send":
                conn.sendall(bytes.fromhex(step[1]))
            elif kind == "sendPieces":
                data = bytes.fromhex(step[1])
                for at in range(0, len(data), step[2]):
                    conn.sendall(data[at:at + step[2]])
            elif kind == "recv":
                print("RECV " + read_exactly(conn, step[1]).hex(), flush=True)
            elif kind == "recvPacket":
                prefix = read_exactly(conn, 4)
                rest = read_exactly(conn, int.from_bytes(prefix, "big") - 4)
                print("RECV " + (prefix + rest).hex(), flush=True)
            elif kind == "unwrap":
                plain = conn.unwrap()
                conn = plain
            elif kind == "rewrap":
                conn = context.wrap_socket(plain, server_side=True)
            elif kind == "close":
                conn.close()
            elif kind == "hold":
                sys.stdin.read()
            print("DONE %d" % index, flush=True)
    except (OSError, EOFError, ssl.SSLError) as error:
        print("ERROR %s" % error, flush=True)
    sys.stdin.read()


if __name__ == "__main__":
    main()
