"""The running agent against vaults that do not answer as they should: a
certificate the agent does not trust, credentials the vault refuses, a vault
that is down or closes every connection, a vault that never replies while the
service is stopped, and a registration the agent could not keep. A console
posts with curl over the direct console's TLS; the vaults are
tests/peers/vault_peer.py and plain sockets."""

import glob
import os
import signal
import socket
import subprocess
import threading
import time
import xml.etree.ElementTree as ET
from types import SimpleNamespace

from console_setup import curl_over_tls, find_all, text_of
from ostravel_process import OstravelTestCase, main
from vault_setup import WAIT, VaultAgentCase, vault_scenario, vault_settings

# A stop ends every wait on a vault at once; a stop that never woke the
# vault's read would take the call's 90 s reply time-out.
STOP_WAIT = 10


def parameters(answer):
    return [e.text or "" for e in find_all(answer, "messageParams")]


def plan_body(source_dir, plan_id, computer_id):
    """The guide's backup plan (examples/backup-plan.xml) under another id,
    saved to the vault registration computer_id."""
    with open(os.path.join(source_dir, "examples", "backup-plan.xml")) as f:
        text = f.read()
    body = text[text.index("<vorm:saveBackupPlan>") + len("<vorm:saveBackupPlan>"):
                text.index("</vorm:saveBackupPlan>")]
    return (body.replace("agentdata:", "a:").replace("plan-guide", plan_id)
            .replace("C-GUIDE-1", computer_id))


def retry_settings(address, port, period, delay):
    return (vault_settings(SimpleNamespace(address=address, port=port))
            .replace("<a:retryDelay>0</a:retryDelay>", "<a:retryDelay>%d</a:retryDelay>" % delay)
            .replace("<a:retryPeriod>0</a:retryPeriod>",
                     "<a:retryPeriod>%d</a:retryPeriod>" % period))


class ClosingPort:
    """A port on 127.0.0.1 that accepts each connection and closes it at
    once, counting them."""

    def __init__(self):
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(64)
        self.port = self.listener.getsockname()[1]
        self.accepted = 0
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def serve(self):
        while True:
            try:
                connection, _ = self.listener.accept()
            except OSError:
                return
            self.accepted += 1
            connection.close()

    def close(self):
        self.listener.shutdown(socket.SHUT_RDWR)
        self.listener.close()
        self.thread.join()


