"""The coordinator's settings as a console saves them through the running
agent: a refused save leaves "Ostravel.cfg" byte for byte; a save made with
another machine key (the key folder lost or moved) keeps every stored
password as it was stored, and back on the right key they all work; with a
vault registered the agent still starts under another key, a vault call
says which key folder cannot decipher its password and a console sets it
anew; a save while the file does not parse is refused; the guide's
retention step run twice keeps one policy; a stored day set a start cannot
read stops nothing."""

import json
import os
import re
import shutil
import signal
import subprocess
import tempfile
import xml.etree.ElementTree as ET

from console_setup import (MANAGEMENT, TestVault, first, local, result_of, text_of,
                           write_direct_console)
from ostravel_process import OstravelTestCase, free_port, main

EXAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples")
FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures")
DAYS = re.compile(r"(<agentdata:daysOfWeek>)[^<]*(</agentdata:daysOfWeek>)")
AGENT_KEY = "SOFTWARE\\Orvanta\\Tessaline\\Agent"


def example(name):
    return os.path.join(EXAMPLES, name)


class CoordinatorSettingsSave(OstravelTestCase):
    def setUp(self):
        super().setUp()
        self.port = free_port()
        write_direct_console(self.folder, self.port, "PLAIN_LOCAL")
        self.keys = tempfile.mkdtemp(prefix="ostravel-keys-")
        self.addCleanup(shutil.rmtree, self.keys, ignore_errors=True)
        self.process = None

    def tearDown(self):
        if self.process is not None and self.process.poll() is None:
            self.stop()
        super().tearDown()

    def key_folder(self, name):
        return os.path.join(self.keys, name)

    def run_agent(self, key="first"):
        """Starts the agent with the machine key of that folder and waits for
        its direct console."""
        self.process, _ = self.start_until_ready(
            "-cmdline", env={"OSTRAVEL_MACHINE_KEY_DIR": self.key_folder(key)})
        self.wait_for_listener()

    def stop(self):
        self.process.send_signal(signal.SIGINT)
        self.process.communicate(timeout=60)

    def post_text(self, operation, text):
        """Posts a whole envelope as a console does; the answer's root, and
        its text in self.last_answer."""
        answer = subprocess.run(
            ["curl", "-s", "-S", "--max-time", "60", "-H", "Content-Type: text/xml; charset=utf-8",
             "-H", 'SOAPAction: "%s/%s"' % (MANAGEMENT, operation), "--data-binary", "@-",
             "http://127.0.0.1:%d/" % self.port],
            input=text.encode(), stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=True)
        self.last_answer = answer.stdout.decode()
        return ET.fromstring(answer.stdout)

    def post(self, name):
        """Posts the request file of examples/ as examples/call does."""
        with open(example(name), encoding="utf-8") as f:
            text = f.read()
        return self.post_text(re.search(r"<vorm:(\w+)", text).group(1), text)

    def guide_save_request(self):
        """The guide's step 7: load, then the save request with the policy."""
        loaded = self.post("load-coordinator-configuration.xml")
        self.assertEqual(result_of(loaded)[0], 0, self.last_answer)
        path = os.path.join(self.keys, "loaded.xml")
        with open(path, "w") as f:
            f.write(self.last_answer)
        made = subprocess.run([example("with-retention"), path, example("retention-policy.xml")],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.assertEqual(made.returncode, 0, made.stderr)
        return made.stdout

    def save(self, request):
        return result_of(self.post_text("saveCoordinatorConfiguration", request))

    def answer_text(self):
        """Every text of the last answer, the error object's included."""
        return " ".join(ET.fromstring(self.last_answer).itertext())

    def stored_host_password(self):
        return json.loads(self.settings())["ProtectedHosts"]["hv1"]["Password$"]

    def test_a_save_under_another_key_keeps_every_stored_password(self):
        shutil.copytree(os.path.join(FIXTURES, "wmi", "hv1"), os.path.join(self.folder, "WMI",
                                                                           "hv1"))
        self.run_agent("first")
        self.assertEqual(result_of(self.post("register-host.xml"))[0], 0, self.last_answer)
        self.assertEqual(result_of(self.post("list-machines.xml"))[0], 0, self.last_answer)
        self.stop()
        stored = self.stored_host_password()

        # The key folder lost: a new key is made in the other folder.
        self.run_agent("other")
        for attempt in (1, 2):  # the guide's step run twice
            with self.subTest(attempt=attempt):
                status, params = self.save(self.guide_save_request())
                self.assertEqual(status, 0, params)
                self.assertEqual(self.stored_host_password(), stored)
                self.assertNotIn(b'"Password": null', self.settings())
        status, _ = result_of(self.post("list-machines.xml"))
        self.assertNotEqual(status, 0)
        self.assertIn("another machine key", self.answer_text())
        self.stop()
        warnings = [line for line in self.service_log().splitlines()
                    if "Failed to decrypt property" in line]
        self.assertEqual(len(warnings), 1, warnings)
        self.assertIn(self.settings_path(), warnings[0])
        self.assertIn("for the machine key in '%s'" % self.key_folder("other"),
                      self.service_log())

        # Back on the right key: the passwords work, one policy of that id.
        self.run_agent("first")
        self.assertEqual(result_of(self.post("list-machines.xml"))[0], 0, self.last_answer)
        loaded = self.post("load-coordinator-configuration.xml")
        self.assertEqual(result_of(loaded)[0], 0, self.last_answer)
        ids = [text_of(e, "id") for e in loaded.iter() if local(e) == "retentions"]
        self.assertEqual(ids, ["seven-days"])
        self.stop()
        self.assertEqual(len([line for line in self.service_log().splitlines()
                              if "Failed to decrypt property" in line]), 1)

    def stored_vault_password(self):
        profiles = json.loads(self.settings())["VaultProfiles"]["Profiles"]
        # One profile is stored as the object itself.
        return (profiles if isinstance(profiles, dict) else profiles[0])["Server0.Password$"]

    def start_guide_vault(self):
        """The guide's test vault, trusted through "VaultTlsCaFile"."""
        with open(example("vault-scenario.json")) as f:
            vault = TestVault("127.0.0.1", json.load(f))
        self.addCleanup(vault.close)
        os.makedirs(os.path.join(self.folder, "Registry"), mode=0o700, exist_ok=True)
        with open(os.path.join(self.folder, "Registry", "HKEY_LOCAL_MACHINE.json"), "w") as f:
            json.dump({AGENT_KEY: {"VaultTlsCaFile": {"type": "REG_SZ",
                                                      "value": vault.certificate}}}, f)
        return vault

    def vault_request(self, operation, vault, computer_id="", password=None):
        """The guide's vault settings (examples/register-vault.xml) for the
        test vault, as `operation`; without a password, the stored one is
        meant."""
        with open(example("register-vault.xml"), encoding="utf-8") as f:
            text = f.read().replace("creatrIvavu", operation)
        replaced = [("<agentdata:ports>2546<", "<agentdata:ports>%d<" % vault.port),
                    ("<agentdata:vaultComputerId/>",
                     "<agentdata:vaultComputerId>%s</agentdata:vaultComputerId>" % computer_id)]
        if password is not None:
            replaced.append(("vault-pass-Q7x2LmZ9", password))
        else:
            replaced += [("vault-pass-Q7x2LmZ9", ""),
                         ("<agentdata:passwordChanged>true<", "<agentdata:passwordChanged>false<")]
        for old, new in replaced:
            self.assertIn(old, text)
            text = text.replace(old, new)
        return result_of(self.post_text(operation, text))

    def stored_mail_password(self):
        return json.loads(self.settings())["Notification"]["Credentials"]["Password$"]

    @staticmethod
    def with_mail_log_in(request):
        """The save request with a log-in to a mail server on 127.0.0.1."""
        root = ET.fromstring(request)
        notification = first(root, "notification")
        first(notification, "mailServerAddress").text = "127.0.0.1"
        credentials = first(notification, "credentials")
        for name, value in (("username", "mailer"), ("password", "mail-secret"),
                            ("passwordChanged", "true")):
            first(credentials, name).text = value
        return '<?xml version="1.0" encoding="UTF-8"?>\n' + ET.tostring(root, encoding="unicode")

    def mail_server_test(self):
        """MailServerTest of the stored server and user, password unchanged."""
        return result_of(self.post_text("MailServerTest", (
            '<?xml version="1.0" encoding="UTF-8"?><SOAP-ENV:Envelope xmlns:SOAP-ENV='
            '"http://schemas.xmlsoap.org/soap/envelope/" xmlns:vorm="%s" xmlns:ad='
            '"urn:agent-management-data-structures"><SOAP-ENV:Body><vorm:MailServerTest>'
            "<vorm:server><ad:mailOnSuccess>false</ad:mailOnSuccess>"
            "<ad:mailOnFailure>true</ad:mailOnFailure><ad:fromAddress>agent@example.test"
            "</ad:fromAddress><ad:recipients>ops@example.test</ad:recipients>"
            "<ad:mailServerAddress>127.0.0.1</ad:mailServerAddress><ad:credentials>"
            "<ad:method>password</ad:method><ad:consumer>smtp</ad:consumer>"
            "<ad:username>mailer</ad:username><ad:password></ad:password>"
            "<ad:passwordChanged>false</ad:passwordChanged></ad:credentials></vorm:server>"
            "</vorm:MailServerTest></SOAP-ENV:Body></SOAP-ENV:Envelope>" % MANAGEMENT)))

    def new_log_lines(self, since, text):
        return [line for line in self.service_log()[since:].splitlines() if text in line]

    def test_a_vault_stored_under_another_key(self):
        vault = self.start_guide_vault()
        # An installed agent's files: the vault registration reads them.
        self.install_defaults()
        shutil.copytree(os.path.join(FIXTURES, "wmi", "hv1"), os.path.join(self.folder, "WMI",
                                                                           "hv1"))
        # The guide's steps 5-7: a host, a vault, a policy.
        self.run_agent("first")
        self.assertEqual(result_of(self.post("register-host.xml"))[0], 0, self.last_answer)
        status, _ = self.vault_request("creatrIvavu", vault, password="vault-pass-Q7x2LmZ9")
        self.assertEqual(status, 0, self.last_answer)
        computer_id = text_of(ET.fromstring(self.last_answer), "vaultComputerId")
        self.assertEqual(self.save(self.with_mail_log_in(self.guide_save_request()))[0], 0,
                         self.last_answer)
        self.stop()
        stored = (self.stored_vault_password(), self.stored_host_password(),
                  self.stored_mail_password())
        stored_vault, stored_host, _ = stored

        # The key folder lost: the check and the start agree, and each run
        # warns once.
        other = {"OSTRAVEL_MACHINE_KEY_DIR": self.key_folder("other")}
        since = len(self.service_log())
        status, out, _ = self.run_to_end("/cmdline", "/check_config", env=other)
        self.assertEqual(status, 0, out)
        self.assertTrue(out.endswith("\nConfiguration file is valid\n"), out)
        self.assertEqual(len(self.new_log_lines(since, "Failed to decrypt property")), 1)
        since = len(self.service_log())
        self.run_agent("other")
        for attempt in (1, 2):
            with self.subTest(attempt=attempt):
                self.assertEqual(self.save(self.guide_save_request())[0], 0, self.last_answer)
                self.assertEqual((self.stored_vault_password(), self.stored_host_password(),
                                  self.stored_mail_password()), stored)
        logins = len(vault.logins())
        status, _ = self.vault_request("savrIvavu", vault, computer_id)
        self.assertNotEqual(status, 0, self.last_answer)
        self.assertIn("The password of the vault profile 'Lab vault' (%s) was stored under "
                      "another machine key" % computer_id, self.answer_text())
        self.assertIn("'%s'" % self.key_folder("other"), self.answer_text())
        self.assertEqual(len(vault.logins()), logins)
        self.assertEqual(self.stored_vault_password(), stored_vault)
        # The mail test says so too, rather than trying the server without a
        # log-in.
        status, _ = self.mail_server_test()
        self.assertNotEqual(status, 0, self.last_answer)
        self.assertIn("The password of the mail server log-in 'mailer' was stored under another "
                      "machine key", self.answer_text())
        self.assertIn("'%s'" % self.key_folder("other"), self.answer_text())
        self.stop()
        warnings = self.new_log_lines(since, "Failed to decrypt property")
        self.assertEqual(len(warnings), 1, warnings)
        self.assertIn(self.settings_path(), warnings[0])

        # Back on the first key the stored password still logs in.
        self.run_agent("first")
        status, _ = self.vault_request("savrIvavu", vault, computer_id)
        self.assertEqual(status, 0, self.last_answer)
        self.assertTrue(vault.logins()[-1]["passwordMatches"], vault.logins()[-1])
        self.stop()
        # Written anew under this key (a fresh nonce).
        stored_vault, stored_host = self.stored_vault_password(), self.stored_host_password()

        # A console sets it anew under the other key; from then on the
        # stored one serves there, and the host's stays as stored.
        self.run_agent("other")
        for password in ("vault-pass-Q7x2LmZ9", None):
            with self.subTest(password=password):
                status, _ = self.vault_request("savrIvavu", vault, computer_id, password)
                self.assertEqual(status, 0, self.last_answer)
                self.assertTrue(vault.logins()[-1]["passwordMatches"], vault.logins()[-1])
        self.assertNotEqual(self.stored_vault_password(), stored_vault)
        self.assertEqual(self.stored_host_password(), stored_host)
        self.stop()

    def test_a_plan_stored_under_another_key(self):
        vault = self.start_guide_vault()
        self.install_defaults()
        shutil.copytree(os.path.join(FIXTURES, "wmi", "hv1"), os.path.join(self.folder, "WMI",
                                                                           "hv1"))
        # The guide's steps 5-8: a vault, a host, a policy, the plan.
        self.run_agent("first")
        status, _ = self.vault_request("creatrIvavu", vault, password="vault-pass-Q7x2LmZ9")
        self.assertEqual(status, 0, self.last_answer)
        self.assertEqual(result_of(self.post("register-host.xml"))[0], 0, self.last_answer)
        self.assertEqual(self.save(self.guide_save_request())[0], 0, self.last_answer)
        self.assertEqual(result_of(self.post("backup-plan.xml"))[0], 0, self.last_answer)
        self.stop()
        plan_file = os.path.join(self.folder, "Data", "Backup Plans", "plan-guide.backup.cfg")
        with open(plan_file, "rb") as f:
            stored = f.read()

        # The key folder moved away: the backup says which plan, which key
        # folder and what to do, however often it is tried.
        since = len(self.service_log())
        self.run_agent("other")
        for attempt in (1, 2):
            with self.subTest(attempt=attempt):
                status, _ = result_of(self.post("start-backup.xml"))
                self.assertEqual(status, -1, self.last_answer)
                text = self.answer_text()
                self.assertIn("The password of the backup plan 'Nightly' (plan-guide) was stored "
                              "under another machine key", text)
                self.assertIn("'%s'" % self.key_folder("other"), text)
                self.assertIn("save the plan again with its password", text)
        self.stop()
        with open(plan_file, "rb") as f:
            self.assertEqual(f.read(), stored)
        # One warning per file in the run, each naming its file.
        warnings = self.new_log_lines(since, "Failed to decrypt property")
        named = sorted(path for path in (self.settings_path(), plan_file)
                       for line in warnings if "'%s'" % path in line)
        self.assertEqual(named, sorted([self.settings_path(), plan_file]), warnings)
        self.assertEqual(len(warnings), 2, warnings)

    def test_refused_saves_change_no_byte(self):
        # A host that answers, so a registration is refused only for its id.
        shutil.copytree(os.path.join(FIXTURES, "wmi", "hv1"), os.path.join(self.folder, "WMI",
                                                                           "hv1"))
        self.run_agent()
        request = self.guide_save_request()
        self.assertEqual(self.save(request)[0], 0)
        before = self.settings()
        self.assertRegex(request, DAYS)
        for days in ("01x0000", "011111"):
            with self.subTest(days=days):
                status, params = self.save(DAYS.sub(r"\g<1>%s\g<2>" % days, request))
                self.assertEqual(status, -6)
                self.assertEqual(params, ["daysOfWeek"])
                self.assertEqual(self.settings(), before)

        # A host registered under the hosts section's interval key would make
        # the section, and the next start, unreadable.
        with open(example("register-host.xml"), encoding="utf-8") as f:
            register = f.read().replace("<agentdata:id>hv1</agentdata:id>",
                                        "<agentdata:id>VcenterInventoryUploadIntervalInSeconds"
                                        "</agentdata:id>")
        status, params = result_of(self.post_text("registerEnvironment", register))
        self.assertEqual((status, params), (-6, ["id"]), self.last_answer)
        self.assertEqual(self.settings(), before)

        # A hand edit that does not parse: the save is refused, naming the
        # file, and the edit stays as the user wrote it.
        broken = before.replace(b'"RetentionPolicies"', b'"RetentionPolicies",,', 1)
        with open(self.settings_path(), "wb") as f:
            f.write(broken)
        status, _ = self.save(request)
        self.assertNotEqual(status, 0)
        self.assertIn("The settings file '%s' is not valid: Failed to parse JSON data"
                      % self.settings_path(), self.answer_text())
        self.assertIn("not saved until it is corrected", self.answer_text())
        self.assertEqual(self.settings(), broken)
        # Corrected, the same save goes through.
        with open(self.settings_path(), "wb") as f:
            f.write(before)
        self.assertEqual(self.save(request)[0], 0)

    def test_a_stored_day_set_a_start_cannot_read(self):
        folder = os.path.join(self.folder, "Data", "Configuration")
        os.makedirs(folder, exist_ok=True)
        with open(self.settings_path(), "w") as f:
            json.dump({"BandwidthThrottling": {"Enabled": True, "DaysOfWeek": "01x0000",
                                               "MaxBandwidthInKilobitsPerSecond": 512}}, f)
        schedules = os.path.join(self.folder, "Data", "Schedules")
        os.makedirs(schedules)
        with open(os.path.join(schedules, "nightly.schedule.cfg"), "w") as f:
            json.dump({"Enabled": True, "Entries": [{"ScheduleEntry": "0/2/*/*/*"}], "Group": "",
                       "Priority": 0, "Task": {"__type": "BackupTask",
                                               "BACKUP_PLAN_ID": "plan-1"}}, f)
        self.run_agent()
        for state in ("paused", "active", "paused", "active"):
            with self.subTest(state=state):
                root = self.post_text("SetSchedulerState", (
                    '<?xml version="1.0" encoding="UTF-8"?><SOAP-ENV:Envelope xmlns:SOAP-ENV='
                    '"http://schemas.xmlsoap.org/soap/envelope/" xmlns:vorm="%s"><SOAP-ENV:Body>'
                    "<vorm:SetSchedulerState><vorm:state>%s</vorm:state></vorm:SetSchedulerState>"
                    "</SOAP-ENV:Body></SOAP-ENV:Envelope>" % (MANAGEMENT, state)))
                self.assertEqual(result_of(root)[0], 0, self.last_answer)
        state = first(self.post("query-scheduler-state.xml"), "state")
        self.assertEqual(state.text.lower(), "active")
        self.stop()
        warnings = [line for line in self.service_log().splitlines() if "'01x0000'" in line]
        self.assertEqual(len(warnings), 1, self.service_log())
        self.assertIn(self.settings_path(), warnings[0])
        self.assertIn("read as no day", warnings[0])


if __name__ == "__main__":
    main()
