"""scripts/tsan-reports, the check that scripts/tsan runs after ctest: a
race that ThreadSanitizer reports in a process whose exit status no one
reads (as an end-to-end test stops the agent and ignores how it ended)
still fails the run. The racing program is real and built with
-fsanitize=thread; its report reaches the check only through log_path."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts",
                      "tsan-reports")

RACE = r"""
#include <pthread.h>
int shared;
static void* bump(void* unused) { (void)unused; shared++; return 0; }
int main(void) {
  pthread_t thread;
  pthread_create(&thread, 0, bump, 0);
  shared++;
  pthread_join(thread, 0);
  return 0;
}
"""


class TsanReports(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="tsan-reports-")
        self.addCleanup(shutil.rmtree, self.folder, ignore_errors=True)
        self.reports = os.path.join(self.folder, "reports")
        os.mkdir(self.reports)

    def check(self):
        return subprocess.run([SCRIPT, self.reports], stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, text=True)

    def test_a_run_without_reports_passes(self):
        outcome = self.check()
        self.assertEqual((outcome.returncode, outcome.stdout), (0, ""), outcome.stderr)

    def test_a_race_in_a_process_whose_status_is_ignored_fails_the_run(self):
        source = os.path.join(self.folder, "race.c")
        program = os.path.join(self.folder, "race")
        with open(source, "w") as f:
            f.write(RACE)
        built = subprocess.run(["cc", "-fsanitize=thread", "-g", source, "-o", program,
                                "-lpthread"], stderr=subprocess.PIPE, text=True)
        if built.returncode != 0:
            if os.environ.get("CI", "").lower() == "true":
                self.fail("no ThreadSanitizer build here: " + built.stderr)
            self.skipTest("no ThreadSanitizer build here: " + built.stderr)
        environment = dict(os.environ, TSAN_OPTIONS="halt_on_error=1:log_path=%s"
                           % os.path.join(self.reports, "report"))
        # The caller looks at neither its status nor its standard error.
        subprocess.run([program], env=environment, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)

        outcome = self.check()
        self.assertEqual(outcome.returncode, 1, outcome.stdout + outcome.stderr)
        self.assertIn("ThreadSanitizer: data race", outcome.stdout)
        self.assertIn("race.c", outcome.stdout)
        self.assertIn("1 report file", outcome.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
