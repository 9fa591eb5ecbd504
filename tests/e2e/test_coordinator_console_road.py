"""The console road of the coordinator, tried as a new user would: the real
executable registered with the ZAD test peer, which then acts as the console
on that connection. It reads the system information, loads and saves the
coordinator configuration with its signature, saves a backup plan with a
schedule, pauses and resumes the scheduler, lists the logs and pages one.
The read-only requests sent with curl to the agent's local direct console
give the same answers."""

import json
import os
import re
import socket
import time
import xml.etree.ElementTree as ET

from console_setup import MANAGEMENT, envelope, first, local, post_plain, result_of, text_of
from console_tunnel import WAIT, ConsoleTunnelCase
from ostravel_process import free_port, main

# A Hyper-V plan of one machine with one weekly schedule, without a vault.
JOB = (
    "<ad:name>Nightly</ad:name><ad:description>e2e</ad:description>"
    "<ad:type>HYPERV</ad:type><ad:jobId>plan-e2e</ad:jobId><ad:nativeJob>false</ad:nativeJob>"
    "<ad:allCommonFilters>false</ad:allCommonFilters>"
    "<ad:sources><ad:dataSource>HYPERV</ad:dataSource>"
    "<ad:include><ad:startLocation>vm-e2e-1</ad:startLocation>"
    "<ad:returnType>ALL</ad:returnType><ad:recursive>true</ad:recursive></ad:include></ad:sources>"
    "<ad:processing><ad:compressionLevel>NORMAL</ad:compressionLevel>"
    "<ad:nameEncoding>UTF8</ad:nameEncoding><ad:destination></ad:destination>"
    "<ad:retentionId></ad:retentionId><ad:deltaBlockSize>0</ad:deltaBlockSize>"
    "<ad:deferAfter>0</ad:deferAfter><ad:deltaProcessing>true</ad:deltaProcessing>"
    "<ad:quickFileScan>false</ad:quickFileScan><ad:backupOpenFiles>false</ad:backupOpenFiles>"
    "<ad:createLocalCatalog>false</ad:createLocalCatalog>"
    "<ad:disablePrescan>false</ad:disablePrescan></ad:processing>"
    "<ad:encryption><ad:method>NONE</ad:method><ad:passwordChanged>false</ad:passwordChanged>"
    "</ad:encryption>"
    "<ad:log><ad:createLog>true</ad:createLog><ad:level>SUMMARY</ad:level>"
    "<ad:format>XML</ad:format><ad:purgeExpiredOnly>false</ad:purgeExpiredOnly>"
    "<ad:maxLogCopies>5</ad:maxLogCopies></ad:log>"
    "<ad:scheduleLoaded>true</ad:scheduleLoaded>"
    "<ad:schedule><ad:operation>BACKUP</ad:operation><ad:identifier>schedule-e2e</ad:identifier>"
    "<ad:legacy>false</ad:legacy><ad:cycle><ad:type>WEEKLY</ad:type><ad:hour>22</ad:hour>"
    "<ad:minute>30</ad:minute><ad:daysOfWeek>0111110</ad:daysOfWeek>"
    "<ad:lastDayOfMonth>false</ad:lastDayOfMonth></ad:cycle>"
    "<ad:options><ad:deferAfter>0</ad:deferAfter><ad:deltaProcessing>true</ad:deltaProcessing>"
    "<ad:quickFileScan>false</ad:quickFileScan><ad:retention></ad:retention>"
    "<ad:compressionLevel>NORMAL</ad:compressionLevel>"
    "<ad:deleteDataSourceLogs>false</ad:deleteDataSourceLogs></ad:options>"
    "<ad:enabled>true</ad:enabled></ad:schedule>"
    "<ad:signature></ad:signature>")

# One schedule entry of the plan: its identifier and its cycle.
SCHEDULE = (
    "<ad:operation>BACKUP</ad:operation><ad:identifier>%s</ad:identifier>"
    "<ad:legacy>false</ad:legacy><ad:cycle>%s</ad:cycle>"
    "<ad:options><ad:deferAfter>0</ad:deferAfter><ad:deltaProcessing>true</ad:deltaProcessing>"
    "<ad:quickFileScan>false</ad:quickFileScan><ad:retention></ad:retention>"
    "<ad:compressionLevel>NORMAL</ad:compressionLevel>"
    "<ad:deleteDataSourceLogs>false</ad:deleteDataSourceLogs></ad:options>"
    "<ad:enabled>true</ad:enabled>")
