"""A scheduled Hyper-V backup and a restore, end to end, as a new user would
set them up: the service's own composition (only its vault connection is the
scripted double of OstravelScriptedVault), the WMI stand-in's host "hv1",
the fake worker "hv1" over TCP with TLS, and a local mail server."""

import base64
import datetime
import glob
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import time
import unittest
import uuid

from cryptography.hazmat.primitives.ciphers.aead import AESGCM

from ostravel_process import OstravelTestCase, parse_arguments

ARGS = parse_arguments()
PEERS = os.path.join(ARGS.source_dir, "tests", "peers")
sys.path.insert(0, PEERS)
import fake_worker  # noqa: E402

VAULT_PASSWORD = "vault-pass-Q7x2LmZ9"
PLAN_PASSWORD = "plan-secret-Rk48Wvn3"
COMPUTER_ID = "7D3B1F4E-2C5A-4E6B-9F8D-0A1B2C3D4E5F"
PLAN_ID = "5E8A9C2D-1B3F-4A6E-8D7C-9B0A1F2E3D4C"
MACHINES = {
    "6F1A2B3C-0D4E-4F50-8A61-72B83C94D0E1": "web01",
    "A0B1C2D3-E4F5-4607-8819-2A3B4C5D6E7F": "db01",
    "C3D4E5F6-A7B8-4C9D-8E0F-1A2B3C4D5E6F": "dyn01",
}
SNAPSHOT = "vss-snapshot-blob-of-hv1"
# Upper bounds only: every wait ends as soon as its state is reached.
RUN_TIMEOUT = 240


def job_name(machine):
    """The vault job name of a machine: "HV_" and its id in base 32."""
    return "HV_" + base64.b32encode(uuid.UUID(machine).bytes).decode().rstrip("=")


def xlog_ids(text):
    return [(m.group(1), line) for line in text.split("\n") for m in [re.match(r'<M ID="(\d+)"', line)] if m]


