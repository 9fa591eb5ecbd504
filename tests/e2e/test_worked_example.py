"""The README's guide, run as written: the agent installed with
`cmake --install` into a folder of its own and started from there; a console
(curl over TLS) turns the direct console on, queries the scheduler, registers
the agent with the test vault (its CA named by "VaultTlsCaFile"), registers
the WMI sample's Hyper-V host, saves a backup plan to that vault, starts it
with the fake worker as the host's worker and reads the job's status and
summary. The vault is the Python vault peer, reached through the agent's real
vault connection."""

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

from ostravel_process import NotifySocket, OstravelTestCase, free_port, parse_arguments
from test_coordinator_console_road import JOB, envelope, first, local, result_of, text_of
from test_vault_redirection import TestVault

ARGS = parse_arguments()
PEERS = os.path.join(ARGS.source_dir, "tests", "peers")
MANAGEMENT = "urn:pelmar-management"
AGENT_KEY = "SOFTWARE\\Orvanta\\Tessaline\\Agent"
ACCOUNT = {"account": "lab", "user": "backup-user", "password": "vault-pass-Q7x2LmZ9"}
HOST = {"id": "hv1", "address": "hv1", "user": "hv1\\admin", "password": "fixture-password"}
# The WMI sample's machines on hv1.
MACHINES = ["6F1A2B3C-0D4E-4F50-8A61-72B83C94D0E1", "A0B1C2D3-E4F5-4607-8819-2A3B4C5D6E7F",
            "C3D4E5F6-A7B8-4C9D-8E0F-1A2B3C4D5E6F"]
PLAN_ID = "plan-guide"
RETENTION_ID = "seven-days"
PLAN_PASSWORD = "plan-secret-Rk48Wvn3"
RETENTION = ("<ad:retentions><ad:id>%s</ad:id><ad:name>Seven days</ad:name>"
             "<ad:onlineDays>7</ad:onlineDays><ad:onlineCopies>7</ad:onlineCopies>"
             "<ad:archiveDays>0</ad:archiveDays></ad:retentions>" % RETENTION_ID)
# Upper bound only: every wait ends as soon as its state is reached.
WAIT = 180


def vault_settings(port):
    return ("<m:vault><ad:vaultComputerId/><ad:serverName>Lab vault</ad:serverName>"
            "<ad:networkAddresses>127.0.0.1</ad:networkAddresses><ad:ports>%d</ad:ports>"
            "<ad:account>%s</ad:account><ad:username>%s</ad:username>"
            "<ad:password>%s</ad:password><ad:passwordChanged>true</ad:passwordChanged>"
            "<ad:tcpBufferSize>0</ad:tcpBufferSize><ad:computerName>coordinator</ad:computerName>"
            "<ad:retryDelay>0</ad:retryDelay><ad:retryPeriod>0</ad:retryPeriod>"
            "<ad:encryptionEnabled>true</ad:encryptionEnabled><ad:vaultGuid/></m:vault>"
            % (port, ACCOUNT["account"], ACCOUNT["user"], ACCOUNT["password"]))


HOST_REGISTRATION = (
    "<m:registrationData><ad:id>%(id)s</ad:id><ad:name>%(address)s</ad:name><ad:credentials>"
    "<ad:method>PASSWORD</ad:method><ad:username>%(user)s</ad:username>"
    "<ad:password>%(password)s</ad:password><ad:passwordChanged>true</ad:passwordChanged>"
    "</ad:credentials></m:registrationData>" % HOST)


def backup_plan(vault_computer_id):
    """The console road's Hyper-V plan, saved to the registered vault with
    the sample host's machines."""
    job = JOB.replace("<ad:nativeJob>false</ad:nativeJob>",
                      "<ad:nativeJob>false</ad:nativeJob><ad:vaultComputerId>%s</ad:vaultComputerId>"
                      % vault_computer_id)
    sources = "".join("<ad:include><ad:startLocation>%s</ad:startLocation>"
                      "<ad:returnType>ALL</ad:returnType><ad:recursive>true</ad:recursive>"
                      "</ad:include>" % machine for machine in MACHINES)
    job = re.sub(r"<ad:include>.*?</ad:include>", lambda _: sources, job, count=1)
    job = job.replace("plan-e2e", PLAN_ID).replace(
        "<ad:retentionId></ad:retentionId>", "<ad:retentionId>%s</ad:retentionId>" % RETENTION_ID
    ).replace("<ad:encryption><ad:method>NONE</ad:method><ad:passwordChanged>false</ad:passwordChanged>",
              "<ad:encryption><ad:method>AES256</ad:method><ad:password>%s</ad:password>"
              "<ad:passwordChanged>true</ad:passwordChanged>" % PLAN_PASSWORD)
    return ("<m:environmentId>%s</m:environmentId><m:backupPlanId>%s</m:backupPlanId>"
            "<m:planConfiguration>%s</m:planConfiguration>" % (HOST["id"], PLAN_ID, job))