WEEKLY = ("<ad:type>WEEKLY</ad:type><ad:hour>22</ad:hour><ad:minute>30</ad:minute>"
          "<ad:daysOfWeek>%s</ad:daysOfWeek><ad:lastDayOfMonth>false</ad:lastDayOfMonth>")
MONTHLY = ("<ad:type>MONTHLY</ad:type><ad:hour>22</ad:hour><ad:minute>30</ad:minute>"
           "<ad:daysOfMonth>%s</ad:daysOfMonth><ad:lastDayOfMonth>false</ad:lastDayOfMonth>")
CUSTOM = "<ad:type>CUSTOM</ad:type><ad:custom>%s</ad:custom>"

PLAN = ("<m:environmentId>hv-e2e</m:environmentId><m:backupPlanId>plan-e2e</m:backupPlanId>"
        "<m:planConfiguration>%s</m:planConfiguration>" % JOB)

RECOVERY = (
    "<m:environments><ad:id>hv-e2e</ad:id><ad:name>hv1.lab.test</ad:name><ad:credentials>"
    "<ad:method>PASSWORD</ad:method><ad:username>admin</ad:username>"
    "<ad:password>host-secret</ad:password><ad:passwordChanged>true</ad:passwordChanged>"
    "</ad:credentials></m:environments>"
    "<m:configuration>%s</m:configuration>"
    '<m:privateData objectId="PairList"><ad:xmlObject></ad:xmlObject></m:privateData>'
    "<m:jobs>" + JOB + "</m:jobs>")

PAGE = ("<m:jobId></m:jobId><m:logName>%s</m:logName><m:browseInfo><ad:loadType>LAST</ad:loadType>"
        "<ad:pageSize>20</ad:pageSize><ad:page>0</ad:page><ad:type>ALL</ad:type></m:browseInfo>")


