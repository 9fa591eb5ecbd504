"""Console mode: the run ends in order on Ctrl-C, Ctrl-Break and SIGTERM,
also when the parent started the program with those signals ignored."""

import signal

from ostravel_process import OstravelTestCase, main


def ignore_control_signals():
    # What a shell does for a background job, and nohup for SIGHUP.
    for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGQUIT, signal.SIGHUP):
        signal.signal(sig, signal.SIG_IGN)


class ConsoleRun(OstravelTestCase):
    def run_and_stop(self, sig, preexec_fn=None, extra_signals=0):
        process = self.start("-cmdline", preexec_fn=preexec_fn)
        self.assertEqual(process.stdout.readline().decode(), "Running Ostravel from the commandline.\n")
        process.send_signal(sig)
        for _ in range(extra_signals):
            try:
                process.send_signal(sig)
            except ProcessLookupError:
                break
        out, err = process.communicate(timeout=20)
        return process.returncode, out.decode(), err.decode()

    def test_each_stop_signal_ends_the_run(self):
        for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGQUIT):
            with self.subTest(signal=sig.name):
                code, out, err = self.run_and_stop(sig)
                self.assertEqual(code, 255)
                self.assertEqual(out, "Stopping Ostravel.\n")
                self.assertEqual(err, "")

    def test_signals_work_when_the_parent_ignored_them(self):
        for sig in (signal.SIGINT, signal.SIGTERM):
            with self.subTest(signal=sig.name):
                code, out, _ = self.run_and_stop(sig, preexec_fn=ignore_control_signals)
                self.assertEqual(code, 255)
                self.assertEqual(out, "Stopping Ostravel.\n")

    def test_stops_during_teardown_do_no_harm(self):
        code, out, err = self.run_and_stop(signal.SIGINT, extra_signals=50)
        self.assertEqual(code, 255)
        self.assertTrue(out.startswith("Stopping Ostravel.\n"), out)
        self.assertEqual(set(out.splitlines()), {"Stopping Ostravel."})
        self.assertEqual(err, "")

    def test_options_need_the_slash_switch(self):
        # The handler runs only options after "/cmdline" itself; its usage
        # names that form and the program as it is called here.
        code, out, err = self.run_to_end("-cmdline", "/check_config")
        self.assertEqual(code, 254)  # the handler's initial -2
        self.assertTrue(out.startswith("Running Ostravel from the commandline.\nOstravel /cmdline [options]\n"), out)
        self.assertEqual(err, "")


if __name__ == "__main__":
    main()
