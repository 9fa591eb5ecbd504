"""The set-up options of "Ostravel /cmdline <option> ...": exit codes,
printed texts and what they change, run as the real executable."""

import base64
import json
import os
import shutil
import socket
import subprocess
import tempfile

from ostravel_process import OstravelTestCase, main

USAGE = (
    "Ostravel /cmdline [options]\n\n"
    "Options:\n"
    "    /set_zad                       Creates the ZAD configuration file\n"
    "    /set_port <port-number>        Specifies the worker communication port\n"
    "    /check_port <port-number>      Checks if the given port is available\n"
    "    /check_config                  Checks if the config file is valid\n"
    "    /ampregister /amplogin <user-name> /amppassword <password> /ampserver <Management service IP/URL>"
    " /ampport <port-number> Register this agent with Management service\n")
BANNER = "Running Ostravel from the commandline.\n"


def exit_status(code):
    return code & 0xFF


class CommandLine(OstravelTestCase):
    def configuration_path(self):
        return os.path.join(self.folder, "Data", "Configuration", "Ostravel.cfg")

    def write_configuration(self, sections):
        os.makedirs(os.path.dirname(self.configuration_path()), exist_ok=True)
        with open(self.configuration_path(), "w") as f:
            json.dump(sections, f)

    def service_log(self):
        path = os.path.join(self.folder, "Data", "Logs", "Service-Ostravel.XLOG")
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def free_port(self):
        with socket.socket() as s:
            s.bind(("0.0.0.0", 0))
            return s.getsockname()[1]

    def test_exit_codes_and_usage(self):
        cases = [
            (("/cmdline", "/no_such_option"), -2, USAGE),
            (("/cmdline", "/check_port"), -3, USAGE),
            (("/cmdline", "/set_port"), -3, USAGE),
            (("/cmdline", "/set_port", "abc"), -3, USAGE),
            (("/cmdline", "/check_port", "70000"), -3, USAGE),
            (("/cmdline", "/set_zad"), 0, ""),
        ]
        for arguments, code, out in cases:
            with self.subTest(arguments=arguments):
                status, stdout, _ = self.run_to_end(*arguments)
                self.assertEqual(status, exit_status(code))
                self.assertEqual(stdout, BANNER + out)
        self.assertIn("Unexpected value: abc. Cannot convert to a number.", self.service_log())

    def test_check_port_free_and_in_use(self):
        port = self.free_port()
        marker = os.path.join(self.folder, "port-ok")
        status, stdout, _ = self.run_to_end("/cmdline", "/CHECK_PORT", str(port), "/success", marker)
        self.assertEqual((status, stdout), (0, BANNER))
        self.assertTrue(os.path.exists(marker))
        with socket.socket() as busy:
            busy.bind(("0.0.0.0", 0))
            busy.listen()
            status, stdout, _ = self.run_to_end("/cmdline", "/check_port", str(busy.getsockname()[1]))
        self.assertEqual(status, exit_status(-5))
        self.assertIn('ID="9055"', stdout)

    def test_set_port_keeps_the_other_keys(self):
        self.write_configuration({"Network": {"HeartbeatMonitorIntervalInSeconds": 7}})
        status, _, _ = self.run_to_end("/cmdline", "/set_port", "6123")
        self.assertEqual(status, 0)
        with open(self.configuration_path()) as f:
            network = json.load(f)["Network"]
        self.assertEqual(network["Port"], 6123)
        self.assertEqual(network["HeartbeatMonitorIntervalInSeconds"], 7)

    def test_check_config(self):
        status, stdout, _ = self.run_to_end("/cmdline", "/check_config")
        self.assertEqual((status, stdout), (0, BANNER + "\nConfiguration file is valid\n"))
        for sections in ({"Network": {"Port": "abc"}}, {"Identity": {"AgentName": 5}}):
            with self.subTest(sections=sections):
                self.write_configuration(sections)
                status, stdout, _ = self.run_to_end("/cmdline", "/check_config")
                self.assertEqual(status, exit_status(-5))
                self.assertTrue(stdout.endswith("\nConfiguration file is not valid\n"), stdout)
                self.assertIn('ID="8383"', stdout)

    def test_registration_through_the_console_tunnel_keeps_the_password_secret(self):
        password = "Pa55-word-XYZ"
        certs = make_certificates(self.folder)
        self.write_configuration({"Network": {"ConsoleServerCAFile": certs["ca"]}})
        peer = ZadPeer(self.folder, {"listeners": [{
            "cert": certs["server"], "key": certs["server_key"],
            "connections": [[
                {"greet": 2}, {"read_greeting": 4}, {"recv": 1}, {"okay": "x"},
                {"recv_request": "start"},
                {"respond": ["start", envelope(
                    "<vorn:StartRegistrationResponse><vorn:result><agentdata:status>0"
                    "</agentdata:status></vorn:result><vorn:certificate>" + certs["console_b64"]
                    + "</vorn:certificate><vorn:challenge>"
                    + base64.b64encode(b"challenge of the console").decode()
                    + "</vorn:challenge></vorn:StartRegistrationResponse>")]},
                {"recv_request": "register"},
                {"respond": ["register", envelope(
                    "<vorn:RegisterByUserResponse><vorn:result><agentdata:status>0"
                    "</agentdata:status></vorn:result><vorn:agentId>agent-from-console"
                    "</vorn:agentId></vorn:RegisterByUserResponse>")]},
                {"hold": 1}]]}]})
        self.addCleanup(peer.close)
        marker = os.path.join(self.folder, "registered")
        status, stdout, _ = self.run_to_end(
            "/cmdline", "/ampregister", "/amplogin", "admin", "/amppassword", password,
            "/ampserver", "127.0.0.1", "/ampport", str(peer.port), "/success", marker)
        self.assertEqual((status, stdout), (0, BANNER), self.service_log() + str(peer.events()))
        self.assertTrue(os.path.exists(marker))
        frames = [e for e in peer.events() if e.get("event") == "frame" and e.get("dir") == "in"]
        types = [e["type"] for e in frames]
        self.assertIn(8, types)  # REGISTER
        self.assertNotIn(7, types)  # no CONNECT of an agent id
        self.assertEqual([e.get("op") for e in frames if e.get("op")],
                         ["StartRegistration", "RegisterByUser"])
        with open(os.path.join(self.folder, "Data", "Configuration", "pelmar.cfg")) as f:
            self.assertIn("agent-from-console", f.read())
        secret = password.encode()
        for root, _, files in os.walk(self.folder):
            for name in files:
                if name in ("Ostravel", "libTavro.so"):
                    continue
                with open(os.path.join(root, name), "rb") as f:
                    data = f.read()
                self.assertNotIn(secret, data, name)
                self.assertNotIn(secret.hex().encode(), data, name)


def envelope(body):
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
        script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "peers",
                              "zad_peer.py")
        self.process = subprocess.Popen(
            ["/usr/bin/python3", script, "--state-dir", self.state, "--scenario", path],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        line = self.process.stdout.readline().decode()
        if not line.startswith("READY "):
            raise RuntimeError("zad peer did not start: " + line)
        self.port = int(line.split()[1])

    def events(self):
        with open(os.path.join(self.state, "events.jsonl")) as f:
            return [json.loads(line) for line in f if line.strip()]

    def close(self):
        self.process.stdin.close()
        self.process.wait()
        shutil.rmtree(self.state, ignore_errors=True)

if __name__ == "__main__":
    main()
