"""The coordinator's console road, run as the real executable against the
ZAD test peer: how it starts with and without a console, the start-up
conversation and its heartbeats, and job statuses queued on disk that
reach the console once, in order, after a restart."""

import itertools
import os
import re
import signal
import subprocess

from console_tunnel import WAIT, ConsoleTunnelCase, ZadPeer
from ostravel_process import main

CONVERSATION = ["ResolveAPIVersion", "ResolveAPIVersion", "SetOnlineStatus", "UploadSystemInfo",
                "UploadFeatureOptions", "SetOnlineStatus"]
INCORRECT = "Unable to start VORN notifications because the VORM configuration is incorrect."


class ConsoleChannels(ConsoleTunnelCase):
    def test_start_up_with_and_without_a_console(self):
        with self.subTest("no console"):
            peer = ZadPeer(self.folder, {"listeners": [{
                "cert": "/nonexistent", "key": "/nonexistent", "stall_tls": True}]})
            self.addCleanup(peer.close)
            process = self.start_service()
            self.stop_service(process)
            log = self.service_log()
            self.assertEqual(len(re.findall(r'<M ID="11640"', log)), 1, log)
            self.assertNotIn("Connected to management layer", log)
            self.assertEqual([e for e in peer.events() if e.get("event") == "accept"], [])
        with self.subTest("console of the test peer, its CA trusted"):
            peer = self.start_peer()
            process = self.start_service()
            self.wait_until(lambda: "Connected to management layer" in self.service_log(),
                            "connected")
            self.stop_service(process)
            connects = [e for e in peer.events()
                        if e.get("event") == "frame" and e.get("dir") == "in" and e["type"] == 7]
            self.assertGreaterEqual(len(connects), 1)
            # The run with a console (the last one) gave no such warning.
            last_run = self.service_log().rsplit('<M ID="4384"', 1)[1]
            self.assertNotIn('<M ID="11640"', last_run)

    def test_start_up_fails_on_a_malformed_console_entry(self):
        self.start_peer()
        # A port no socket can have.
        self.set_console_server(70000)
        code, out, _ = self.run_to_end("-cmdline", timeout=WAIT)
        self.assertEqual(code, 255)
        lines = [line for line in self.service_log().split("\n") if line.startswith('<M ID="8383"')]
        self.assertTrue(any(INCORRECT in line for line in lines), self.service_log())
        self.assertNotIn('<M ID="9589"', self.service_log())

    def test_the_start_up_conversation_then_heartbeats(self):
        peer = self.start_peer(serve={"supported": 7})
        process = self.start_service()
        relevant = {"SetOnlineStatus", "ResolveAPIVersion", "UploadSystemInfo",
                    "UploadFeatureOptions"}

        def calls():
            return [e for e in self.served(peer) if e["op"] in relevant]

        def online(e):
            return re.search(r"<agentdata:status>(\w+)</agentdata:status>", e["envelope"]).group(1)

        # The conversation, then a heartbeat after it.
        self.wait_until(lambda: any(e["op"] == "SetOnlineStatus" for e in
                                    itertools.dropwhile(lambda e: e["op"] != "UploadFeatureOptions",
                                                        calls())),
                        "a heartbeat after the start-up conversation")
        self.stop_service(process)
        seen = calls()
        # Heartbeats (SetOnlineStatus ONLINE) may come between the steps;
        # the steps themselves keep their order.
        steps = [e["op"] if e["op"] != "SetOnlineStatus" else online(e) for e in seen]
        self.assertEqual(steps[0], "ONLINE", steps)
        conversation = [s for s in steps[1:] if s != "ONLINE"]
        self.assertEqual(conversation[:5], ["ResolveAPIVersion", "ResolveAPIVersion", "OFFLINE",
                                            "UploadSystemInfo", "UploadFeatureOptions"], steps)
        self.assertEqual(steps[steps.index("UploadFeatureOptions") + 1:][:1], ["ONLINE"], steps)
        self.assertNotIn("OFFLINE", steps[steps.index("OFFLINE") + 1:], steps)
        actions = {e["op"]: e["action"] for e in seen}
        self.assertEqual(actions["UploadFeatureOptions"], "urn:pelmar-notification/UploadFeatures")
        self.assertEqual(actions["UploadSystemInfo"], "urn:pelmar-notification/UploadSystemInfo")
        apis = [re.search(r"<vorn:api>(\w+)</vorn:api>", e["envelope"]).group(1)
                for e in seen if e["op"] == "ResolveAPIVersion"]
        self.assertEqual(apis, ["VORM", "VORN"])
        features = next(e["envelope"] for e in seen if e["op"] == "UploadFeatureOptions")
        self.assertIn("AGENT_TIME_ZONE", features)
        self.assertIn("VAULT_BACKUP_TYPE", features)
        system = next(e["envelope"] for e in seen if e["op"] == "UploadSystemInfo")
        self.assertIn("<agentdata:pid>%d</agentdata:pid>" % process.pid, system)

    def test_statuses_left_by_a_killed_writer_arrive_once_in_order(self):
        pusher = os.path.join(self.bin_dir, "ostravel_status_pusher")
        self.require_built(pusher)
        queue = os.path.join(self.folder, "Data", "JobStatus")
        os.makedirs(queue)
        child = subprocess.Popen([pusher, queue, "1000"], stdin=subprocess.PIPE,
                                 stdout=subprocess.PIPE)
        try:
            for n in range(1, 6):
                child.stdin.write(b"go\n")
                child.stdin.flush()
                self.assertEqual(child.stdout.readline().decode(), "pushed %d\n" % n)
            # Killed during its sixth push, wherever that stands.
            child.stdin.write(b"go\n")
            child.stdin.flush()
            child.send_signal(signal.SIGKILL)
        finally:
            child.wait()
            child.stdin.close()
            child.stdout.close()
        left = [name for name in self.job_status_files() if name.endswith(".pqs.bin")]
        self.assertIn(len(left), (5, 6), left)
        self.assertIn("1.pqs.bin", left)

        peer = self.start_peer()
        process = self.start_service()
        self.wait_until(lambda: len(self.served(peer, "UpdateJobStatus")) >= len(left),
                        "every queued status at the console")
        self.wait_until(lambda: not [n for n in self.job_status_files() if n.endswith(".bin")],
                        "an empty queue")
        self.stop_service(process)
        ids = [re.search(r"<vorn:jobId>(job-\d+)</vorn:jobId>", e["envelope"]).group(1)
               for e in self.served(peer, "UpdateJobStatus")]
        self.assertEqual(ids, ["job-%04d" % n for n in range(1, len(left) + 1)])
        self.assertIn("Sent new status to management layer for job: job-0001 (BACKUP)",
                      self.service_log())


if __name__ == "__main__":
    main()
