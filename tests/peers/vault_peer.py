#!/usr/bin/python3
"""Test vault: the storage-server side of the vault protocol and the local
operator-request service, for the agent's tests.

usage: vault_peer.py --scenario FILE.json --state-dir DIR [--vault-port N] [--vsmp-port N]
                     [--bind ADDRESS]

Binds one IPv4 loopback address (127.0.0.1 unless --bind names another;
any other address is refused), names it in its certificate's subject
alternative name, prints
    READY vault=<port> vsmp=<port> sha256=<certificate fingerprint, 64 hex digits>
and serves until SIGTERM, end of standard input or the scenario's maxSeconds
(120 by default; null: no limit).
Everything it sees goes to DIR/events.jsonl, secrets only as lengths.
vault_peer.md beside this file lists the scenario keys, fault rules and event records.
"""
import argparse
import ipaddress
import json
import os
import signal
import socket
import sys
import threading

import vault_core
import vault_service
import vsmp_service


def main(argv=None):
    parser = argparse.ArgumentParser(description="test vault and operator-request service")
    parser.add_argument("--scenario")
    parser.add_argument("--state-dir", required=True)
    parser.add_argument("--vault-port", type=int, default=0)
    parser.add_argument("--vsmp-port", type=int, default=0)
    parser.add_argument("--bind", default="127.0.0.1", help="an IPv4 loopback address")
    args = parser.parse_args(argv)
    try:
        bind = ipaddress.ip_address(args.bind)
    except ValueError:
        bind = None
    if not isinstance(bind, ipaddress.IPv4Address) or not bind.is_loopback:
        print("vault_peer: --bind takes an IPv4 loopback address, not %r" % args.bind, file=sys.stderr)
        return 2

    data = {}
    if args.scenario:
        with open(args.scenario, encoding="utf-8") as f:
            data = json.load(f)
    os.makedirs(args.state_dir, exist_ok=True)
    try:
        scenario = vault_core.Scenario(data)
    except vault_core.ScenarioError as e:
        print("vault_peer: %s" % e, file=sys.stderr)
        return 2
    peer = vault_core.Peer(scenario, args.state_dir, str(bind))

    listeners = []
    for port, handler, name in ((args.vault_port, vault_service.VaultConnection.handler(peer), "vault"),
                                (args.vsmp_port, vsmp_service.serve(peer), "vsmp")):
        sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        sock.bind((str(bind), port))
        sock.listen(16)
        listeners.append(sock)
        threading.Thread(target=peer.run_listener, args=(sock, handler, name), daemon=True).start()

    def on_term(signum, frame):
        peer.stop.set()

    signal.signal(signal.SIGTERM, on_term)
    signal.signal(signal.SIGINT, on_term)

    def watch_stdin():
        # raw reads: a daemon thread blocked in the buffered reader would abort the interpreter's exit
        try:
            while os.read(0, 4096):
                pass
        except OSError:
            pass
        peer.events.log("stdin-closed")
        peer.stop.set()

    threading.Thread(target=watch_stdin, daemon=True).start()
    peer.events.log("ready", vault=listeners[0].getsockname()[1], vsmp=listeners[1].getsockname()[1])
    print("READY vault=%d vsmp=%d sha256=%s" % (listeners[0].getsockname()[1], listeners[1].getsockname()[1],
                                                 peer.fingerprint), flush=True)
    while not peer.stop.wait(0.2):
        if peer.expired():
            peer.events.log("max-seconds")
            break
    peer.stop.set()
    for sock in listeners:
        sock.close()
    peer.events.log("stopped")
    return 0


if __name__ == "__main__":
    sys.exit(main())
