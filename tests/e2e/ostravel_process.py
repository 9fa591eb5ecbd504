"""Shared helpers of the end-to-end tests: argument parsing and starting the
real executable in a folder of its own."""

import argparse
import os
import shutil
import socket
import subprocess
import sys
import tempfile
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

    def start(self, *arguments, env=None, preexec_fn=None):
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