class ScheduledBackupAndRestore(OstravelTestCase):
    def setUp(self):
        super().setUp()
        driver = os.path.join(self.bin_dir, "OstravelScriptedVault")
        self.require_built(driver)
        # The driver runs under the service's own name, so it reads
        # "Ostravel.cfg" like the service does.
        shutil.copy2(driver, self.executable)
        languages = os.path.join(self.bin_dir, "Languages")
        if os.path.isdir(languages):
            shutil.copytree(languages, os.path.join(self.folder, "Languages"))
        wmi = os.path.join(self.folder, "WMI")
        os.makedirs(wmi)
        shutil.copytree(os.path.join(ARGS.source_dir, "tests", "fixtures", "wmi", "hv1"), os.path.join(wmi, "hv1"))
        self.key_folder = os.path.join(self.folder, "key")
        os.mkdir(self.key_folder, 0o700)
        self.key = bytes(range(32))
        fd = os.open(os.path.join(self.key_folder, "machine.key"), os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
        os.write(fd, self.key)
        os.close(fd)
        self.processes = []
        self.service = None

    def tearDown(self):
        self.end_processes(self.processes)
        super().tearDown()

    # --- the run folder ---------------------------------------------------

    def protect(self, text):
        """A secret as the service keeps it in a file: protected with the
        machine key (version 1, nonce, ciphertext, tag), then base-64."""
        nonce = os.urandom(12)
        sealed = AESGCM(self.key).encrypt(nonce, text.encode(), b"\x01")
        return base64.b64encode(b"\x01" + nonce + sealed).decode()

    def write_json(self, relative, value):
        path = os.path.join(self.folder, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            json.dump(value, f, indent=2)

    def start_mail_server(self):
        pki = os.path.join(self.folder, "mail-pki")
        os.mkdir(pki)
        self.mail_ca = os.path.join(pki, "server.pem")
        key = os.path.join(pki, "server.key")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                        "-nodes", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                        "-days", "1", "-keyout", key, "-out", self.mail_ca], check=True, capture_output=True)
        self.mail_log = os.path.join(self.folder, "mail-server.jsonl")
        with open(self.mail_log, "w") as out:
            server = subprocess.Popen(
                ["/usr/bin/python3", os.path.join(PEERS, "smtp_server.py"), "--starttls", pki,
                 "--cert", self.mail_ca, "--key", key],
                stdin=subprocess.PIPE, stdout=out)
        self.processes.append(server)
        self.wait_until(lambda: self.mail_lines(), "the mail server never listened", timeout=60)
        first = self.mail_lines()[0]
        self.assertTrue(first.startswith("PORT "), first)
        return int(first.split()[1])

    def mail_lines(self):
        with open(self.mail_log) as f:
            return [line for line in f.read().split("\n")[:-1]]

    def write_configuration(self, mail_port):
        self.write_json("Data/Configuration/Ostravel.cfg", {
            "Network": {"Port": self.broker_port()},
            "Advanced": {"EnableTraceLog": True, "TraceLevel": "debug"},
            "ProtectedHosts": {
                "hv1": {"Address": "hv1", "UserName": "hv1\\admin", "Password$": self.protect("fixture-password")},
            },
            "VaultProfiles": {"Profiles": [{
                "Server0.Name": "Lab vault",
                "Server0.Net_Address": "vault.lab.test",
                "Server0.Service_Number": "2546",
                "Server0.Account": "lab",
                "Server0.Username": "backup-user",
                "Server0.Password$": self.protect(VAULT_PASSWORD),
                "Server0.VAULT_ID": "VAULT-1",
                "Server0.COMPUTER_ID": COMPUTER_ID,
                "Server0.Computername": "coordinator",
            }]},
            "RetentionPolicies": {"LastRetentionId": 1, "Policies": [
                {"PolicyID": "policy-7", "VaultPolicyID": 1, "Name": "Seven days", "ArchiveDays": 0,
                 "OnlineCopies": 7, "OnlineDays": 7},
            ]},
            "Notification": {
                "MailOnSuccess": True, "MailOnFailure": True, "MailOnError": True,
                "FromAddress": "ostravel@lab.test", "Recipients": ["operator@lab.test"],
                "MailServerAddress": "127.0.0.1", "MailServerPort": mail_port,
                "MailServerCAFile": self.mail_ca,
            },
        })

    def write_plan(self):
        self.write_json("Data/Backup Plans/%s.backup.cfg" % PLAN_ID, {
            "BackupPlanName": "Hyper-V nightly",
            "TASK_COMPUTER_ID": COMPUTER_ID,
            "HyperV.HostOrClusterAddress": "hv1",
            "HyperV.BackupAssignments": ",".join(MACHINES),
            "Backup.Retention": "policy-7",
            "Enc_Password$": self.protect(PLAN_PASSWORD),
        })

    def write_schedule(self, schedule_id, task, minute):
        self.write_json("Data/Schedules/%s.schedule.cfg" % schedule_id, {
            "Enabled": True,
            "Entries": [{"ScheduleEntry": "%d/%d/*/*/*" % (minute.minute, minute.hour)}],
            "Group": "",
            "Priority": 0,
            "Task": task,
        })

    def write_due_schedule(self, schedule_id, task, minutes_back):
        """A schedule of the minute `minutes_back` minutes ago, and the saved
        schedule time before it: the run is due as the service starts."""
        due = datetime.datetime.now(datetime.timezone.utc) - datetime.timedelta(minutes=minutes_back)
        saved = due - datetime.timedelta(minutes=2)
        self.write_schedule(schedule_id, task, due)
        status = os.path.join(self.folder, "Data", "Configuration", "Coordinator.status.cfg")
        record = {}
        if os.path.exists(status):
            with open(status) as f:
                record = json.load(f)
        record["ScheduleTime"] = saved.strftime("%d-%b-%Y %H:%M:%S.00 +0000").upper()
        self.write_json("Data/Configuration/Coordinator.status.cfg", record)

    def write_vault_script(self):
        with open(os.path.join(self.folder, "ScriptedVault.txt"), "w") as f:
            f.write("vault-id VAULT-1\n")
            for machine in MACHINES:
                f.write("job %s %s JOB-%s\n" % (COMPUTER_ID, job_name(machine), machine[:8]))

    # --- the peers ----------------------------------------------------------

    def start_worker(self, port, name="backup"):
        work = os.path.join(self.folder, "worker-" + name)
        self.capture = os.path.join(work, "capture")
        os.makedirs(self.capture)
        scenario = os.path.join(work, "scenario.json")
        with open(scenario, "w") as f:
            json.dump({"start": [{"kind": "auto"}], "heartbeat_ms": 500, "accessibility": True,
                       "vss": {"snapshot": SNAPSHOT}}, f)
        self.protocol = os.path.join(work, "protocol")
        self.journal = open(os.path.join(work, "journal.jsonl"), "w+")
        self.addCleanup(self.journal.close)
        worker = subprocess.Popen(
            ["/usr/bin/python3", os.path.join(PEERS, "fake_worker.py"),
             "--endpoint", "tcp://127.0.0.1:%d" % port, "--identity", "hv1", "--scenario", scenario,
             "--protoc", shutil.which("protoc") or "/usr/bin/protoc",
             "--proto-dir", os.path.join(ARGS.source_dir, "src", "messaging", "proto"),
             "--work", self.protocol, "--capture", self.capture],
            stdin=subprocess.PIPE, stdout=self.journal, text=True)
        self.processes.append(worker)
        self.worker = worker
        self.wait_until(lambda: any(line.get("event") == "ready" for line in self.journal_lines()),
                        "the fake worker never connected")
        return worker

    def stop_worker(self):
        self.worker.stdin.write('{"cmd": "quit"}\n')
        self.worker.stdin.flush()
        self.worker.communicate(timeout=60)

    def journal_lines(self):
        self.journal.flush()
        with open(self.journal.name) as f:
            return [json.loads(line) for line in f if line.strip()]

    def requests(self, kind):
        return [line for line in self.journal_lines()
                if line.get("event") in ("request", "notification") and line.get("kind") == kind]

    def task_of(self, request):
        """The task options of a captured BackupRequest or RestoreRequest."""
        if self.protocol not in sys.path:
            sys.path.insert(0, self.protocol)
        import worker_manage_pb2
        base = worker_manage_pb2.MessageBase()
        with open(request["capture"], "rb") as f:
            base.ParseFromString(f.read())
        for field, value in base.ListFields():
            if field.is_extension:
                options = value.backup_options if request["kind"] == "BackupRequest" else value.restore_options
                return json.loads(options)
        self.fail("no request in %s" % request["capture"])

    def wait_until(self, condition, what, timeout=RUN_TIMEOUT):
        deadline = time.monotonic() + timeout
        while not condition():
            if self.service is not None and self.service.poll() is not None:
                self.fail("%s; the service ended with %s" % (what, self.service.returncode))
            self.assertLess(time.monotonic(), deadline, what)
            time.sleep(0.2)

    def summary(self, name):
        paths = glob.glob(os.path.join(self.folder, "Data", "Logs", "**", "*%s*.XLOG" % name), recursive=True)
        if len(paths) != 1:
            return None
        with open(paths[0], errors="replace") as f:
            return f.read()

    def first_heartbeats(self):
        """How often the trace says the broker client monitor heard "hv1"
        for the first time: the worker is online."""
        path = os.path.join(self.folder, "Data", "Logs", "Service-Ostravel.log")
        if not os.path.exists(path):
            return 0
        with open(path, "rb") as f:
            return f.read().count(b"First heartbeat received from Client: hv1")

    def ended(self, kind):
        """Whether the service logged the end of a BACKUP or RESTORE
        operation (9562), whatever its state."""
        with open(os.path.join(self.folder, "Data", "Logs", "Service-Ostravel.XLOG"), errors="replace") as f:
            return any(i == "9562" and ('<P T="0">%s ' % kind) in line for i, line in xlog_ids(f.read()))

    def run_service(self):
        self.service = None
        process, port = self.start_until_ready(
            "-cmdline", env={"OSTRAVEL_MACHINE_KEY_DIR": self.key_folder, "TZ": "UTC"}, timeout=60)
        self.service = process
        self.processes.append(process)
        return process, port

    def stop_service(self):
        self.service.send_signal(signal.SIGINT)
        self.service.communicate(timeout=60)
        self.service = None

    def start_until_ready(self, *arguments, env=None, timeout=20):
        return super().start_until_ready(*arguments, env=env, timeout=timeout)

    # --- the test -------------------------------------------------------------

    def test_scheduled_backup_then_restore_of_one_machine(self):
        self.service = None
        mail_port = self.start_mail_server()
        self.write_configuration(mail_port)
        self.write_plan()
        self.write_vault_script()
        self.write_due_schedule("nightly", {"__type": "BackupTask", "BACKUP_PLAN_ID": PLAN_ID}, minutes_back=3)
        _, port = self.run_service()
        self.start_worker(port)

        # No intervention from here on: the schedule runs the backup.
        self.wait_until(lambda: self.ended("BACKUP"), "the backup never ended")
        ids = xlog_ids(self.summary("Backup-Summary"))
        self.assertTrue(any(i == "10159" and "<P T=\"0\">COMPLETE<" in line for i, line in ids), self.summary("Backup-Summary"))
        self.wait_until(lambda: len(self.requests("ReleaseSnapshotRequest")) >= 1, "the snapshot was never released")

        backups = self.requests("BackupRequest")
        self.assertEqual(len(backups), 2, backups)
        first, second = (self.task_of(b) for b in backups)
        self.assertTrue(fake_worker.truthy(first.get("Backup.VSSOnly")), first)
        self.assertFalse(fake_worker.truthy(second.get("Backup.VSSOnly")), second)
        assigned = [str(e.get("VirtualMachineId")) for e in fake_worker.as_list(second.get("HypervBackupAssignments"))]
        self.assertEqual(sorted(a.upper() for a in assigned), sorted(MACHINES))
        self.assertEqual(fake_worker.decoded_snapshot(second.get("Backup.SerializedVSSSnapshot")), SNAPSHOT.encode())
        self.assertEqual(len(self.requests("ReleaseSnapshotRequest")), 1)

        statuses = glob.glob(os.path.join(self.folder, "Data", "Hyper-V", "*.status.cfg"))
        self.assertEqual(len(statuses), len(MACHINES), statuses)
        for path in statuses:
            with open(path) as f:
                status = json.load(f)
            self.assertEqual(status.get("State"), "Completed", path)
            self.assertGreater(int(status.get("Size", "0")), 0, path)

        numbers = [i for i, _ in ids]
        self.assertIn("10351", numbers)
        self.assertEqual(numbers.count("9903"), 3)
        self.assertIn("9948", numbers)

        self.wait_until(lambda: self.mail_delivered(), "the job mail never reached the mail server")
        with open(os.path.join(self.folder, "ScriptedVault.journal")) as f:
            self.assertIn("listJobs " + COMPUTER_ID, f.read().split("\n"))

        # The same composition restores one machine: the backup schedule is
        # switched off and a restore schedule is due at the next start.
        self.stop_service()
        self.stop_worker()
        with open(os.path.join(self.folder, "Data", "Schedules", "nightly.schedule.cfg")) as f:
            nightly = json.load(f)
        nightly["Enabled"] = False
        self.write_json("Data/Schedules/nightly.schedule.cfg", nightly)
        machine = next(iter(MACHINES))
        # A restore needs its worker online when it starts, and the worker can
        # connect only once the service listens: this schedule is due at the
        # second whole minute from now, a minute or more after the worker is
        # online (asserted below).
        due = (datetime.datetime.now(datetime.timezone.utc) + datetime.timedelta(minutes=2)).replace(
            second=0, microsecond=0)
        self.write_schedule("restore-web01", {
            "__type": "RestoreTask",
            "HyperV.HostOrClusterAddress": "hv1",
            "HyperV.RestoreAssignments": [{
                "VirtualMachineId": machine, "HostName": "hv1", "ComputerId": COMPUTER_ID,
                "JobName": job_name(machine), "JobId": "JOB-" + machine[:8], "SafesetNumber": 1,
                "VolumeForConfig": "C:\\", "VolumeForSnapshots": "C:\\", "VolumeForPaging": "C:\\",
                "VolumeForDisks": "C:\\", "VirtualMachineName": "web01-restored", "CreateNewId": True,
            }],
        }, due)
        seen = self.first_heartbeats()
        _, port = self.run_service()
        self.start_worker(port, "restore")
        self.wait_until(lambda: self.first_heartbeats() > seen, "the restore's worker was never seen")
        self.assertLess(datetime.datetime.now(datetime.timezone.utc), due, "the worker came online too late")
        self.wait_until(lambda: self.ended("RESTORE"), "the restore never ended")
        restores = self.requests("RestoreRequest")
        self.assertEqual(len(restores), 1, self.summary("Restore-Summary"))
        task = self.task_of(restores[0])
        self.assertEqual([str(e.get("VirtualMachineId")).upper()
                          for e in fake_worker.as_list(task.get("HyperV.RestoreAssignments"))], [machine])
        restored = self.summary("Restore-Summary")
        self.assertTrue(any(i == "10160" and "<P T=\"0\">COMPLETE<" in line for i, line in xlog_ids(restored)), restored)
        self.stop_service()

        self.assert_no_secret_in_logs_traces_or_status()

    def mail_delivered(self):
        mails = [json.loads(line) for line in self.mail_lines()[1:] if line.strip()]
        mails = [m for m in mails if m.get("event") == "mail"]
        if not mails:
            return False
        self.assertEqual(len(mails), 1, mails)
        self.assertEqual(mails[0]["rcpt_tos"], ["operator@lab.test"])
        self.assertTrue(mails[0]["tls"])
        self.assertIn("Hyper-V nightly", mails[0]["data"])
        return True

    def assert_no_secret_in_logs_traces_or_status(self):
        checked = 0
        for root, _, names in os.walk(os.path.join(self.folder, "Data")):
            for name in names:
                if not re.search(r"\.(XLOG|log|cfg)$", name, re.I):
                    continue
                with open(os.path.join(root, name), "rb") as f:
                    content = f.read()
                checked += 1
                for secret in (VAULT_PASSWORD, PLAN_PASSWORD):
                    self.assertNotIn(secret.encode(), content, os.path.join(root, name))
        self.assertGreater(checked, 0)


