"""A new user's first vault, with the agent running: a console posts the
registration with curl, the vault that the slot names redirects the agent to
another one, and the registration ends there. A job downloaded afterwards
keeps the vault's fallback addresses. Three test vaults on 127.0.0.1,
127.0.0.2 and 127.0.0.3, each trusted through one CA file."""

import xml.etree.ElementTree as ET

from console_setup import text_of
from ostravel_process import main
from vault_setup import VaultAgentCase, vault_scenario, vault_settings

JOB = ("BuildVersion = 8.60.8791\r\nWyvCVersion = 860\r\nType = 1\r\n"
       "Backup {\r\n  Destination = Server0\r\n}\r\n")


class VaultRedirection(VaultAgentCase):
    def test_registration_ends_on_the_vault_the_redirection_makes_the_target(self):
        # The second vault does not take the task; the third one does and
        # names its own fallback addresses. The first one, named by the
        # slot, takes none and lists both as its alternates.
        second = self.start_vault("127.0.0.2", vault_scenario("V2", 0, {"computerId": "C-TWO"}))
        fallback = ["127.0.0.1", "127.0.0.2:%d" % second.port]
        third = self.start_vault("127.0.0.3", vault_scenario(
            "V3", 1,
            {"computerId": "C-THREE", "fallbackAddresses": fallback,
             "tasks": [{"taskIdString": "T0000001", "vaultIdString": "V3",
                        "computerIdString": "C-OLD", "taskName": "Daily"}],
             "configFiles": {"Daily.wyvc": JOB}},
            {"SupportFallbackIpList": "1"}))
        first = self.start_vault("127.0.0.1", vault_scenario(
            "V1", 0, {"computerId": "C-ONE",
                      "alternateVaults": [["127.0.0.2", second.port], ["127.0.0.3", third.port]]}))
        self.trust([first, second, third])
        self.start_agent()

        answer = self.post("creatrIvavu", vault_settings(first))
        self.assertEqual(text_of(answer, "status"), "0",
                         ET.tostring(answer).decode() + self.service_log())
        self.assertEqual(text_of(answer, "vaultComputerId"), "C-THREE")
        registered = third.calls(42001)
        self.assertEqual(len(registered), 1, third.calls())
        self.assertEqual(registered[0]["arguments"]["vaultId"], "V3")
        self.assertEqual(registered[0]["arguments"]["computer"]["hostNameAlias"], "e2e-host")
        for other in (first, second):
            self.assertEqual(other.calls(42001), [], other.address)
        # Every vault was reached over TLS with the password that was given.
        for vault in (first, second, third):
            self.assertTrue(vault.logins(), vault.address)
            self.assertEqual({e["tls"] for e in vault.events("session")}, {True}, vault.address)
            self.assertTrue(all(login["passwordMatches"] for login in vault.logins()),
                            (vault.address, vault.logins()))
        # The preferred vault's alternates, in set order, CR LF each.
        self.assertEqual(self.agent_file("V1.ALT"), (
            "127.0.0.2,%d\r\n127.0.0.3,%d\r\n" % (second.port, third.port)).encode())

        # A job of another computer, downloaded through the older agent's
        # slot for that registration, which names the first vault: its
        # resynchronisation connects for the task, and so stores the fallback
        # addresses of the vault that answered.
        self.write_slot(first, "C-THREE", "V3")
        download = self.post(
            "downloadJobForComputer",
            "<vorm:vaultComputerId>C-THREE</vorm:vaultComputerId><vorm:computer>"
            "<a:customerLocationId>0</a:customerLocationId><a:computerId>C-OLD</a:computerId>"
            "<a:ipAddress/><a:hostName>oldhost</a:hostName><a:domain/><a:os/><a:osVersion/>"
            "</vorm:computer><vorm:jobId>Daily</vorm:jobId>")
        self.assertEqual(text_of(download, "status"), "0",
                         ET.tostring(download).decode() + self.service_log())
        self.assertEqual(self.agent_file("FallbackAddresses.config"),
                         ("127.0.0.3|%s\r\n" % ",".join(fallback)).encode())
        self.assertTrue(all(login["passwordMatches"] for login in third.logins()),
                        third.logins())
        self.assertIn(b"Destination", self.agent_file("Daily~oldhost~C-OLD.wyvc"))
        for other in (first, second):
            self.assertEqual(other.calls(420012), [], other.address)


if __name__ == "__main__":
    main()