class VaultCalls(VaultAgentCase):
    def curl(self, operation, body):
        """curl posting the operation, started and left running."""
        return subprocess.Popen(
            curl_over_tls(self.folder, self.console_port, operation, body, WAIT),
            stdout=subprocess.PIPE)

    def full_service_log(self):
        return OstravelTestCase.service_log(self)

    def wait_for_event(self, vault, name):
        deadline = time.monotonic() + WAIT
        while not vault.events(name):
            self.assertLess(time.monotonic(), deadline, "the vault saw no %s" % name)
            time.sleep(0.05)

    def test_an_untrusted_certificate_fails_at_once_and_names_the_ca_setting(self):
        vault = self.start_vault("127.0.0.1", vault_scenario("V1", 1, {"computerId": "C-ONE"}))
        self.start_agent()

        answer = self.post("creatrIvavu", vault_settings(vault))
        self.assertEqual(text_of(answer, "status"), "-800", ET.tostring(answer).decode())
        self.assertTrue(any("VaultTlsCaFile" in p for p in parameters(answer)),
                        ET.tostring(answer).decode())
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
        process.wait(timeout=STOP_WAIT)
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

    def test_a_plan_save_waiting_on_a_silent_vault_holds_no_other_change(self):
        # The vault answers the first plan's job listing, then takes every
        # later one and never answers it.
        scenario = vault_scenario("V1", 1, {"computerId": "C-ONE"})
        scenario["faults"] = [{"fault": "silence", "service": "vault", "procedure": 420010,
                               "skip": 1}]
        vault = self.start_vault("127.0.0.1", scenario)
        self.trust([vault])
        process = self.start_agent()
        registered = self.post("creatrIvavu", vault_settings(vault))
        self.assertEqual(text_of(registered, "status"), "0", ET.tostring(registered).decode())
        computer_id = text_of(registered, "vaultComputerId")
        saved = self.post("saveBackupPlan", plan_body(self.source_dir, "plan-one", computer_id))
        self.assertEqual(text_of(saved, "status"), "0", ET.tostring(saved).decode())

        console = self.curl("saveBackupPlan", plan_body(self.source_dir, "plan-two", computer_id))
        self.addCleanup(console.wait)
        self.addCleanup(console.kill)
        self.wait_for_event(vault, "fault")
        # Another console's changes answer as with no save waiting.
        for operation, body, status in (
                ("deleteJob", "<vorm:jobId>no-such-plan</vorm:jobId>", "-602"),
                ("removeScheduleEntries", "<vorm:identifier>plan-one-nightly</vorm:identifier>",
                 "0"),
                ("deleteJob", "<vorm:jobId>plan-one</vorm:jobId>", "0")):
            answer = self.post(operation, body)
            self.assertEqual(text_of(answer, "status"), status,
                             "%s: %s" % (operation, ET.tostring(answer).decode()))
        self.assertIsNone(console.poll(), "the save waiting on the vault answered")

        # A stop ends the wait; the save stored nothing.
        process.send_signal(signal.SIGTERM)
        process.wait(timeout=STOP_WAIT)
        self.assertGreaterEqual(process.returncode, 0, process.communicate())
        answer = console.communicate(timeout=WAIT)[0]
        if answer:
            self.assertNotEqual(text_of(ET.fromstring(answer), "status"), "0", answer)
        stored = [name for _, _, files in os.walk(os.path.join(self.folder, "Data"))
                  for name in files if name.startswith("plan-")]
        self.assertEqual(stored, [])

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
            # The answer names the file.
            self.assertEqual([os.path.realpath(p) for p in parameters(answer)],
                             [os.path.realpath(settings)], ET.tostring(answer).decode())
        # The settings are checked before the vault is contacted.
        self.assertEqual(vault.events("accepted"), [])
        log = self.full_service_log()
        # The error names it; the call's exit record carries the status only.
        entries = [line for line in log.split("\n") if 'ID="7540"' in line and 'S="E"' in line]
        self.assertTrue(entries, log[-6000:])
        self.assertTrue(all("Global.wyvc" in line for line in entries), entries)

    def test_unusable_alternates_are_dropped_and_said_once(self):
        # 70000 is no port: its low 16 bits would name 4464.
        vault = self.start_vault("127.0.0.1", vault_scenario("V1", 1, {
            "computerId": "C-ONE",
            "alternateVaults": [["127.0.0.2", 70000], ["127.0.0.3", 65536], ["x\r\ny", 2546]]}))
        self.trust([vault])
        self.start_agent()

        def dropped():
            return [line for line in self.full_service_log().split("\n")
                    if 'ID="12620"' in line]

        answer = self.post("creatrIvavu", vault_settings(vault))
        self.assertEqual(text_of(answer, "status"), "0", ET.tostring(answer).decode())
        self.assertEqual(len(dropped()), 3, "\n".join(dropped()))
        self.assertNotIn("4464", "".join(dropped()))
        # Every vault call connects and reads the list more than once, and
        # says each dropped alternate once.
        registered = vault_settings(vault).replace(
            "<a:vaultComputerId/>",
            "<a:vaultComputerId>%s</a:vaultComputerId>" % text_of(answer, "vaultComputerId"))
        computer = ("<vorm:computer><a:customerLocationId>0</a:customerLocationId>"
                    "<a:computerId>C-ONE</a:computerId><a:ipAddress/><a:hostName>e2e-host"
                    "</a:hostName><a:domain/><a:os/><a:osVersion/></vorm:computer>")
        for operation, body in (("savrIvavu", registered),
                                ("restorrIvavu", registered + computer)):
            before = len(dropped())
            answer = self.post(operation, body)
            self.assertEqual(text_of(answer, "status"), "0",
                             operation + ET.tostring(answer).decode())
            self.assertEqual(len(dropped()) - before, 3, operation + "\n".join(dropped()))
        alternates = [os.path.join(folder, name) for folder, _, files in os.walk(self.folder)
                      for name in files if name.endswith(".ALT")]
        for path in alternates:
            with open(path, "rb") as f:
                self.assertNotIn(b"4464", f.read(), path)

    def test_refused_credentials_are_named(self):
        vault = self.start_vault("127.0.0.1", vault_scenario("V1", 1, {"computerId": "C-ONE"}))
        self.trust([vault])
        self.start_agent()

        answer = self.post("creatrIvavu", vault_settings(vault).replace(
            "<a:password>pa55-word!</a:password>", "<a:password>wrong</a:password>"))
        self.assertEqual(text_of(answer, "status"), "-800", ET.tostring(answer).decode())
        self.assertTrue(any("refused the account, user name or password" in p
                            for p in parameters(answer)), ET.tostring(answer).decode())
        self.assertIn("The vault refused the account, user name or password.",
                      self.full_service_log())

    def test_a_vault_that_is_down_is_named_and_not_dialled_in_a_loop(self):
        self.start_agent()
        # Bound, never listening: every connection is refused.
        closed = socket.socket()
        self.addCleanup(closed.close)
        closed.bind(("127.0.0.1", 0))
        port = closed.getsockname()[1]
        # Each attempt takes its own 3 s: a retry delay of 0 loops on nothing,
        # and a retry period of a minute does not hold the call a minute.
        for period, delay in ((3, 0), (60, 0)):
            before = self.full_service_log().count('ID="4746"')
            started = time.monotonic()
            answer = self.post("creatrIvavu", retry_settings("127.0.0.1", port, period, delay))
            elapsed = time.monotonic() - started
            self.assertEqual(text_of(answer, "status"), "-800", ET.tostring(answer).decode())
            self.assertTrue(any("127.0.0.1 on port %d" % port in p for p in parameters(answer)),
                            ET.tostring(answer).decode())
            connects = self.full_service_log().count('ID="4746"') - before
            # The quick attempt, then one later attempt of two passes.
            self.assertEqual(connects, 3, (period, delay))
            self.assertLess(elapsed, 30, (period, delay))

    def test_a_vault_that_closes_every_connection_is_tried_a_bounded_number_of_times(self):
        closing = ClosingPort()
        self.addCleanup(closing.close)
        self.start_agent()
        # No retry asked for: the two first attempts and the two of one later
        # attempt, 30 s apart each.
        answer = self.post("creatrIvavu", retry_settings("127.0.0.1", closing.port, 0, 0))
        self.assertEqual(text_of(answer, "status"), "-800", ET.tostring(answer).decode())
        self.assertTrue(any("127.0.0.1 on port %d" % closing.port in p
                            for p in parameters(answer)), ET.tostring(answer).decode())
        self.assertEqual(closing.accepted, 4)


if __name__ == "__main__":
    main()
