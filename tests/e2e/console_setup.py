"""Helpers the end-to-end tests share to act as a console and as the
agent's peers: SOAP envelopes and answers, the direct console's
"pelmar.cfg", and the Python vault peer on a loopback address."""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

MANAGEMENT = "urn:pelmar-management"
AGENTDATA = "urn:agent-management-data-structures"
PEERS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "peers")


def local(element):
    return element.tag.rsplit("}", 1)[-1]


def envelope(operation, body):
    """A request of `operation` whose body uses the prefixes m: (management)
    and ad: (agent data)."""
    return ('<?xml version="1.0" encoding="UTF-8"?>'
            '<SOAP-ENV:Envelope xmlns:SOAP-ENV="http://schemas.xmlsoap.org/soap/envelope/">'
            '<SOAP-ENV:Body><m:%s xmlns:m="%s" xmlns:ad="%s">%s</m:%s>'
            "</SOAP-ENV:Body></SOAP-ENV:Envelope>" % (operation, MANAGEMENT, AGENTDATA, body,
                                                      operation))


def result_of(root):
    """The response's vorm:result: its status and message parameters."""
    for element in root.iter():
        if local(element) == "result" and element.tag.startswith("{%s}" % MANAGEMENT):
            status = [c.text for c in element if local(c) == "status"]
            params = [c.text or "" for c in element if local(c) == "messageParams"]
            return int(status[0]), params
    raise AssertionError("no result in " + ET.tostring(root).decode())


def first(root, name):
    return next((e for e in root.iter() if local(e) == name), None)


def text_of(root, name):
    element = first(root, name)
    return None if element is None else (element.text or "")


def direct_console_configuration(port, mode="SSL_LOCAL"):
    """A "pelmar.cfg" with the direct console on `port` in `mode` and the
    console tunnel off."""
    return ('<?xml version="1.0" encoding="UTF-8"?>\n'
            '<PelmarConfiguration xmlns:agentdata="%s">'
            "<agentdata:useZADConsole>false</agentdata:useZADConsole>"
            "<agentdata:useDirectConsole>true</agentdata:useDirectConsole>"
            "<agentdata:directConsole><agentdata:port>%d</agentdata:port>"
            "<agentdata:listenerMode>%s</agentdata:listenerMode>"
            "</agentdata:directConsole></PelmarConfiguration>\n" % (AGENTDATA, port, mode))


def write_direct_console(agent_folder, port, mode="SSL_LOCAL"):
    folder = os.path.join(agent_folder, "Data", "Configuration")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "pelmar.cfg"), "w") as f:
        f.write(direct_console_configuration(port, mode))


class TestVault:
    """tests/peers/vault_peer.py on one loopback address; it ends when its
    standard input closes."""

    def __init__(self, address, scenario):
        self.address = address
        self.state = tempfile.mkdtemp(prefix="vault-e2e-")
        path = os.path.join(self.state, "scenario.json")
        with open(path, "w") as f:
            json.dump(scenario, f)
        self.process = subprocess.Popen(
            [sys.executable, os.path.join(PEERS, "vault_peer.py"), "--scenario", path,
             "--state-dir", self.state, "--bind", address],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        line = self.process.stdout.readline().split()
        if not line or line[0] != "READY":
            self.close()
            raise RuntimeError("the test vault on %s did not start: %r" % (address, line))
        self.port = int(dict(item.split("=") for item in line[1:])["vault"])
        self.certificate = os.path.join(self.state, "vault-cert.pem")

    def events(self, name):
        # Complete lines only: the peer may be writing the last one.
        with open(os.path.join(self.state, "events.jsonl")) as f:
            lines = f.read().split("\n")[:-1]
        return [e for e in map(json.loads, filter(str.strip, lines)) if e.get("event") == name]

    def calls(self, procedure=None):
        return [e for e in self.events("call")
                if procedure is None or e.get("procedure") == procedure]

    def logins(self):
        return [c["arguments"] for c in self.calls()
                if "passwordMatches" in (c.get("arguments") or {})]

    def close(self):
        if self.process.stdin and not self.process.stdin.closed:
            self.process.stdin.close()
        self.process.wait(timeout=30)
        self.process.stdout.close()
        shutil.rmtree(self.state, ignore_errors=True)
