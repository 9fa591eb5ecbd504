"""The README's guide, run as written: the agent installed with
`cmake --install` into a folder of its own and started from there; a console
posts the request files of examples/ with examples/call (curl over TLS): it
queries the scheduler, registers the agent with the test vault (its CA named
by "VaultTlsCaFile"), registers the WMI sample's Hyper-V host, lists its
machines, adds a retention policy with examples/with-retention, saves the
backup plan to that vault, starts it with the fake worker as the host's
worker and reads the job's status and summary (the page request made with
examples/with-log-name); after a restart of the agent under the running
worker, which comes back on its own, it restores a machine with
examples/restore.xml. The vault is the Python vault peer, reached through
the agent's real vault connection; the vault and the worker run the
scenarios of examples/ that the README starts them with."""

import json
import os
import re
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import unittest
import xml.etree.ElementTree as ET

from console_setup import TestVault, envelope, first, local, result_of, text_of
from ostravel_process import OstravelTestCase, free_port, parse_arguments

ARGS = parse_arguments()
PEERS = os.path.join(ARGS.source_dir, "tests", "peers")
EXAMPLES = os.path.join(os.path.abspath(ARGS.source_dir), "examples")
AGENT_KEY = "SOFTWARE\\Orvanta\\Tessaline\\Agent"
# Upper bound only: every wait ends as soon as its state is reached.
WAIT = 180


# The plan and schedule that examples/backup-plan.xml saves.
PLAN_ID = "plan-guide"
SCHEDULE_ID = "plan-guide-nightly"


def example(name):
    return os.path.join(EXAMPLES, name)


def read_example(name):
    with open(example(name), encoding="utf-8") as f:
        return f.read()


