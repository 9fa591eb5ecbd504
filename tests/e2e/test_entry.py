"""The program entry: which first argument starts which mode."""

import signal

from ostravel_process import OstravelTestCase, main


class ProgramEntry(OstravelTestCase):
    def test_other_switches_exit_1_without_output(self):
        for argument in ("-x", "/x", "-", "/", "-cmdlinex", "/CMDLINE2", "--cmdline", "-cmd"):
            with self.subTest(argument=argument):
                code, out, err = self.run_to_end(argument, "more")
                self.assertEqual((code, out, err), (1, "", ""))

    def test_without_a_service_manager_the_dispatcher_fails_and_exits_0(self):
        for arguments in ((), ("x",), ("cmdline",)):
            with self.subTest(arguments=arguments):
                code, out, err = self.run_to_end(*arguments)
                self.assertEqual((code, out), (0, ""))
                # Whether or not a system log exists, the user who ran it
                # by hand is told why nothing happened.
                self.assertIn("not started by a service manager", err)
                self.assertIn("-cmdline", err)

    def test_console_switch_in_any_case_runs_until_ctrl_c(self):
        for argument in ("-cmdline", "/CMDLINE", "-CmdLine", "/cmdLINE"):
            with self.subTest(argument=argument):
                process = self.start(argument)
                first = process.stdout.readline().decode()
                self.assertEqual(first, "Running Ostravel from the commandline.\n")
                process.send_signal(signal.SIGINT)
                out, err = process.communicate(timeout=20)
                self.assertEqual(out.decode(), "Stopping Ostravel.\n")
                self.assertEqual(err.decode(), "")
                self.assertEqual(process.returncode, 255)  # the host's -1


if __name__ == "__main__":
    main()