class CoordinatorConsoleRoad(ConsoleTunnelCase):
    def setUp(self):
        super().setUp()
        self.console = os.path.join(self.folder, "console-calls")
        os.makedirs(self.console)
        self.calls = 0
        self.direct_port = free_port()

    def seed_sections(self):
        # A coordinator that has been set up once: a retention policy and a
        # mail recipient.
        path = self.configuration_path()
        with open(path) as f:
            sections = json.load(f)
        sections["RetentionPolicies"] = {"LastRetentionId": 1, "Policies": [
            {"PolicyID": "policy-7", "VaultPolicyID": 1, "Name": "Seven days", "ArchiveDays": 0,
             "OnlineCopies": 7, "OnlineDays": 7}]}
        sections["Notification"] = {
            "MailOnSuccess": False, "MailOnFailure": True, "MailOnError": True,
            "FromAddress": "ostravel@lab.test", "Recipients": ["operator@lab.test"],
            "MailServerAddress": "smtp.lab.test", "MailServerPort": 25}
        with open(path, "w") as f:
            json.dump(sections, f)

    def add_direct_console(self):
        # The local console listener next to the tunnel, plain HTTP on
        # loopback, as a console on the same computer uses it.
        path = os.path.join(self.folder, "Data", "Configuration", "pelmar.cfg")
        with open(path, encoding="utf-8") as f:
            text = f.read()
        text = re.sub(r"<agentdata:useDirectConsole>\w+</agentdata:useDirectConsole>"
                      r"|<agentdata:directConsole>.*?</agentdata:directConsole>", "", text,
                      flags=re.S)
        direct = ("<agentdata:useDirectConsole>true</agentdata:useDirectConsole>"
                  "<agentdata:directConsole><agentdata:port>%d</agentdata:port>"
                  "<agentdata:listenerMode>PLAIN_LOCAL</agentdata:listenerMode>"
                  "</agentdata:directConsole>" % self.direct_port)
        closing = text.rindex("</")
        with open(path, "w", encoding="utf-8") as f:
            f.write(text[:closing] + direct + text[closing:])

    def through_tunnel(self, operation, body=""):
        """One console call through the test peer; its answer parsed."""
        self.calls += 1
        path = os.path.join(self.console, "%d.request" % self.calls)
        with open(path + ".part", "w", encoding="utf-8") as f:
            f.write("%s/%s\n" % (MANAGEMENT, operation))
            f.write(envelope(operation, body))
        os.rename(path + ".part", path)
        answer = os.path.join(self.console, "%d.response" % self.calls)
        self.wait_until(lambda: os.path.exists(answer), "the answer to " + operation)
        with open(answer, "rb") as f:
            return ET.fromstring(f.read())

    def direct(self, operation, body=""):
        return post_plain(self.direct_port, operation, body, WAIT)

    def wait_for_direct_console(self, process):
        deadline = time.monotonic() + WAIT
        while True:
            try:
                with socket.create_connection(("127.0.0.1", self.direct_port), timeout=5):
                    return
            except OSError:
                if time.monotonic() > deadline or process.poll() is not None:
                    self.fail("the direct console does not listen on %d" % self.direct_port)
                time.sleep(0.1)

    def test_a_console_configures_the_coordinator_and_reads_its_logs(self):
        self.start_peer(console={"folder": self.console})
        self.seed_sections()
        self.add_direct_console()
        process = self.start_service()
        self.wait_until(lambda: "Connected to management layer" in self.service_log(),
                        "connected")
        self.wait_for_direct_console(process)
        answers = {}

        with self.subTest("system information"):
            root = self.through_tunnel("getSystemInfo")
            self.assertEqual(result_of(root)[0], 0, ET.tostring(root))
            answers["getSystemInfo"] = result_of(root)

        with self.subTest("configuration round trip with its signature"):
            loaded = self.through_tunnel("loadCoordinatorConfiguration")
            self.assertEqual(result_of(loaded)[0], 0, ET.tostring(loaded))
            config = first(loaded, "coordinatorConfig")
            self.assertIsNotNone(config, ET.tostring(loaded))
            signature = text_of(config, "signature")
            self.assertRegex(signature, r"^[0-9a-f]{40}$")
            # No password travels to the console.
            for password in (e for e in config.iter() if local(e) == "password"):
                self.assertFalse(password.text, ET.tostring(config))
            inner = "".join(ET.tostring(child, encoding="unicode") for child in config)
            saved = self.through_tunnel("saveCoordinatorConfiguration",
                                        "<m:coordinatorConfig>%s</m:coordinatorConfig>" % inner)
            self.assertEqual(result_of(saved)[0], 0, ET.tostring(saved))
            again = self.through_tunnel("loadCoordinatorConfiguration")
            self.assertEqual(text_of(saved, "signature"),
                             text_of(first(again, "coordinatorConfig"), "signature"))

        with self.subTest("a backup plan with a schedule"):
            plans = os.path.join(self.folder, "Data", "Backup Plans")
            # The console's own save registers the plan's machines on its
            # vault; with none registered it is refused and stores nothing.
            root = self.through_tunnel("saveBackupPlan", PLAN)
            status = result_of(root)[0]
            if status != 0:
                self.assertFalse(os.path.isdir(plans) and os.listdir(plans), os.listdir(plans))
            # The recovery stores the plan and its schedule without a vault.
            root = self.through_tunnel("recoverCoordinator", RECOVERY % inner)
            self.assertEqual(result_of(root)[0], 0, ET.tostring(root))
            self.assertTrue(any(name.startswith("plan-e2e") for name in os.listdir(plans)),
                            os.listdir(plans))
            stored = []
            for folder, _, files in os.walk(os.path.join(self.folder, "Data")):
                stored += [name for name in files if name.startswith("schedule-e2e")]
            self.assertTrue(stored, "no schedule file")
            self.wait_until(lambda: "Service recovery complete." in self.service_log(),
                            "the recovery's log line")
            # The host's password is kept, and never goes back to the console.
            loaded = self.through_tunnel("loadCoordinatorConfiguration")
            self.assertNotIn("host-secret", ET.tostring(loaded, encoding="unicode"))

        with self.subTest("a cycle that can never run or selects no day is refused"):
            def stored():
                files = {}
                for name in ("Backup Plans", "Schedules"):
                    folder = os.path.join(self.folder, "Data", name)
                    for entry in sorted(os.listdir(folder)):
                        with open(os.path.join(folder, entry), "rb") as f:
                            files[entry] = f.read()
                return files

            def save_with(cycle):
                entry = SCHEDULE % ("schedule-cycle", cycle)
                root = self.through_tunnel(
                    "saveScheduleConfiguration",
                    "<m:identifier>plan-e2e</m:identifier><m:scheduleEntries>%s</m:scheduleEntries>"
                    "<m:scheduleEntries>%s</m:scheduleEntries><m:signature></m:signature>"
                    % (SCHEDULE % ("schedule-e2e", WEEKLY % "0111110"), entry))
                return result_of(root)[0], ET.tostring(root)

            before = stored()
            for cycle in (CUSTOM % "0/0/30/2/*", CUSTOM % "75/3/*/*/*", WEEKLY % "0000000",
                          WEEKLY % "", MONTHLY % ("0" * 31)):
                self.assertEqual((cycle, save_with(cycle)[0]), (cycle, -750))
                self.assertEqual(stored(), before)
            # 29 February comes round; without a vault profile the save then
            # fails further on, not for its cycle.
            status, answer = save_with(CUSTOM % "0/0/29/2/*")
            self.assertNotEqual(status, -750, answer)

        with self.subTest("pause and resume the scheduler"):
            states = []
            for state in ("PAUSED", "ACTIVE"):
                root = self.through_tunnel("SetSchedulerState", "<m:state>%s</m:state>" % state)
                self.assertEqual(result_of(root)[0], 0, ET.tostring(root))
                queried = self.through_tunnel("QuerySchedulerState")
                self.assertEqual(result_of(queried)[0], 0, ET.tostring(queried))
                states.append(text_of(queried, "state"))
            self.assertEqual(states, ["PAUSED", "ACTIVE"])
            refused = self.through_tunnel("SetSchedulerState", "<m:state>pause</m:state>")
            self.assertNotEqual(result_of(refused)[0], 0, ET.tostring(refused))

        with self.subTest("logs listed and one paged"):
            root = self.through_tunnel("loadLogFileList",
                                       "<m:logType>agent</m:logType><m:jobId></m:jobId>")
            self.assertEqual(result_of(root)[0], 0, ET.tostring(root))
            names = [text_of(entry, "name") for entry in root.iter() if local(entry) == "entries"]
            self.assertIn("Service-Ostravel.XLOG", names)
            answers["loadLogFileList"] = (result_of(root), sorted(names))
            page = self.through_tunnel("getFilteredLogPage", PAGE % "Service-Ostravel.XLOG")
            self.assertEqual(result_of(page)[0], 0, ET.tostring(page))
            self.assertTrue([e for e in page.iter() if local(e) == "lines"], ET.tostring(page))
            outside = self.through_tunnel("getFilteredLogPage", PAGE % "..\\Configuration\\x")
            self.assertEqual(result_of(outside),
                             (-403, ["Data\\Logs\\..\\Configuration\\x"]))
            answers["outside"] = result_of(outside)
            bad = self.through_tunnel("loadLogFileList",
                                      "<m:logType>mail</m:logType><m:jobId></m:jobId>")
            self.assertEqual(result_of(bad)[0], -400)
            answers["badLogType"] = result_of(bad)

        with self.subTest("the local direct console answers the same"):
            self.assertEqual(result_of(self.direct("getSystemInfo")), answers["getSystemInfo"])
            # The recovery changed the hosts since the last load: both roads
            # are asked again.
            tunnel = self.through_tunnel("loadCoordinatorConfiguration")
            loaded = self.direct("loadCoordinatorConfiguration")
            self.assertEqual(result_of(loaded), result_of(tunnel))
            self.assertEqual(text_of(first(loaded, "coordinatorConfig"), "signature"),
                             text_of(first(tunnel, "coordinatorConfig"), "signature"))
            root = self.direct("loadLogFileList", "<m:logType>agent</m:logType><m:jobId></m:jobId>")
            names = sorted(text_of(entry, "name") for entry in root.iter()
                           if local(entry) == "entries")
            self.assertEqual((result_of(root), names), answers["loadLogFileList"])
            self.assertEqual(result_of(self.direct("getFilteredLogPage",
                                                   PAGE % "..\\Configuration\\x")),
                             answers["outside"])
            self.assertEqual(result_of(self.direct(
                "loadLogFileList", "<m:logType>mail</m:logType><m:jobId></m:jobId>")),
                answers["badLogType"])


if __name__ == "__main__":
    main()