class WorkedExample(OstravelTestCase):
    def setUp(self):
        # An installation of its own instead of the base class's copies.
        self.folder = tempfile.mkdtemp(prefix="ostravel-guide-")
        self.addCleanup(shutil.rmtree, self.folder, ignore_errors=True)
        build = os.path.dirname(os.path.abspath(self.bin_dir))
        subprocess.run(["cmake", "--install", build, "--prefix", self.folder], check=True,
                       stdout=subprocess.DEVNULL)
        self.executable = os.path.join(self.folder, "Ostravel")
        # The machine key stays in this run's folder, not in /var/lib/ostravel.
        self.key_folder = os.path.join(self.folder, "key")
        os.mkdir(self.key_folder, 0o700)
        # The WMI stand-in's sample host, as scripts/run puts it beside the agent.
        shutil.copytree(os.path.join(ARGS.source_dir, "tests", "fixtures", "wmi", "hv1"),
                        os.path.join(self.folder, "WMI", "hv1"))
        self.console_port = free_port()
        self.processes = []
        self.service = None
        self.last_answer = None

    def tearDown(self):
        self.end_processes(self.processes)

    # --- the agent ----------------------------------------------------------

    def path(self, *parts):
        return os.path.join(self.folder, *parts)

    def service_log(self):
        try:
            with open(self.path("Data", "Logs", "Service-Ostravel.XLOG"), errors="replace") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def start_agent(self):
        process, port = self.start_until_ready(
            "-cmdline", timeout=WAIT, env={"OSTRAVEL_MACHINE_KEY_DIR": self.key_folder})
        self.processes.append(process)
        self.service = process
        return port

    def stop_agent(self):
        self.service.send_signal(signal.SIGINT)
        self.service.communicate(timeout=WAIT)
        self.service = None

    def wait_until(self, condition, what):
        deadline = time.monotonic() + WAIT
        while True:
            value = condition()
            if value:
                return value
            if self.service is not None and self.service.poll() is not None:
                self.fail("%s; the agent ended with %s\n%s"
                          % (what, self.service.returncode, self.service_log()[-4000:]))
            if time.monotonic() > deadline:
                self.fail("%s within %s s; the last answer: %s\n%s"
                          % (what, WAIT, self.last_answer, self.service_log()[-4000:]))
            time.sleep(0.1)

    # --- the guide's steps --------------------------------------------------

    def turn_on_the_direct_console(self):
        """pelmar.cfg, as the first start wrote it, with the direct console
        on: SSL_LOCAL (TLS, loopback only) on the test's port."""
        path = self.path("Data", "Configuration", "pelmar.cfg")
        with open(path, encoding="utf-8") as f:
            text = f.read()
        text, used = re.subn(r"(<agentdata:useDirectConsole>)\w+(</)", r"\1true\2", text)
        self.assertEqual(used, 1, text)
        text, ports = re.subn(r"(<agentdata:directConsole>.*?<agentdata:port>)\d+(</)",
                              r"\g<1>%d\2" % self.console_port, text, flags=re.S)
        text, modes = re.subn(r"(<agentdata:directConsole>.*?<agentdata:listenerMode>)\w*(</)",
                              r"\1SSL_LOCAL\2", text, flags=re.S)
        self.assertEqual((ports, modes), (1, 1), text)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)

    def name_the_vault_ca(self, ca_file):
        """The registry value "VaultTlsCaFile" in the hive beside the agent."""
        os.makedirs(self.path("Registry"), mode=0o700, exist_ok=True)
        with open(self.path("Registry", "HKEY_LOCAL_MACHINE.json"), "w") as f:
            json.dump({AGENT_KEY: {"VaultTlsCaFile": {"type": "REG_SZ", "value": ca_file}}}, f)

    def post(self, request_file):
        """One console call: examples/call posting a request file over the
        direct console's TLS, the agent's certificate trusted."""
        answer = subprocess.run(
            [example("call"), request_file], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
            env=dict(os.environ, OSTRAVEL_CONSOLE="https://127.0.0.1:%d/" % self.console_port,
                     OSTRAVEL_CONSOLE_CA=self.path("console.pem"),
                     OSTRAVEL_CALL_TIMEOUT=str(WAIT)))
        self.assertEqual(answer.returncode, 0, answer.stderr.decode())
        self.last_answer = answer.stdout.decode(errors="replace")
        return ET.fromstring(answer.stdout)

    def post_text(self, name, text):
        """Posts a request made here (from an example where the README says
        what a user puts in)."""
        path = self.path(name)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        return self.post(path)

    def console_listens(self):
        try:
            with socket.create_connection(("127.0.0.1", self.console_port), timeout=5):
                return True
        except OSError:
            return False

    def succeeds(self, root):
        self.assertEqual(result_of(root)[0], 0, ET.tostring(root, encoding="unicode"))
        return root

    def call(self, operation, body=""):
        return self.post_text("request.xml", envelope(operation, body))

    def run_example(self, *arguments, shell=False):
        """An examples/ helper (or a shell line in the installation's
        folder), as the README runs it: its standard output."""
        command = arguments[0] if shell else [example(arguments[0])] + list(arguments[1:])
        made = subprocess.run(command, shell=shell, cwd=self.folder, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, text=True)
        self.assertEqual(made.returncode, 0, made.stderr)
        return made.stdout

    def main_log_ids(self):
        return [(m.group(1), m.group(0)) for m in re.finditer(r'<M ID="(\d+)".*', self.service_log())]

    def start_worker(self, broker_port):
        work = self.path("worker")
        os.makedirs(work)
        scenario = example("worker-scenario.json")
        journal = open(os.path.join(work, "journal.jsonl"), "w+")
        self.addCleanup(journal.close)
        worker = subprocess.Popen(
            ["/usr/bin/python3", os.path.join(PEERS, "fake_worker.py"),
             "--endpoint", "tcp://127.0.0.1:%d" % broker_port, "--identity", "hv1",
             "--scenario", scenario, "--protoc", shutil.which("protoc") or "/usr/bin/protoc",
             "--proto-dir", os.path.join(ARGS.source_dir, "src", "messaging", "proto"),
             "--work", os.path.join(work, "protocol")],
            stdin=subprocess.PIPE, stdout=journal, text=True)
        self.processes.append(worker)

        def events():
            journal.flush()
            with open(journal.name) as f:
                return [json.loads(line) for line in f if line.strip()]
        self.wait_until(lambda: any(e.get("event") == "ready" for e in events()),
                        "the fake worker connected")
        return events

    # --- the test ----------------------------------------------------------

    def test_the_readme_guide(self):
        with open(example("vault-scenario.json")) as f:
            vault = TestVault("127.0.0.1", json.load(f))
        self.addCleanup(vault.close)

        # A first start writes the agent's own files; the direct console is off.
        self.start_agent()
        self.stop_agent()
        self.turn_on_the_direct_console()
        self.name_the_vault_ca(vault.certificate)
        broker_port = self.start_agent()
        self.process, self.port = self.service, self.console_port
        self.wait_for_listener()
        # The console trusts the agent's certificate, taken out of its identity.
        subprocess.run(["openssl", "x509", "-in", self.path("server.pem"), "-out",
                        self.path("console.pem")], check=True)

        with self.subTest("what a fresh installation answers"):
            state = self.succeeds(self.post(example("query-scheduler-state.xml")))
            self.assertEqual(text_of(state, "state"), "ACTIVE")
            for operation in ("getSystemInfo", "getSupportedJobTypes", "loadAgentConfiguration"):
                self.succeeds(self.call(operation))

        with self.subTest("register the agent with the vault"):
            # The vault peer listens on a port of its own here, not on 2546.
            request = read_example("register-vault.xml")
            request, ports = re.subn(r"<agentdata:ports>2546</agentdata:ports>",
                                     "<agentdata:ports>%d</agentdata:ports>" % vault.port,
                                     request)
            self.assertEqual(ports, 1)
            root = self.succeeds(self.post_text("register-vault.xml", request))
            computer_id = text_of(root, "vaultComputerId")
            # The id the plan file names.
            self.assertIn("<agentdata:vaultComputerId>%s</agentdata:vaultComputerId>"
                          % computer_id, read_example("backup-plan.xml"))
            self.assertTrue(vault.calls(42001))

        with self.subTest("register the Hyper-V host"):
            root = self.succeeds(self.post(example("register-host.xml")))
            self.assertEqual(text_of(first(root, "environment"), "id"), "hv1")

        with self.subTest("the host's machines are the plan's"):
            root = self.succeeds(self.post(example("list-machines.xml")))
            listed = {text_of(e, "virtualMachineId").upper()
                      for e in root.iter() if local(e) == "virtualMachines"}
            planned = {machine.upper() for machine in re.findall(
                r"<agentdata:startLocation>([^<]+)<", read_example("backup-plan.xml"))}
            self.assertEqual(listed, planned, self.last_answer)

        with self.subTest("a retention policy for the plan"):
            loaded = self.succeeds(self.post(example("load-coordinator-configuration.xml")))
            with open(self.path("loaded.xml"), "w") as f:
                f.write(self.last_answer)
            made = self.run_example("with-retention", self.path("loaded.xml"),
                                    example("retention-policy.xml"))
            self.assertIsNotNone(first(loaded, "coordinatorConfig"))
            self.succeeds(self.post_text("save-configuration.xml", made))

        with self.subTest("save the backup plan to that vault"):
            self.succeeds(self.post(example("backup-plan.xml")))

        worker_events = self.start_worker(broker_port)
        with self.subTest("start it and see its status and summary"):
            root = self.succeeds(self.post(example("start-backup.xml")))
            self.assertGreater(int(text_of(root, "processId")), 0, ET.tostring(root))

            def finished():
                root = self.post(example("backup-status.xml"))
                outcome = text_of(first(root, "jobStatus"), "result")
                running = result_of(root)[0] != 0 or outcome in (None, "", "UNKNOWN",
                                                                 "IN_PROGRESS")
                return None if running else outcome
            self.assertEqual(self.wait_until(finished, "the backup's status"), "COMPLETED",
                             self.last_answer)
            backups = [e for e in worker_events()
                       if e.get("event") == "request" and e.get("kind") == "BackupRequest"]
            self.assertEqual(len(backups), 2, backups)
            # The coordinator listed the plan's jobs on the vault and
            # registered the machines it did not find there.
            listings = [c["arguments"] for c in vault.calls(420010)]
            self.assertTrue(listings)
            self.assertEqual({a.get("computerId") for a in listings}, {computer_id})
            self.assertEqual(len(vault.calls(42006)), len(planned))

            logs = self.succeeds(self.post(example("summary-logs.xml")))
            with open(self.path("logs.xml"), "w") as f:
                f.write(self.last_answer)
            names = [text_of(e, "name") for e in logs.iter() if local(e) == "entries"]
            self.assertEqual(len(names), 1, names)
            self.assertIn("\\", names[0])
            # The README: with-log-name makes the page request of the listed
            # log, its backslash kept; the shell's substitution drops it.
            request = self.run_example("with-log-name", "logs.xml", example("summary-page.xml"))
            page = self.succeeds(self.post_text("page.xml", request))
            lines = ET.tostring(page, encoding="unicode")
            self.assertIn("COMPLETE", lines)
            name = names[0]
            dropped = self.run_example(
                'sed "s/LOG-NAME/%s/" %s' % (name, example("summary-page.xml")), shell=True)
            self.assertEqual(result_of(self.post_text("dropped.xml", dropped))[0], -403,
                             self.last_answer)

        with self.subTest("a second plan on the guide's schedule is refused"):
            registered = len(vault.calls(42006))
            schedules = sorted(os.listdir(self.path("Data", "Schedules")))
            # Plan ids are file names: one that differs only in case is another plan.
            for other in ("plan-other", PLAN_ID.upper()):
                request, plans = re.subn(r"<vorm:backupPlanId>%s<" % PLAN_ID,
                                         "<vorm:backupPlanId>%s<" % other,
                                         read_example("backup-plan.xml"))
                self.assertEqual(plans, 1)
                root = self.post_text("other-plan.xml", request)
                self.assertEqual(result_of(root), (-6, [
                    "identifier: the schedule %s belongs to the backup plan %s"
                    % (SCHEDULE_ID, PLAN_ID)]), other)
                self.assertEqual(sorted(os.listdir(self.path("Data", "Backup Plans"))),
                                 [PLAN_ID + ".backup.cfg"])
                self.assertEqual(sorted(os.listdir(self.path("Data", "Schedules"))), schedules)
                self.assertEqual(len(vault.calls(42006)), registered)

        with self.subTest("after a restart the finished job has no status"):
            # The coordinator keeps a finished job's status in memory only.
            self.stop_agent()
            self.start_agent()
            self.wait_until(self.console_listens, "the direct console's listener")
            root = self.post(example("backup-status.xml"))
            self.assertEqual(result_of(root), (604, [PLAN_ID, "BACKUP"]))
            self.assertIsNotNone(first(root, "jobStatus"), ET.tostring(root))

        with self.subTest("the worker comes back and a machine is restored"):
            # The worker outlived the agent's restart: it connected again
            # with a new TLS session and announced itself again.
            self.wait_until(lambda: [e.get("connection") for e in worker_events()
                                     if e.get("event") == "ready"] == [1, 2],
                            "the fake worker's second connection")
            self.assertTrue(any(e.get("event") == "disconnected" for e in worker_events()))
            root = self.succeeds(self.post(example("restore.xml")))
            self.assertGreater(int(text_of(root, "processId")), 0, ET.tostring(root))
            restores = self.wait_until(
                lambda: [e for e in worker_events()
                         if e.get("event") == "request" and e.get("kind") == "RestoreRequest"],
                "the restore's request to the worker")
            self.assertEqual(len(restores), 1, restores)
            self.assertTrue(restores[0]["options_valid"], restores)
            ended = self.wait_until(
                lambda: [line for number, line in self.main_log_ids()
                         if number == "9562" and '<P T="0">RESTORE ' in line],
                "the end of the restore in the main log")
            self.assertEqual(len(ended), 1, ended)

        with self.subTest("deleting the plan removes its schedule"):
            self.succeeds(self.call("deleteJob", "<m:jobId>%s</m:jobId>" % PLAN_ID))
            self.assertEqual(os.listdir(self.path("Data", "Backup Plans")), [])
            self.assertEqual(os.listdir(self.path("Data", "Schedules")), [])
        self.stop_agent()


if __name__ == "__main__":
    OstravelTestCase.bin_dir = ARGS.bin_dir
    unittest.main(module="__main__", verbosity=2)