class SchedulingSwitchedOff(OstravelTestCase):
    def test_no_schedule_runs_and_the_scheduler_never_starts(self):
        folder = os.path.join(self.folder, "Data")
        for name, value in (
                ("Configuration/Ostravel.cfg", {"Scheduler": {"Enabled": False}}),
                ("Schedules/nightly.schedule.cfg", {
                    "Enabled": True, "Entries": [{"ScheduleEntry": "*/*/*/*/*"}], "Group": "", "Priority": 0,
                    "Task": {"__type": "BackupTask", "BACKUP_PLAN_ID": PLAN_ID}})):
            os.makedirs(os.path.dirname(os.path.join(folder, name)), exist_ok=True)
            with open(os.path.join(folder, name), "w") as f:
                json.dump(value, f)
        process, _ = self.start_until_ready("-cmdline")
        process.send_signal(signal.SIGINT)
        process.communicate(timeout=60)
        with open(os.path.join(folder, "Logs", "Service-Ostravel.XLOG"), errors="replace") as f:
            numbers = [i for i, _ in xlog_ids(f.read())]
        # Ready and stopped, without the scheduler's start, stop or any run.
        self.assertIn("9589", numbers)
        self.assertIn("9588", numbers)
        for absent in ("9576", "9577", "9565"):
            self.assertNotIn(absent, numbers)


