"""A new user's first vault, with the agent running: a console posts the
registration with curl, the vault that the slot names redirects the agent to
another one, and the registration ends there. A job downloaded afterwards
keeps the vault's fallback addresses. Three test vaults on 127.0.0.1,
127.0.0.2 and 127.0.0.3, each trusted through one CA file."""

import json
import os
import socket
import subprocess
import sys
import time
import xml.etree.ElementTree as ET

from console_setup import TestVault
from ostravel_process import OstravelTestCase, free_port, main
from test_restore_browsing import envelope, pelmar_configuration, text_of

PEERS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "peers")
sys.path.insert(0, PEERS)
import vault_ciphers  # noqa: E402
ACCOUNT = {"account": "acct", "user": "operator", "password": "pa55-word!"}
AGENT_KEY = "SOFTWARE\\Orvanta\\Tessaline\\Agent"
# The key of this run's enciphered task-data values (agent setting "TaskDataKey").
TASK_DATA_KEY = "e2e-task-data-key"
# Upper bound only: each wait ends as soon as its state is reached.
WAIT = 120
JOB = ("BuildVersion = 8.60.8791\r\nWyvCVersion = 860\r\nType = 1\r\n"
       "Backup {\r\n  Destination = Server0\r\n}\r\n")


def vault_scenario(vault_id, backup_status, registration=None, features=None):
    return {"accounts": [ACCOUNT], "vaultId": vault_id,
            "features": {"AlternatrIvavuList": "1", **(features or {})},
            "listings": {"catalogs": {"*": []}},
            "registration": {"backupStatus": backup_status, **(registration or {})}}


def vault_settings(vault):
    return ("<vorm:vault><a:vaultComputerId/><a:serverName>first</a:serverName>"
            "<a:networkAddresses>%s</a:networkAddresses><a:ports>%d</a:ports>"
            "<a:account>%s</a:account><a:username>%s</a:username>"
            "<a:password>%s</a:password><a:passwordChanged>true</a:passwordChanged>"
            "<a:tcpBufferSize>0</a:tcpBufferSize><a:computerName>e2e-host</a:computerName>"
            "<a:retryDelay>0</a:retryDelay><a:retryPeriod>0</a:retryPeriod>"
            "<a:encryptionEnabled>true</a:encryptionEnabled><a:vaultGuid/></vorm:vault>"
            % (vault.address, vault.port, ACCOUNT["account"], ACCOUNT["user"],
               ACCOUNT["password"]))


class VaultRedirection(OstravelTestCase):
    def setUp(self):
        super().setUp()
        self.console_port = free_port()
        # The machine key and the registry of this run stay in its folder.
        for variable, folder in (("OSTRAVEL_MACHINE_KEY_DIR", "key"),
                                 ("OSTRAVEL_REGISTRY_DIR", "Registry")):
            path = os.path.join(self.folder, folder)
            os.mkdir(path, 0o700)
            self.addCleanup(self.restore_variable, variable, os.environ.get(variable))
            os.environ[variable] = path
        config = os.path.join(self.folder, "Data", "Configuration")
        os.makedirs(config)
        with open(os.path.join(config, "pelmar.cfg"), "w") as f:
            f.write(pelmar_configuration(self.console_port))
        # The agent settings an installed agent has; registration reads its
        # type from them.
        self.install_defaults()

    @staticmethod
    def restore_variable(name, previous):
        if previous is None:
            os.environ.pop(name, None)
        else:
            os.environ[name] = previous

    def start_vault(self, address, scenario):
        vault = TestVault(address, scenario)
        self.addCleanup(vault.close)
        return vault

    def trust(self, vaults):
        """One CA file holding the three certificates, named by the agent
        setting "VaultTlsCaFile"."""
        bundle = os.path.join(self.folder, "vault-cas.pem")
        with open(bundle, "w") as out:
            for vault in vaults:
                with open(vault.certificate) as f:
                    out.write(f.read())
        document = {AGENT_KEY: {
            "VaultTlsCaFile": {"type": "REG_SZ", "value": bundle + "\0"},
            "TaskDataKey": {"type": "REG_SZ", "value": TASK_DATA_KEY + "\0"}}}
        with open(os.path.join(os.environ["OSTRAVEL_REGISTRY_DIR"], "HKEY_LOCAL_MACHINE.json"),
                  "w") as f:
            json.dump(document, f)

    def write_slot(self, vault, computer_id, vault_id):
        """Slot 0 of "Global.wyvc" naming the vault, as the older agent keeps
        it: the password enciphered with the task-data key."""
        block = vault_ciphers.encrypt_stored_secret(3, ACCOUNT["password"], TASK_DATA_KEY, 32, 0x41)
        values = [("Name", "first"), ("Net_Address", vault.address),
                  ("Service_Number", str(vault.port)), ("Account", ACCOUNT["account"]),
                  ("Username", ACCOUNT["user"]), ("Password", block.hex().upper()),
                  ("Computername", "e2e-host"), ("VAULT_ID", vault_id),
                  ("COMPUTER_ID", computer_id), ("Encrypted", "True")]
        with open(os.path.join(self.folder, "Data", "Configuration", "Global.wyvc"), "wb") as f:
            f.write(("WyvCVersion = 860\r\nServer0 {\r\n%s}\r\n" % "".join(
                "  %s = %s\r\n" % pair for pair in values)).encode())

    def post(self, operation, body):
        request = os.path.join(self.folder, operation + ".xml")
        with open(request, "w") as f:
            f.write(envelope(operation, body))
        out = subprocess.run(
            ["curl", "-s", "-k", "--max-time", str(WAIT),
             "-H", "Content-Type: text/xml; charset=utf-8",
             "-H", 'SOAPAction: "urn:pelmar-management/%s"' % operation,
             "--data-binary", "@" + request, "https://127.0.0.1:%d/" % self.console_port],
            stdout=subprocess.PIPE, check=True).stdout
        return ET.fromstring(out)

    def start_agent(self):
        process, _ = self.start_until_ready("-cmdline")
        self.addCleanup(process.communicate)
        self.addCleanup(process.kill)
        # The listener starts with the older agent; the ceiling only ends a
        # run whose listener never comes.
        deadline = time.monotonic() + WAIT
        while True:
            self.assertIsNone(process.poll(), "the agent ended")
            try:
                with socket.create_connection(("127.0.0.1", self.console_port), timeout=5):
                    return process
            except OSError:
                if time.monotonic() > deadline:
                    self.fail("no listener on port %d" % self.console_port)
                time.sleep(0.2)

    def agent_file(self, name):
        """The path of the one file of that name in the agent's folders."""
        found = [os.path.join(folder, name) for folder, _, files in os.walk(self.folder)
                 if name in files]
        self.assertEqual(len(found), 1, "%s: %s" % (name, found))
        with open(found[0], "rb") as f:
            return f.read()

    def service_log(self):
        path = os.path.join(self.folder, "Data", "Logs", "Service-Ostravel.XLOG")
        if not os.path.exists(path):
            return ""
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()[-6000:]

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
