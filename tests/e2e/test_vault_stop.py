"""The running agent against vaults that do not answer as they should: a
certificate the agent does not trust, a vault that never replies while the
service is stopped, and a registration the agent could not keep. A console
posts with curl over the direct console's TLS; the vaults are
tests/peers/vault_peer.py."""

import glob
import os
import signal
import subprocess
import time
import xml.etree.ElementTree as ET

from ostravel_process import main
from test_restore_browsing import envelope, text_of
import test_vault_redirection
from test_vault_redirection import WAIT, vault_scenario, vault_settings


class VaultCalls(test_vault_redirection.VaultRedirection):
    # Only the set-up of the redirection tests is shared.
    test_registration_ends_on_the_vault_the_redirection_makes_the_target = None

    def curl(self, operation, body):
        """curl posting the operation, started and left running."""
        request = os.path.join(self.folder, operation + ".xml")
        with open(request, "w") as f:
            f.write(envelope(operation, body))
        return subprocess.Popen(
            ["curl", "-s", "-k", "--max-time", str(WAIT),
             "-H", "Content-Type: text/xml; charset=utf-8",
             "-H", 'SOAPAction: "urn:pelmar-management/%s"' % operation,
             "--data-binary", "@" + request, "https://127.0.0.1:%d/" % self.console_port],
            stdout=subprocess.PIPE)

    def full_service_log(self):
        path = os.path.join(self.folder, "Data", "Logs", "Service-Ostravel.XLOG")
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def wait_for_event(self, vault, name):
        deadline = time.monotonic() + WAIT
        while not vault.events(name):
            self.assertLess(time.monotonic(), deadline, "the vault saw no %s" % name)
            time.sleep(0.05)

    def test_an_untrusted_certificate_fails_at_once_and_names_the_ca_setting(self):
        vault = self.start_vault("127.0.0.1", vault_scenario("V1", 1, {"computerId": "C-ONE"}))
        self.start_agent()

        answer = self.post("creatrIvavu", vault_settings(vault))
        self.assertNotEqual(text_of(answer, "status"), "0", ET.tostring(answer).decode())
        self.assertEqual(vault.calls(42001), [])
        log = self.full_service_log()
        # One attempt: the same certificate would fail again.
        self.assertEqual(log.count('ID="4746"'), 1, log[-6000:])
        for number in ("4457", "4750"):
            entries = [line for line in log.split("\n")
                       if 'ID="%s"' % number in line and "VaultTlsCaFile" in line]
            self.assertEqual(len(entries), 1, "%s in\n%s" % (number, log[-6000:]))

    def test_a_stop_during_a_vault_call_ends_the_call_and_the_service_cleanly(self):
        # The vault takes the connection and never answers its first call.
        scenario = vault_scenario("V1", 1, {"computerId": "C-ONE"})
        scenario["faults"] = [{"fault": "silence", "service": "vault", "procedure": 0}]
        vault = self.start_vault("127.0.0.1", scenario)
        self.trust([vault])
        process = self.start_agent()
        console = self.curl("creatrIvavu", vault_settings(vault))
        self.addCleanup(console.wait)
        self.addCleanup(console.kill)
        self.wait_for_event(vault, "fault")

        process.send_signal(signal.SIGTERM)
        # The test's own time-out bounds the wait; the stop itself takes no
        # vault time-out.
        process.wait(timeout=WAIT)
        # Ended by itself, not by a signal.
        self.assertGreaterEqual(process.returncode, 0, process.communicate())
        answer = console.communicate(timeout=WAIT)[0]
        if answer:
            self.assertNotEqual(text_of(ET.fromstring(answer), "status"), "0", answer)
        statuses = glob.glob(os.path.join(self.folder, "**", "*.status.cfg"), recursive=True)
        self.assertEqual(len(statuses), 1, statuses)
        with open(statuses[0]) as f:
            status = f.read()
        self.assertRegex(status, r'"CleanShutdown"\s*:\s*true', status)

    def test_a_registration_the_agent_cannot_keep_is_not_made(self):
        vault = self.start_vault("127.0.0.1", vault_scenario("V1", 1, {"computerId": "C-ONE"}))
        self.trust([vault])
        self.start_agent()
        # The agent's settings cannot be loaded.
        settings = os.path.join(self.folder, "Data", "Configuration", "Global.wyvc")
        os.remove(settings)
        os.mkdir(settings)

        for attempt in (1, 2):
            answer = self.post("creatrIvavu", vault_settings(vault))
            self.assertEqual(text_of(answer, "status"), "-15",
                             "%d: %s" % (attempt, ET.tostring(answer).decode()))
        self.assertEqual(vault.calls(42001), [])


if __name__ == "__main__":
    main()
