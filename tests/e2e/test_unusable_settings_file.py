"""Every way "Ostravel.cfg" cannot be used (a folder in its place, no read
permission, a value of the wrong type) in the console, for "/check_config"
and as a service, run as the real executable."""

import ctypes
import os
import stat

from ostravel_process import NotifySocket, OstravelTestCase, main
from test_settings_file import BANNER, EX_CONFIG, STOPS, UNUSABLE

_LIBC = ctypes.CDLL(None, use_errno=True)


def as_a_service_user():
    """Run as root, the agent would read a file of mode 000 all the same: the
    child drops the two capabilities that allow it, which a service user does
    not have."""
    if os.geteuid() != 0:
        return None

    def drop():
        for capability in (1, 2):  # CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH
            if _LIBC.prctl(24, capability, 0, 0, 0) != 0:  # PR_CAPBSET_DROP
                raise OSError(ctypes.get_errno(), "prctl(PR_CAPBSET_DROP)")
    return drop



# Sections read later (at a vault operation, at a job, by the protected copy
# of every section) are checked at start too; the defaults go to the workers
# as they stand, so only their form is. Each file has a port of its own,
# which the start helper then leaves alone.
LATER_SECTIONS = (
    ("an alternate vault's port of the wrong type",
     b'{"Network": {"Port": 1}, '
     b'"AlternatrIvavus": {"V1": [{"IP": "10.0.0.1", "Port": "2546"}]}}', None,
     "is not valid: the key 'Port' in the section 'AlternatrIvavus' is a string where a whole "
     "number is expected."),
    ("backup defaults of the wrong type", b'{"Network": {"Port": 1}, "BackupDefaults": "x"}', None,
     "is not valid: the section 'BackupDefaults' is a string where an object is expected."),
    ("restore defaults of the wrong type", b'{"Network": {"Port": 1}, "RestoreDefaults": [{"A": 1}, {"B": 2}]}', None,
     "is not valid: the section 'RestoreDefaults' is a list where an object is expected."),
    ("a section of another name of the wrong type", b'{"Network": {"Port": 1}, "Custom": 5}', None,
     "is not valid: the section 'Custom' is a whole number where an object is expected."),
)


class UnusableSettingsFile(OstravelTestCase):
    # How the agent names the document of these cases.
    DOCUMENT = "The settings file"

    def settings_path(self):
        return os.path.join(self.folder, "Data", "Configuration", "Ostravel.cfg")

    def make_unusable(self, path, content, mode):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        if os.path.lexists(path):
            (os.rmdir if os.path.isdir(path) else os.remove)(path)
        if content is None:
            os.mkdir(path)
            return
        with open(path, "wb") as f:
            f.write(content)
        if mode is not None:
            os.chmod(path, mode)

    def assert_left_as_it_was(self, path, content, mode):
        if content is None:
            self.assertTrue(os.path.isdir(path))
            self.assertEqual(os.listdir(path), [])
            return
        if mode is not None:
            self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), mode)
            os.chmod(path, 0o600)
        with open(path, "rb") as f:
            self.assertEqual(f.read(), content)

    def connection_path(self):
        return os.path.join(os.path.dirname(self.settings_path()), "pelmar.cfg")

    def registry_path(self):
        return os.path.join(self.folder, "Registry", "HKEY_LOCAL_MACHINE.json")

    def cases(self):
        # A syntax error has tests of its own (test_settings_file.py).
        return [(self.settings_path(),) + case for case in UNUSABLE + LATER_SECTIONS
                if case[0] != "a syntax error"]

    def test_every_unusable_settings_file_is_named_and_stops_the_start(self):
        for path, name, content, mode, problem in self.cases():
            with self.subTest(file=os.path.basename(path), case=name):
                # Each case on its own: no file or log of an earlier one.
                for earlier in (self.settings_path(), self.connection_path(),
                                self.registry_path(), os.path.join(
                                    self.folder, "Data", "Logs", "Service-Ostravel.XLOG")):
                    if os.path.isdir(earlier):
                        os.rmdir(earlier)
                    elif os.path.lexists(earlier):
                        os.remove(earlier)
                self.make_unusable(path, content, mode)
                said = "%s '%s' %s" % (self.DOCUMENT, path, problem)
                service_user = as_a_service_user()

                # In the console: the terminal and the main log say it.
                code, out, err = self.run_to_end("-cmdline", preexec_fn=service_user)
                self.assertEqual(code, 255)  # the host's -1
                self.assertEqual(out, BANNER)
                self.assertIn("Ostravel: " + said, err)
                self.assertIn(STOPS, err)
                log_text = self.service_log()
                self.assertIn(said, log_text)
                self.assertIn(STOPS, log_text)
                self.assertNotIn('ID="9589"', log_text)

                # The check says it in plain text, then that the file is not valid.
                code, out, err = self.run_to_end("/cmdline", "/check_config",
                                                 preexec_fn=service_user)
                self.assertEqual(code, 251)  # the handler's -5
                self.assertTrue(out.startswith(BANNER + said), out)
                self.assertTrue(out.endswith(".\nConfiguration file is not valid\n"), out)
                self.assertNotIn("<", out)

                # A service exits with the settings status, which the unit
                # does not restart on.
                notify = NotifySocket(self.folder)
                try:
                    code, out, err = self.run_to_end(env={"NOTIFY_SOCKET": notify.path},
                                                     preexec_fn=service_user)
                finally:
                    notify.close()
                    os.remove(notify.path)
                self.assertEqual(code, EX_CONFIG, err)
                self.assertEqual(out, "")
                self.assertIn(said, err)
                self.assert_left_as_it_was(path, content, mode)



if __name__ == "__main__":
    main()
