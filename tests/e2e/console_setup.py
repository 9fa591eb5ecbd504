"""Helpers the end-to-end tests share to act as a console and as the
agent's peers: SOAP envelopes and answers, the direct console's
"pelmar.cfg", requests posted with curl, the running agent with its plain
direct console, and the Python vault peer on a loopback address."""

import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

from ostravel_process import OstravelTestCase, free_port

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


def vorm_envelope(operation, body):
    """A request of `operation` whose body uses the prefixes vorm:
    (management) and a: (agent data), declared on the envelope."""
    return ('<?xml version="1.0" encoding="UTF-8"?>'
            '<SOAP-ENV:Envelope xmlns:SOAP-ENV="http://schemas.xmlsoap.org/soap/envelope/"'
            ' xmlns:vorm="%s" xmlns:a="%s"><SOAP-ENV:Body><vorm:%s>%s</vorm:%s>'
            "</SOAP-ENV:Body></SOAP-ENV:Envelope>" % (MANAGEMENT, AGENTDATA, operation, body,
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


def find_all(root, name):
    return [e for e in root.iter() if local(e) == name]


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


def pelmar_configuration(port):
    """A whole "pelmar.cfg" as the older agent writes it, its direct console
    on `port` over TLS (SSL_LOCAL) and the console tunnel off."""
    return (
        '<?xml version="1.0" encoding="UTF-8"?>\n'
        '<a:PelmarConfiguration xmlns:a="%s">'
        "<a:useZADConsole>false</a:useZADConsole><a:useDirectConsole>true</a:useDirectConsole>"
        "<a:directConsole><a:port>%d</a:port><a:listenerMode>SSL_LOCAL</a:listenerMode>"
        "<a:notifyEndpoint/><a:notifyMode>SSL_LOCAL</a:notifyMode></a:directConsole>"
        "<a:consoleCertificate/><a:consoleCertificateChanged>false</a:consoleCertificateChanged>"
        "<a:agentCertificate/><a:privateKey/><a:authKey/><a:agentId/>"
        "<a:logInfo>CHANGE_EXECUTE</a:logInfo><a:logLevel>FATAL</a:logLevel>"
        "<a:management><a:mode>NORMAL</a:mode><a:maximumJobCount>0</a:maximumJobCount>"
        "<a:maximumVaultCount>10</a:maximumVaultCount></a:management>"
        "<a:defaultNotificationRetryAttempts>3</a:defaultNotificationRetryAttempts>"
        "</a:PelmarConfiguration>\n" % (AGENTDATA, port))


def post_plain(port, operation, body, timeout=60):
    """Posts `operation` (envelope) with curl to a plain direct console on
    loopback; the answer parsed."""
    answer = subprocess.run(
        ["curl", "-s", "-S", "--max-time", str(timeout), "-H",
         "Content-Type: text/xml; charset=utf-8", "-H",
         'SOAPAction: "%s/%s"' % (MANAGEMENT, operation), "--data-binary", "@-",
         "http://127.0.0.1:%d/" % port],
        input=envelope(operation, body).encode(), stdout=subprocess.PIPE,
        stderr=subprocess.PIPE, check=True)
    return ET.fromstring(answer.stdout)


def curl_over_tls(folder, port, operation, body, timeout):
    """The curl command that posts `operation` (vorm_envelope) to the direct
    console's TLS listener on loopback, any certificate taken; the request
    is written to a file in `folder` first."""
    request = os.path.join(folder, operation + ".xml")
    with open(request, "w") as f:
        f.write(vorm_envelope(operation, body))
    return ["curl", "-s", "-k", "--max-time", str(timeout),
            "-H", "Content-Type: text/xml; charset=utf-8",
            "-H", 'SOAPAction: "%s/%s"' % (MANAGEMENT, operation),
            "--data-binary", "@" + request, "https://127.0.0.1:%d/" % port]


def post_over_tls(folder, port, operation, body, timeout):
    out = subprocess.run(curl_over_tls(folder, port, operation, body, timeout),
                         stdout=subprocess.PIPE, check=True).stdout
    return ET.fromstring(out)


def events_of(state):
    """The events a peer wrote to "events.jsonl" in its state folder.
    Complete lines only: the peer may be writing the last one."""
    with open(os.path.join(state, "events.jsonl")) as f:
        lines = f.read().split("\n")[:-1]
    return [json.loads(line) for line in lines if line.strip()]


class DirectConsoleCase(OstravelTestCase):
    """The running agent with its direct console in plain HTTP on loopback
    (self.port), as a console on the same computer reaches it."""

    def setUp(self):
        super().setUp()
        self.port = free_port()
        write_direct_console(self.folder, self.port, "PLAIN_LOCAL")
        self.process, _ = self.start_until_ready("-cmdline")
        try:
            self.wait_for_listener()
        except BaseException:
            self.tearDown()
            raise

    def tearDown(self):
        self.process.send_signal(signal.SIGINT)
        self.process.communicate(timeout=60)
        super().tearDown()

    def post(self, operation, body):
        return post_plain(self.port, operation, body)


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
        return [e for e in events_of(self.state) if e.get("event") == name]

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