START_BACKUP = ("<m:jobId>%s</m:jobId><m:operation>BACKUP</m:operation>"
                "<m:parameters><m:backup></m:backup></m:parameters>" % PLAN_ID)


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
        notify = NotifySocket(tempfile.mkdtemp(prefix="ostravel-notify-"))
        self.addCleanup(shutil.rmtree, os.path.dirname(notify.path), ignore_errors=True)
        self.addCleanup(notify.close)
        process = self.start("-cmdline", env={"NOTIFY_SOCKET": notify.path,
                                              "OSTRAVEL_MACHINE_KEY_DIR": self.key_folder})
        self.processes.append(process)
        self.service = process
        try:
            return notify.wait_until_ready(WAIT)
        except BaseException:
            process.kill()
            raise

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

    def call(self, operation, body=""):
        """One console call with curl over the direct console's TLS, its
        certificate trusted."""
        answer = subprocess.run(
            ["curl", "-sS", "--max-time", str(WAIT), "--cacert", self.path("console.pem"),
             "-H", "Content-Type: text/xml; charset=utf-8",
             "-H", 'SOAPAction: "%s/%s"' % (MANAGEMENT, operation), "--data-binary", "@-",
             "https://127.0.0.1:%d/" % self.console_port],
            input=envelope(operation, body).encode(), stdout=subprocess.PIPE,
            stderr=subprocess.PIPE)
        self.assertEqual(answer.returncode, 0, answer.stderr.decode())
        self.last_answer = answer.stdout.decode(errors="replace")
        return ET.fromstring(answer.stdout)

    def console_listens(self):
        try:
            with socket.create_connection(("127.0.0.1", self.console_port), timeout=5):
                return True
        except OSError:
            return False

    def succeeds(self, operation, body=""):
        root = self.call(operation, body)
        self.assertEqual(result_of(root)[0], 0, ET.tostring(root, encoding="unicode"))
        return root

    def start_worker(self, broker_port):
        work = self.path("worker")
        os.makedirs(work)
        scenario = os.path.join(work, "scenario.json")
        with open(scenario, "w") as f:
            json.dump({"start": [{"kind": "auto"}], "heartbeat_ms": 500, "accessibility": True,
                       "vss": {"snapshot": "vss-snapshot-of-hv1"}}, f)
        journal = open(os.path.join(work, "journal.jsonl"), "w+")
        self.addCleanup(journal.close)
        worker = subprocess.Popen(
            ["/usr/bin/python3", os.path.join(PEERS, "fake_worker.py"),
             "--endpoint", "tcp://127.0.0.1:%d" % broker_port, "--identity", HOST["id"],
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
        vault = TestVault("127.0.0.1", {"accounts": [ACCOUNT], "vaultId": "VAULT-GUIDE",
                           "listings": {"catalogs": {"*": []}},
                           "registration": {"computerId": "C-GUIDE-1"}})
        self.addCleanup(vault.close)

        # A first start writes the agent's own files; the direct console is off.
        self.start_agent()
        self.stop_agent()
        self.turn_on_the_direct_console()
        self.name_the_vault_ca(vault.certificate)
        broker_port = self.start_agent()
        self.wait_until(lambda: os.path.exists(self.path("server.pem")), "the console's identity")
        # The console trusts the agent's certificate, taken out of its identity.
        subprocess.run(["openssl", "x509", "-in", self.path("server.pem"), "-out",
                        self.path("console.pem")], check=True)

        with self.subTest("what a fresh installation answers"):
            state = self.succeeds("QuerySchedulerState")
            self.assertEqual(text_of(state, "state"), "ACTIVE")
            for operation in ("getSystemInfo", "getSupportedJobTypes", "loadAgentConfiguration"):
                self.succeeds(operation)

        with self.subTest("register the agent with the vault"):
            root = self.succeeds("creatrIvavu", vault_settings(vault.port))
            computer_id = text_of(root, "vaultComputerId")
            self.assertEqual(computer_id, "C-GUIDE-1")
            self.assertTrue(vault.calls(42001))

        with self.subTest("register the Hyper-V host"):
            root = self.succeeds("registerEnvironment", HOST_REGISTRATION)
            self.assertEqual(text_of(first(root, "environment"), "id"), HOST["id"])

        with self.subTest("a retention policy for the plan"):
            loaded = first(self.succeeds("loadCoordinatorConfiguration"), "coordinatorConfig")
            inner = "".join(ET.tostring(child, encoding="unicode") for child in loaded)
            self.succeeds("saveCoordinatorConfiguration",
                          "<m:coordinatorConfig>%s%s</m:coordinatorConfig>" % (RETENTION, inner))

        with self.subTest("save the backup plan to that vault"):
            self.succeeds("saveBackupPlan", backup_plan(computer_id))

        worker_events = self.start_worker(broker_port)
        with self.subTest("start it and see its status and summary"):
            root = self.succeeds("startJob", START_BACKUP)
            self.assertGreater(int(text_of(root, "processId")), 0, ET.tostring(root))

            def finished():
                root = self.call("loadJobStatus",
                                 "<m:jobId>%s</m:jobId><m:status>BACKUP</m:status>" % PLAN_ID)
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
            self.assertEqual(len(vault.calls(42006)), len(MACHINES))

            logs = self.succeeds("loadLogFileList",
                                 "<m:logType>SUMMARY</m:logType><m:jobId>%s</m:jobId>" % PLAN_ID)
            names = [text_of(e, "name") for e in logs.iter() if local(e) == "entries"]
            self.assertEqual(len(names), 1, names)
            page = self.succeeds("getFilteredLogPage", (
                "<m:jobId>%s</m:jobId><m:logName>%s</m:logName><m:browseInfo>"
                "<ad:loadType>LAST</ad:loadType><ad:pageSize>50</ad:pageSize><ad:page>0</ad:page>"
                "<ad:type>ALL</ad:type></m:browseInfo>") % (PLAN_ID, names[0]))
            lines = ET.tostring(page, encoding="unicode")
            self.assertIn("COMPLETE", lines)

        with self.subTest("a second plan on the guide's schedule is refused"):
            registered = len(vault.calls(42006))
            schedules = sorted(os.listdir(self.path("Data", "Schedules")))
            root = self.call("saveBackupPlan", backup_plan(computer_id).replace(
                "<m:backupPlanId>%s<" % PLAN_ID, "<m:backupPlanId>plan-other<"))
            self.assertEqual(result_of(root), (-6, [
                "identifier: the schedule schedule-e2e belongs to the backup plan " + PLAN_ID]))
            self.assertEqual(sorted(os.listdir(self.path("Data", "Backup Plans"))),
                             [PLAN_ID + ".backup.cfg"])
            self.assertEqual(sorted(os.listdir(self.path("Data", "Schedules"))), schedules)
            self.assertEqual(len(vault.calls(42006)), registered)

        with self.subTest("after a restart the finished job has no status"):
            # The coordinator keeps a finished job's status in memory only.
            self.stop_agent()
            self.start_agent()
            self.wait_until(self.console_listens, "the direct console's listener")
            root = self.call("loadJobStatus",
                             "<m:jobId>%s</m:jobId><m:status>BACKUP</m:status>" % PLAN_ID)
            self.assertEqual(result_of(root), (604, [PLAN_ID, "BACKUP"]))
            self.assertIsNotNone(first(root, "jobStatus"), ET.tostring(root))

        with self.subTest("deleting the plan removes its schedule"):
            self.succeeds("deleteJob", "<m:jobId>%s</m:jobId>" % PLAN_ID)
            self.assertEqual(os.listdir(self.path("Data", "Backup Plans")), [])
            self.assertEqual(os.listdir(self.path("Data", "Schedules")), [])
        self.stop_agent()


def load_tests(loader, tests, pattern):
    # Only this file's test: the imported test modules bring theirs along.
    return unittest.TestSuite(
        WorkedExample(name) for name in loader.getTestCaseNames(WorkedExample))


if __name__ == "__main__":
    OstravelTestCase.bin_dir = ARGS.bin_dir
    unittest.main(module="__main__", verbosity=2)
