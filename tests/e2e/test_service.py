"""Service mode under a stand-in for systemd's notify socket."""

import re
import signal

from ostravel_process import NotifySocket, OstravelTestCase, main

STATUS = re.compile(r"STATUS=(Start pending|Stop pending), checkpoint (\d+), wait hint (\d+) ms")


def parse(message):
    fields = dict(line.split("=", 1) for line in message.split("\n") if line)
    match = STATUS.match("STATUS=" + fields.get("STATUS", ""))
    return fields, (match.group(1), int(match.group(2)), int(match.group(3))) if match else None


class ServiceRun(OstravelTestCase):
    def setUp(self):
        super().setUp()
        self.notify = NotifySocket(self.folder)

    def tearDown(self):
        self.notify.close()
        super().tearDown()

    def test_status_sequence_of_one_run(self):
        process = self.start(env={"NOTIFY_SOCKET": self.notify.path})
        fields, status = parse(self.notify.receive())
        self.assertEqual(status, ("Start pending", 1, 3000))
        self.assertEqual(fields["EXTEND_TIMEOUT_USEC"], "3000000")
        fields, status = parse(self.notify.receive())
        self.assertEqual(status, ("Start pending", 2, 3000))
        fields, _ = parse(self.notify.receive())
        self.assertEqual(fields, {"READY": "1", "STATUS": "Running"})
        # Running is reported before the coordinator starts; it says when it
        # really is ready.
        fields, _ = parse(self.notify.receive())
        self.assertEqual(
            fields, {"STATUS": "Ready; the message broker listens on port %d" % self.broker_port()})

        process.send_signal(signal.SIGTERM)
        fields, status = parse(self.notify.receive())
        self.assertEqual(fields["STOPPING"], "1")
        self.assertEqual(status, ("Stop pending", 3, 0))
        self.assertNotIn("EXTEND_TIMEOUT_USEC", fields)
        fields, status = parse(self.notify.receive())
        self.assertEqual(status, ("Stop pending", 4, 30000))
        self.assertEqual(fields["EXTEND_TIMEOUT_USEC"], "30000000")
        fields, _ = parse(self.notify.receive())
        self.assertEqual(fields, {"STATUS": "Stopped"})

        out, err = process.communicate(timeout=20)
        self.assertEqual((process.returncode, out, err), (0, b"", b""))

    def test_stop_before_running_is_not_lost(self):
        process = self.start(env={"NOTIFY_SOCKET": self.notify.path})
        self.notify.receive()  # the first start-pending report
        process.send_signal(signal.SIGTERM)
        process.communicate(timeout=20)
        self.assertEqual(process.returncode, 0)
        # The process has ended: every report it sent is queued already.
        messages = []
        for _ in range(100):
            try:
                messages.append(self.notify.receive(timeout=0))
            except OSError:
                break
        self.assertEqual(messages[-1], "STATUS=Stopped")

    def test_refused_reports_end_the_service_with_a_failure(self):
        code, out, err = self.run_to_end(env={"NOTIFY_SOCKET": self.folder + "/missing"})
        self.assertNotEqual(code, 0)
        self.assertEqual((out, err), ("", ""))


if __name__ == "__main__":
    main()
