"""Shared helpers of the end-to-end tests: argument parsing and starting the
real executable in a folder of its own."""

import argparse
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest


def parse_arguments():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin-dir", required=True)
    parser.add_argument("--source-dir", required=True)
    args, rest = parser.parse_known_args()
    sys.argv[1:] = rest
    return args


class OstravelTestCase(unittest.TestCase):
    bin_dir = None

    def setUp(self):
        # The executable runs from a copy in an empty folder of its own, since
        # it makes its own folder the current one.
        self.folder = tempfile.mkdtemp(prefix="ostravel-e2e-")
        for name in ("Ostravel", "libTavro.so"):
            shutil.copy2(os.path.join(self.bin_dir, name), self.folder)
        self.executable = os.path.join(self.folder, "Ostravel")

    def tearDown(self):
        shutil.rmtree(self.folder, ignore_errors=True)

    def broker_port(self):
        """The broker's TCP port for this test's run, chosen free once."""
        if getattr(self, "_broker_port", None) is None:
            with socket.socket() as probe:
                probe.bind(("127.0.0.1", 0))
                self._broker_port = probe.getsockname()[1]
        return self._broker_port

    def give_broker_a_free_port(self):
        # Runs of the executable in parallel must not all claim the default
        # broker port; a test that sets a port itself keeps it.
        folder = os.path.join(self.folder, "Data", "Configuration")
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, "Ostravel.cfg")
        sections = {}
        if os.path.exists(path):
            with open(path) as f:
                sections = json.load(f)
        network = sections.setdefault("Network", {})
        if "Port" in network:
            return
        network["Port"] = self.broker_port()
        with open(path, "w") as f:
            json.dump(sections, f)

    def wait_for_broker(self, timeout=10, settle=0.3):
        """Waits until the broker accepts connections, which it does while
        the coordinator is being built, then lets the run begin (nothing
        outside shows that moment). The probe stays connected meanwhile, so
        the broker sees an ordinary connection and its end."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            try:
                with socket.create_connection(("127.0.0.1", self.broker_port()), timeout=1):
                    time.sleep(settle)
                    return True
            except OSError:
                time.sleep(0.02)
        return False

    def start(self, *arguments, env=None, preexec_fn=None):
        self.give_broker_a_free_port()
        environment = dict(os.environ)
        environment.pop("NOTIFY_SOCKET", None)
        environment.update(env or {})
        return subprocess.Popen(
            [self.executable, *arguments], cwd=self.folder, env=environment,
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
            preexec_fn=preexec_fn)

    def run_to_end(self, *arguments, env=None, timeout=20):
        process = self.start(*arguments, env=env)
        out, err = process.communicate(timeout=timeout)
        return process.returncode, out.decode(), err.decode()


class NotifySocket:
    """A real AF_UNIX datagram socket standing in for systemd's notify socket."""

    def __init__(self, folder):
        self.path = os.path.join(folder, "notify")
        self.socket = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        self.socket.bind(self.path)

    def receive(self, timeout=10):
        self.socket.settimeout(timeout)
        return self.socket.recv(4096).decode()

    def close(self):
        self.socket.close()


def main():
    args = parse_arguments()
    OstravelTestCase.bin_dir = args.bin_dir
    unittest.main(module="__main__", verbosity=2)