class ScheduleItsPlanDoesNotList(OstravelTestCase):
    """What a plan save or delete ended half-way by a kill leaves: a schedule
    of the plan that the plan does not list. The start logs it and never
    runs it; the plan's listed schedule of the same time runs."""

    def xlog(self):
        path = os.path.join(self.folder, "Data", "Logs", "Service-Ostravel.XLOG")
        if not os.path.exists(path):
            return []
        with open(path, errors="replace") as f:
            return xlog_ids(f.read())

    def test_the_start_logs_it_and_never_runs_it(self):
        folder = os.path.join(self.folder, "Data")
        every_minute = {"Enabled": True, "Entries": [{"ScheduleEntry": "*/*/*/*/*"}], "Group": PLAN_ID,
                        "Task": {"__type": "BackupTask", "BACKUP_PLAN_ID": PLAN_ID}}
        for name, value in (
                ("Backup Plans/%s.backup.cfg" % PLAN_ID, {"BackupPlanName": "Nightly", "SCHEDULES": ["listed"]}),
                ("Schedules/orphan.schedule.cfg", dict(every_minute, Priority=0)),
                ("Schedules/listed.schedule.cfg", dict(every_minute, Priority=1))):
            os.makedirs(os.path.dirname(os.path.join(folder, name)), exist_ok=True)
            with open(os.path.join(folder, name), "w") as f:
                json.dump(value, f)
        process, _ = self.start_until_ready("-cmdline")
        deadline = time.monotonic() + RUN_TIMEOUT
        # The pass that starts the listed schedule's task is the one the
        # orphan would have taken part in.
        while not any(i == "9965" for i, _ in self.xlog()):
            self.assertIsNone(process.poll(), "the service ended")
            self.assertLess(time.monotonic(), deadline, "the listed schedule never started")
            time.sleep(0.2)
        process.send_signal(signal.SIGINT)
        process.communicate(timeout=60)
        entries = self.xlog()
        not_listed = [line for i, line in entries if i == "9578"]
        self.assertEqual(len(not_listed), 1, entries)
        self.assertIn("orphan", not_listed[0])
        self.assertIn(PLAN_ID, not_listed[0])
        numbers = [i for i, _ in entries]
        self.assertNotIn("9966", numbers)

if __name__ == "__main__":
    OstravelTestCase.bin_dir = ARGS.bin_dir
    unittest.main(module="__main__", verbosity=2)
