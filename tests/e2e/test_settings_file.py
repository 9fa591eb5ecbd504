"""A settings file ("Ostravel.cfg") that cannot be used (a folder, no read
permission, a value of the wrong type, a syntax error): at start, for
"/cmdline" options and while the agent runs. Each says which file, what is
wrong and what the agent does, and the file is left as the user wrote it."""

import os
import shutil
import signal
import socket
import time

from ostravel_process import NotifySocket, OstravelTestCase, main

EX_CONFIG = 78
BANNER = "Running Ostravel from the commandline.\n"
STOPS = "The agent stops and leaves the file as it is"

# content, the reader's position
BROKEN = (
    (b'{"Network": {"Port": 15444},, broken\n', "line 1 column 29"),
    (b'{\n  "Network": {\n    "Port": 15444\n  }\n  "Advanced": {}\n}\n', "line 5 column 12"),
    (b"", "line 1 column 0"),
)

# name, the file's content (None: a folder in its place), its mode, what
# follows the file's name in the error
UNUSABLE = (
    ("a folder", None, None, "cannot be read: Is a directory"),
    ("no read permission", b'{"Network": {"Port": 1}}', 0, "cannot be read: Permission denied"),
    ("a section of the wrong type", b'{"Network": "x"}', None,
     "is not valid: the section 'Network' is a string where an object is expected."),
    ("a key of the wrong type", b'{"Network": {"Port": "15444"}}', None,
     "is not valid: the key 'Port' in the section 'Network' is a string where a whole number "
     "is expected."),
    ("a key of the wrong type in a later section", b'{"Advanced": {"EnableTraceLog": 1}, "Network": {"Port": 1}}',
     None,
     "is not valid: the key 'EnableTraceLog' in the section 'Advanced' is a whole number where "
     "true or false is expected."),
    ("a syntax error", BROKEN[0][0], None,
     "is not valid: Failed to parse JSON data; error on %s." % BROKEN[0][1]),
)

# The same for the connection document the agent reads at start.
UNUSABLE_CONNECTION_DOCUMENT = (
    ("a folder", None, None, "cannot be read: Is a directory."),
    ("no read permission", b"<PelmarConfiguration/>", 0, "cannot be read: Permission denied."),
    ("not XML", b"<PelmarConfiguration><agentId>x", None,
     "is not valid: it is not a well-formed XML connection document."),
)

