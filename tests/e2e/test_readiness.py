"""The program says when it is ready: a status on the service manager's
notify socket and a line in the main log, both naming the broker's port."""

import json
import os
import re
import signal
import socket
import subprocess

from ostravel_process import OstravelTestCase, main

READY_LINE = re.compile(r'^<M ID="9589"[^\n]*>(\d+)</P>', re.M)


class Readiness(OstravelTestCase):
    def configure_port(self, port):
        folder = os.path.join(self.folder, "Data", "Configuration")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "Ostravel.cfg"), "w") as f:
            json.dump({"Network": {"Port": port}}, f)

    def test_ready_status_and_line_name_the_configured_port(self):
        configured = self.broker_port()
        self.configure_port(configured)
        # The second run finds the run folder of the first one.
        for mode, arguments in (("console", ("-cmdline",)), ("service", ())):
            with self.subTest(mode=mode):
                process, port = self.start_until_ready(*arguments)
                self.assertEqual(port, configured)
                # Ready means listening: the first connection is accepted.
                with socket.create_connection(("127.0.0.1", port), timeout=5):
                    pass
                process.send_signal(signal.SIGTERM)
                process.communicate(timeout=20)
                self.assertEqual(process.returncode, 255 if mode == "console" else 0)
                with open(os.path.join(self.folder, "Data", "Logs", "Service-Ostravel.XLOG")) as f:
                    lines = READY_LINE.findall(f.read())
                self.assertEqual(lines, [str(configured)] * (1 if mode == "console" else 2))

    def test_a_coordinator_that_cannot_be_built_ends_the_run_with_the_failure_logged(self):
        # An unreadable protected copy fails the coordinator's build after
        # the broker has started listening: the run ends by itself, never
        # ready, with the failure in the main log and the port released.
        port = self.broker_port()
        self.configure_port(port)
        with open(os.path.join(self.folder, "Data", "Configuration", "ProtectedSettings.cfg"), "w") as f:
            f.write("{ not json")
        code, out, _ = self.run_to_end("-cmdline", timeout=60)
        self.assertEqual(code, 255)
        self.assertEqual(out, "Running Ostravel from the commandline.\n")
        with open(os.path.join(self.folder, "Data", "Logs", "Service-Ostravel.XLOG")) as f:
            lines = f.read().split("\n")[:-1]
        ids = [re.match(r'<M ID="(\d+)"', line).group(1) for line in lines]
        self.assertNotIn("9589", ids)
        # The failure, then the host's stopping message.
        self.assertEqual(ids[-2:], ["8383", "9588"], lines)
        self.assertIn('S="E"', lines[-2])
        self.assertIn("Failed to parse JSON data", lines[-2])
        listening = subprocess.run(["ss", "-ltnH", "sport = :%d" % port],
                                   capture_output=True, text=True, check=True).stdout
        self.assertEqual(listening.strip(), "")


if __name__ == "__main__":
    main()
