"""A settings file ("Ostravel.cfg") that does not parse: at start, for
"/cmdline" options and while the agent runs. Each says which file, where,
and what the agent does, and the file is left as the user wrote it."""

import os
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


class SettingsFile(OstravelTestCase):
    def settings_path(self):
        return os.path.join(self.folder, "Data", "Configuration", "Ostravel.cfg")

    def write_settings(self, content):
        os.makedirs(os.path.dirname(self.settings_path()), exist_ok=True)
        with open(self.settings_path(), "wb") as f:
            f.write(content)

    def settings(self):
        with open(self.settings_path(), "rb") as f:
            return f.read()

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

    def test_a_broken_edit_while_running_keeps_the_settings_in_use(self):
        process, port = self.start_until_ready("-cmdline")
        self.addCleanup(self.end_processes, [process])
        content, position = BROKEN[0]
        self.write_settings(content)
        expected = self.named(position) + " The settings in use are kept until the file is corrected."
        deadline = time.monotonic() + 60
        while expected not in self.service_log():
            self.assertLess(time.monotonic(), deadline, self.service_log())
            self.assertIsNone(process.poll())
            time.sleep(0.05)
        # Every entry about the edit names the file.
        for line in self.service_log().splitlines():
            if "Failed to parse" in line:
                self.assertIn(self.settings_path(), line)
        # The agent goes on: its broker still answers, and a stop is an
        # ordinary one.
        socket.create_connection(("127.0.0.1", port), timeout=10).close()
        self.assertIsNone(process.poll())
        process.send_signal(signal.SIGINT)
        out, err = process.communicate(timeout=30)
        self.assertEqual(process.returncode, 255)
        self.assertEqual(err.decode(), "")
        self.assertEqual(self.settings(), content)


if __name__ == "__main__":
    main()
