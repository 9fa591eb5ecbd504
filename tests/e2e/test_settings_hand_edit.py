"""A hand edit of "Ostravel.cfg" that does not parse, with the agent running:
the reload warns and keeps the settings in use, and no writer replaces the
edit while it is being corrected. A console's pause and resume and its vault
save and a host registration answer -1 naming the file, the scheduler stays as it was, and the file
keeps every byte; a vault registration is refused before the vault is
asked. Corrected, the same calls go through, and registering the vault again,
twice, leaves one profile for its computer."""

import json
import os
import shutil
import time

from console_setup import find_all, text_of
from ostravel_process import main
from vault_setup import WAIT, VaultAgentCase, vault_scenario, vault_settings

FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures")
REFUSED = "The settings are not saved until it is corrected."
HOST = ("<vorm:registrationData><a:id>hv1</a:id><a:name>hv1</a:name><a:credentials>"
        "<a:method>PASSWORD</a:method><a:username>hv1\\admin</a:username>"
        "<a:password>fixture-password</a:password><a:passwordChanged>true</a:passwordChanged>"
        "</a:credentials></vorm:registrationData>")


class SettingsHandEdit(VaultAgentCase):
    def wait_until(self, condition, what):
        deadline = time.monotonic() + WAIT
        while not condition():
            self.assertLess(time.monotonic(), deadline, what + "\n" + self.service_log())
            time.sleep(0.05)

    def scheduler(self, state):
        return self.post("SetSchedulerState", "<vorm:state>%s</vorm:state>" % state)

    def test_no_writer_replaces_a_hand_edit_that_does_not_parse(self):
        vault = self.start_vault("127.0.0.1", vault_scenario("V1", 1, {"computerId": "C-ONE"}))
        self.trust([vault])
        shutil.copytree(os.path.join(FIXTURES, "wmi", "hv1"), os.path.join(self.folder, "WMI",
                                                                           "hv1"))
        self.start_agent()
        answer = self.post("creatrIvavu", vault_settings(vault))
        self.assertEqual(text_of(answer, "status"), "0", self.service_log())
        computer = text_of(answer, "vaultComputerId")
        registered = vault_settings(vault).replace(
            "<a:vaultComputerId/>",
            "<a:vaultComputerId>%s</a:vaultComputerId>" % computer)

        # A doubled comma and two new keys, as a user might type them.
        saved = self.settings()
        self.assertTrue(saved.startswith(b"{"), saved[:40])
        edit = b'{"HandEdit": {"Note": "first"},, "Other": {"Note": "second"},' + saved[1:]
        self.write_settings(edit)
        self.wait_until(lambda: "The settings in use are kept until the file is corrected."
                        in self.service_log(), "the reload never warned")
        named = "The settings file '%s' is not valid: Failed to parse" % self.settings_path()

        vault_calls = len(vault.calls())
        register = lambda: self.post("creatrIvavu", vault_settings(vault))  # noqa: E731
        for operation, call in (("pause", lambda: self.scheduler("paused")),
                                ("resume", lambda: self.scheduler("active")),
                                ("vault registration", register),
                                ("vault registration again", register),
                                ("vault save", lambda: self.post("savrIvavu", registered)),
                                ("host registration",
                                 lambda: self.post("registerEnvironment", HOST))):
            with self.subTest(operation=operation):
                answer = call()
                text = " ".join(answer.itertext())
                self.assertEqual(text_of(answer, "status"), "-1", text)
                self.assertIn(named, text)
                self.assertIn(REFUSED, text)
                self.assertEqual(self.settings(), edit)
                if operation.startswith("vault registration"):
                    # Refused before the vault was asked: nothing left there.
                    self.assertEqual(len(vault.calls()), vault_calls)
        state = self.post("QuerySchedulerState", "")
        self.assertEqual(text_of(state, "state").lower(), "active")

        # Corrected, the same calls go through.
        self.write_settings(saved)
        self.assertEqual(text_of(self.scheduler("paused"), "status"), "0")
        self.assertEqual(text_of(self.post("savrIvavu", registered), "status"), "0")
        self.assertEqual(text_of(self.post("registerEnvironment", HOST), "status"), "0")
        self.assertIn(b'"Scheduler"', self.settings())
        self.assertNotIn(b"HandEdit", self.settings())

        # The save sent no vault id; registering again finds the vault's
        # computer stored and keeps one profile for it.
        for _ in range(2):
            answer = self.post("creatrIvavu", vault_settings(vault))
            self.assertEqual(text_of(answer, "status"), "0", self.service_log())
            self.assertEqual(text_of(answer, "vaultComputerId"), computer)
        profiles = json.loads(self.settings())["VaultProfiles"]["Profiles"]
        # One profile is stored as the object itself.
        profiles = [profiles] if isinstance(profiles, dict) else profiles
        self.assertEqual([(p["Server0.COMPUTER_ID"], p["Server0.VAULT_ID"]) for p in profiles],
                         [(computer, "V1")])
        listed = find_all(self.post("loadVaults", ""), "vaultList")
        self.assertEqual([text_of(v, "vaultComputerId") for v in listed], [computer])


if __name__ == "__main__":
    main()
