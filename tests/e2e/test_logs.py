"""The data folders, the main XLog and the trace file of a console run."""

import json
import os
import re
import signal

from ostravel_process import OstravelTestCase, main

TRACE_LINE = re.compile(
    rb"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d\d[+-]\d\d:\d\d \[([EWID])\]\[[ \d]{4}\d+\] .*$")


class LogsOfARun(OstravelTestCase):
    def run_console(self):
        # Stop once the coordinator runs (a stop that comes earlier skips
        # the run).
        process, _ = self.start_until_ready("-cmdline")
        self.assertEqual(process.stdout.readline().decode(), "Running Ostravel from the commandline.\n")
        process.send_signal(signal.SIGINT)
        out, _ = process.communicate(timeout=20)
        self.assertEqual(process.returncode, 255)
        return out.decode()

    def write_configuration(self, sections):
        folder = os.path.join(self.folder, "Data", "Configuration")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "Ostravel.cfg"), "w") as f:
            json.dump(sections, f)

    def read(self, *parts):
        with open(os.path.join(self.folder, *parts), "rb") as f:
            return f.read()

    def test_empty_folder_gets_data_folders_and_main_xlog(self):
        self.run_console()
        for name in ("Configuration", "Logs"):
            self.assertTrue(os.path.isdir(os.path.join(self.folder, "Data", name)), name)
        xlog = self.read("Data", "Logs", "Service-Ostravel.XLOG").decode()
        lines = xlog.split("\n")
        self.assertEqual(lines[-1], "")
        ids = [re.match(r'<M ID="(\d+)"', line).group(1) for line in lines[:-1]]
        # Peers of other tests may reach the broker's default port; their
        # connections are logged too.
        ids = [i for i in ids if i not in ("10161", "10162")]
        # The scheduler starts with the coordinator, finds no schedule and
        # stops with it.
        # The older agent says once that it runs without a console.
        self.assertEqual(ids, ["4384", "4314", "10369", "9587", "11640", "9576", "9668", "9589",
                               "9577", "9588"])
        self.assertIn("8.60.8791", lines[1])
        self.assertNotIn("\r", xlog)
        tags = json.loads(self.read("Data", "Logs", "Service-Ostravel.cfg"))
        self.assertIn(tags["Tags"], ("SERVICE", ["SERVICE"]))
        # Tracing is off by default: the trace file exists and stays empty.
        self.assertEqual(self.read("Data", "Logs", "Service-Ostravel.log"), b"")

    def test_trace_level_filters_lines_in_format(self):
        cases = (("w", set()), ("debug", {b"I", b"D"}))
        for level, letters in cases:
            with self.subTest(level=level):
                self.write_configuration({"Advanced": {"EnableTraceLog": True, "TraceLevel": level}})
                out = self.run_console()
                trace = self.read("Data", "Logs", "Service-Ostravel.log")
                os.remove(os.path.join(self.folder, "Data", "Logs", "Service-Ostravel.log"))
                self.assertTrue(trace == b"" or trace.endswith(b"\r\n"))
                seen = set()
                for line in trace.split(b"\r\n")[:-1]:
                    match = TRACE_LINE.match(line)
                    self.assertIsNotNone(match, line)
                    seen.add(match.group(1))
                # Only error and warning lines pass "w"; debug lets all through.
                self.assertTrue(seen <= {b"E", b"W"} | letters, seen)
                if letters:
                    self.assertIn(b"D", seen)
                    self.assertRegex(out, r"\[\d+\]\[D\] ")


if __name__ == "__main__":
    main()
