"""Helpers the end-to-end tests share for the agent's vaults: the test
vaults' scenarios and the registration a console posts for them, and the
running agent with its direct console over TLS, its machine key and registry
in its own folder, that trusts the test vaults."""

import json
import os
import socket
import sys
import time

from console_setup import PEERS, TestVault, pelmar_configuration, post_over_tls
from ostravel_process import OstravelTestCase, free_port

sys.path.insert(0, PEERS)
import vault_ciphers  # noqa: E402

ACCOUNT = {"account": "acct", "user": "operator", "password": "pa55-word!"}
AGENT_KEY = "SOFTWARE\\Orvanta\\Tessaline\\Agent"
# The key of this run's enciphered task-data values (agent setting "TaskDataKey").
TASK_DATA_KEY = "e2e-task-data-key"
# Upper bound only: each wait ends as soon as its state is reached.
WAIT = 120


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


class VaultAgentCase(OstravelTestCase):
    """The agent with its direct console over TLS on self.console_port."""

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
        """One CA file holding the vaults' certificates, named by the agent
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
        return post_over_tls(self.folder, self.console_port, operation, body, WAIT)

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
        """The end of the main log, for a failing assertion's message."""
        return super().service_log()[-6000:]