class SettingsFile(OstravelTestCase):
    def named(self, position):
        return "The settings file '%s' is not valid: Failed to parse JSON data; error on %s." % (
            self.settings_path(), position)

    def test_a_start_on_a_broken_file_says_which_file_and_stops(self):
        for content, position in BROKEN:
            with self.subTest(content=content):
                self.write_settings(content)
                code, out, err = self.run_to_end("-cmdline")
                self.assertEqual(code, 255)  # the host's -1
                self.assertEqual(out, BANNER)
                self.assertIn(self.named(position), err)
                self.assertIn(STOPS, err)
                log = self.service_log()
                self.assertIn(self.named(position), log)
                self.assertIn(STOPS, log)
                # The coordinator never ran, and the file is as it was.
                self.assertNotIn('ID="9589"', log)
                self.assertEqual(self.settings(), content)

    def test_a_service_on_a_broken_file_exits_with_the_settings_status(self):
        # The unit does not restart on this status: the next start would
        # read the same file.
        content, position = BROKEN[0]
        self.write_settings(content)
        notify = NotifySocket(self.folder)
        self.addCleanup(notify.close)
        code, out, err = self.run_to_end(env={"NOTIFY_SOCKET": notify.path})
        self.assertEqual(code, EX_CONFIG)
        self.assertEqual(out, "")
        self.assertIn(self.named(position), err)
        self.assertIn(STOPS, err)
        self.assertEqual(self.settings(), content)

    def test_options_on_a_broken_file(self):
        content, position = BROKEN[0]
        # arguments, exit status, what standard output ends with, what
        # standard error holds
        cases = (
            (("/cmdline", "/check_config"), 251, "\nConfiguration file is not valid\n", ""),
            # The handler's -2 stands: no operation ran.
            (("/cmdline", "/set_port", "6123"), 254, "", STOPS),
        )
        for arguments, status, out_end, err_part in cases:
            with self.subTest(arguments=arguments):
                self.write_settings(content)
                code, out, err = self.run_to_end(*arguments)
                self.assertEqual(code, status)
                self.assertTrue(out.startswith(BANNER) and out.endswith(out_end), out)
                self.assertIn(self.named(position), out + err)
                self.assertIn(err_part, err)
                self.assertEqual(self.settings(), content)

    def test_an_unusable_edit_while_running_keeps_the_settings_in_use(self):
        process, port = self.start_until_ready("-cmdline")
        self.addCleanup(self.end_processes, [process])
        # One edit after the other, each said once it is read.
        edits = ((BROKEN[0][0], self.named(BROKEN[0][1])),) + tuple(
            (content, "The settings file '%s' %s" % (self.settings_path(), problem))
            for name, content, mode, problem in UNUSABLE
            if name in ("a section of the wrong type", "a key of the wrong type"))
        for content, said in edits:
            with self.subTest(content=content):
                self.write_settings(content)
                expected = said + " The settings in use are kept until the file is corrected."
                deadline = time.monotonic() + 60
                while expected not in self.service_log():
                    self.assertLess(time.monotonic(), deadline, self.service_log())
                    self.assertIsNone(process.poll())
                    time.sleep(0.05)
        # Every entry about the edits names the file.
        for line in self.service_log().splitlines():
            if "Failed to parse" in line or "wrong type" in line or "is expected" in line:
                self.assertIn(self.settings_path(), line)
        # The agent goes on: its broker still answers, and a stop is an
        # ordinary one.
        socket.create_connection(("127.0.0.1", port), timeout=10).close()
        self.assertIsNone(process.poll())
        process.send_signal(signal.SIGINT)
        out, err = process.communicate(timeout=30)
        self.assertEqual(process.returncode, 255)
        self.assertEqual(err.decode(), "")
        self.assertEqual(self.settings(), edits[-1][0])

    def test_a_broker_port_in_use_is_said_on_the_terminal(self):
        # The message catalogue as an installation has it, for the text.
        shutil.copytree(os.path.join(self.bin_dir, "Languages"),
                        os.path.join(self.folder, "Languages"))
        with socket.socket() as busy:
            busy.bind(("0.0.0.0", 0))
            busy.listen()
            port = busy.getsockname()[1]
            self.write_settings(b'{"Network": {"Port": %d}}' % port)
            code, out, err = self.run_to_end("-cmdline")
        said = "The message broker cannot listen on port %d" % port
        self.assertIn("Ostravel: " + said, err)
        self.assertIn('ID="9055"', self.service_log())
        self.assertNotIn('ID="9589"', self.service_log())
        self.assertNotEqual(code, 0)

    def test_a_port_out_of_range_is_said_with_the_port_used(self):
        # The broker then takes 5444, which another run may hold: the warning
        # comes before the broker starts either way.
        self.write_settings(b'{"Network": {"Port": 99999}}')
        process = self.start("-cmdline")
        self.addCleanup(self.end_processes, [process])
        said = ('The setting "Port" of the section "Network" in "Ostravel.cfg" is 99999, which '
                'is not a port (1 to 65535); the message broker uses port 5444.')
        deadline = time.monotonic() + 60
        while said not in self.service_log() and process.poll() is None:
            self.assertLess(time.monotonic(), deadline, self.service_log())
            time.sleep(0.05)
        if process.poll() is None:
            process.send_signal(signal.SIGINT)
        out, err = process.communicate(timeout=30)
        self.assertIn(said, self.service_log())
        self.assertIn("Ostravel: " + said, err.decode())

if __name__ == "__main__":
    main()
