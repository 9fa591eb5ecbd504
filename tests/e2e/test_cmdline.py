"""The set-up options of "Ostravel /cmdline <option> ...": exit codes,
printed texts and what they change, run as the real executable."""

import base64
import json
import os
import socket

from console_tunnel import ZadPeer, make_certificates, notification_envelope
from ostravel_process import OstravelTestCase, free_port, main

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
        port = free_port()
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
        # Plain text, as the README quotes it: the file, the key, what it holds
        # and what it should hold.
        cases = (
            ({"Network": {"Port": "abc"}},
             "the key 'Port' in the section 'Network' is a string where a whole number is "
             "expected."),
            ({"Identity": {"AgentName": 5}},
             "the key 'AgentName' in the section 'Identity' is a whole number where a string is "
             "expected."),
        )
        for sections, problem in cases:
            with self.subTest(sections=sections):
                self.write_configuration(sections)
                status, stdout, _ = self.run_to_end("/cmdline", "/check_config")
                self.assertEqual(status, exit_status(-5))
                self.assertEqual(stdout, "%sThe settings file '%s' is not valid: %s\n"
                                 "Configuration file is not valid\n"
                                 % (BANNER, self.configuration_path(), problem))

    def test_registration_through_the_console_tunnel_keeps_the_password_secret(self):
        password = "Pa55-word-XYZ"
        certs = make_certificates(self.folder)
        self.write_configuration({"Network": {"ConsoleServerCAFile": certs["ca"]}})
        peer = ZadPeer(self.folder, {"listeners": [{
            "cert": certs["server"], "key": certs["server_key"],
            "connections": [[
                {"greet": 2}, {"read_greeting": 4}, {"recv": 1}, {"okay": "x"},
                {"recv_request": "start"},
                {"respond": ["start", notification_envelope(
                    "<vorn:StartRegistrationResponse><vorn:result><agentdata:status>0"
                    "</agentdata:status></vorn:result><vorn:certificate>" + certs["console_b64"]
                    + "</vorn:certificate><vorn:challenge>"
                    + base64.b64encode(b"challenge of the console").decode()
                    + "</vorn:challenge></vorn:StartRegistrationResponse>")]},
                {"recv_request": "register"},
                {"respond": ["register", notification_envelope(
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


if __name__ == "__main__":
    main()
