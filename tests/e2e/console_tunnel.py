"""Helpers the end-to-end tests share to act as the console at the other end
of the agent's console tunnel: a test CA and certificates, the ZAD test peer
(tests/peers/zad_peer.py), and the registered agent running against it."""

import base64
import json
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time

from console_setup import PEERS, events_of
from ostravel_process import OstravelTestCase

# Upper bounds only: every wait ends as soon as its state is reached. A call
# through the tunnel may wait out one readiness pass of its pump (5 s).
WAIT = 180
HANDSHAKE = [{"greet": 2}, {"read_greeting": 4}, {"recv": 1}, {"okay": "x"}]


def notification_envelope(body):
    """An answer of the console whose body uses the prefixes vorn:
    (notification) and agentdata: (agent data)."""
    return ('<?xml version="1.0" encoding="UTF-8"?>'
            '<SOAP-ENV:Envelope xmlns:SOAP-ENV="http://schemas.xmlsoap.org/soap/envelope/"'
            ' xmlns:agentdata="urn:agent-management-data-structures"'
            ' xmlns:vorn="urn:pelmar-notification"><SOAP-ENV:Body>' + body
            + "</SOAP-ENV:Body></SOAP-ENV:Envelope>")


def make_certificates(folder):
    """A test CA, the proxy's certificate by it (SHA-256 with RSA, for
    127.0.0.1) and the console's certificate in Base64 DER."""
    out = os.path.join(folder, "certs")
    os.makedirs(out)

    def run(command):
        subprocess.run(command, shell=True, cwd=out, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    run("openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days 2 -subj /CN=TestCA"
        " -keyout ca.key -out ca.pem")
    run("openssl req -newkey rsa:2048 -nodes -subj /CN=localhost -keyout server.key"
        " -out server.csr")
    with open(os.path.join(out, "san.ext"), "w") as f:
        f.write("subjectAltName=IP:127.0.0.1,DNS:localhost\n")
    run("openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -sha256"
        " -days 2 -extfile san.ext -out server.pem")
    run("openssl x509 -in ca.pem -outform DER -out console.der")
    with open(os.path.join(out, "console.der"), "rb") as f:
        console = base64.b64encode(f.read()).decode()
    return {"ca": os.path.join(out, "ca.pem"), "server": os.path.join(out, "server.pem"),
            "server_key": os.path.join(out, "server.key"), "console_b64": console}


class ZadPeer:
    """tests/peers/zad_peer.py with a scenario, until closed."""

    def __init__(self, folder, scenario):
        self.state = tempfile.mkdtemp(prefix="zad-peer-")
        path = os.path.join(self.state, "scenario.json")
        with open(path, "w") as f:
            json.dump(scenario, f)
        self.process = subprocess.Popen(
            ["/usr/bin/python3", os.path.join(PEERS, "zad_peer.py"), "--state-dir", self.state,
             "--scenario", path],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        line = self.process.stdout.readline().decode()
        if not line.startswith("READY "):
            raise RuntimeError("zad peer did not start: " + line)
        self.port = int(line.split()[1])

    def events(self):
        return events_of(self.state)

    def close(self):
        self.process.stdin.close()
        self.process.wait()
        self.process.stdout.close()
        shutil.rmtree(self.state, ignore_errors=True)


def registration_script(certs):
    return [*HANDSHAKE[:2], {"recv": 1}, {"okay": "x"},
            {"recv_request": "start"},
            {"respond": ["start", notification_envelope(
                "<vorn:StartRegistrationResponse><vorn:result><agentdata:status>0"
                "</agentdata:status></vorn:result><vorn:certificate>" + certs["console_b64"]
                + "</vorn:certificate><vorn:challenge>Y2hhbGxlbmdl</vorn:challenge>"
                "</vorn:StartRegistrationResponse>")]},
            {"recv_request": "register"},
            {"respond": ["register", notification_envelope(
                "<vorn:RegisterByUserResponse><vorn:result><agentdata:status>0"
                "</agentdata:status></vorn:result><vorn:agentId>agent-e2e</vorn:agentId>"
                "</vorn:RegisterByUserResponse>")]},
            {"hold": 1}]


class ConsoleTunnelCase(OstravelTestCase):
    """An agent registered with the ZAD test peer, which then acts as its
    console, and the service run against it."""

    def setUp(self):
        super().setUp()
        self.certs = None

    # --- set-up ---------------------------------------------------------

    def configuration_path(self):
        return os.path.join(self.folder, "Data", "Configuration", "Ostravel.cfg")

    def write_network(self, **values):
        path = self.configuration_path()
        os.makedirs(os.path.dirname(path), exist_ok=True)
        sections = {}
        if os.path.exists(path):
            with open(path) as f:
                sections = json.load(f)
        sections.setdefault("Network", {}).update(values)
        with open(path, "w") as f:
            json.dump(sections, f)

    def start_peer(self, serve=None, connections_before=0, console=None):
        """The test peer as the console: the first connection registers the
        agent, every later one is a console connection that answers each
        call (and, given a "console" step's options, sends the console's
        calls too). Registers the agent with it."""
        if self.certs is None:
            self.certs = make_certificates(self.folder)
            self.write_network(ConsoleServerCAFile=self.certs["ca"],
                               ManagementLayerHeartbeatInSeconds=5)
        console = [*HANDSHAKE, {"console": console} if console else {"serve": serve or {}}]
        peer = ZadPeer(self.folder, {"listeners": [{
            "cert": self.certs["server"], "key": self.certs["server_key"],
            "connections": [registration_script(self.certs), console]}]})
        self.addCleanup(peer.close)
        marker = os.path.join(self.folder, "registered")
        code, out, _ = self.run_to_end(
            "/cmdline", "/ampregister", "/amplogin", "admin", "/amppassword", "pw",
            "/ampserver", "127.0.0.1", "/ampport", str(peer.port), "/success", marker)
        self.assertTrue(os.path.exists(marker), out + self.service_log())
        self.set_console_server(peer.port)
        # The agent settings an installed agent has; the system information
        # reads its type from them.
        self.install_defaults()
        return peer

    def set_console_server(self, port):
        # Registration keeps the agent id; the console's address comes as
        # the server entry the console would hand out.
        path = os.path.join(self.folder, "Data", "Configuration", "pelmar.cfg")
        with open(path, encoding="utf-8") as f:
            text = f.read()
        server = ("<agentdata:useZADConsole>true</agentdata:useZADConsole>"
                  "<agentdata:servers><agentdata:name>console</agentdata:name>"
                  "<agentdata:address>127.0.0.1</agentdata:address>"
                  "<agentdata:port>%d</agentdata:port>"
                  "<agentdata:connectionMode></agentdata:connectionMode>"
                  "<agentdata:certificate></agentdata:certificate>"
                  "<agentdata:certificateChanged>false</agentdata:certificateChanged>"
                  "</agentdata:servers>" % port)
        text, count = re.subn(r"<agentdata:useZADConsole>\w+</agentdata:useZADConsole>"
                              r"(\s*<agentdata:servers>.*?</agentdata:servers>)*", server, text,
                              flags=re.S)
        self.assertEqual(count, 1, text)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)

    def start_service(self):
        process, _ = self.start_until_ready("-cmdline", timeout=WAIT)
        self.addCleanup(self.stop_service, process)
        return process

    def stop_service(self, process):
        if process.poll() is None:
            process.send_signal(signal.SIGINT)
            process.communicate(timeout=WAIT)

    # --- observing --------------------------------------------------------

    def wait_until(self, condition, what):
        deadline = time.monotonic() + WAIT
        while not condition():
            if time.monotonic() > deadline:
                self.fail("%s within %s s\n%s" % (what, WAIT, self.service_log()[-4000:]))
            time.sleep(0.05)

    def served(self, peer, op=None):
        return [e for e in peer.events()
                if e.get("event") == "served" and (op is None or e["op"] == op)]

    def job_status_files(self):
        folder = os.path.join(self.folder, "Data", "JobStatus")
        return sorted(os.listdir(folder)) if os.path.isdir(folder) else []
