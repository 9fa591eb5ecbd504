"""Shared helpers of the end-to-end tests: argument parsing and starting the
real executable in a folder of its own."""

import argparse
import json
import os
import random
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest


def free_port():
    """A TCP port that no one listens on at the moment. Taken below the
    ephemeral range: a port the system handed out once is handed out again
    to the next connection or listener of another test that runs in
    parallel, and the executable that was given it then cannot listen."""
    while True:
        port = random.randint(20000, 32767)
        with socket.socket() as probe:
            try:
                probe.bind(("0.0.0.0", port))
            except OSError:
                continue
            return port


def parse_arguments():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin-dir", required=True)
    parser.add_argument("--source-dir", required=True)
    args, rest = parser.parse_known_args()
    sys.argv[1:] = rest
    return args


class OstravelTestCase(unittest.TestCase):
    bin_dir = None
    source_dir = None

    def setUp(self):
        # The executable runs from a copy in an empty folder of its own, since
        # it makes its own folder the current one.
        self.folder = tempfile.mkdtemp(prefix="ostravel-e2e-")
        for name in ("Ostravel", "libTavro.so"):
            shutil.copy2(os.path.join(self.bin_dir, name), self.folder)
        self.executable = os.path.join(self.folder, "Ostravel")

    def tearDown(self):
        shutil.rmtree(self.folder, ignore_errors=True)

    def settings_path(self):
        return os.path.join(self.folder, "Data", "Configuration", "Ostravel.cfg")

    def settings(self):
        with open(self.settings_path(), "rb") as f:
            return f.read()

    def write_settings(self, content):
        os.makedirs(os.path.dirname(self.settings_path()), exist_ok=True)
        with open(self.settings_path(), "wb") as f:
            f.write(content)

    def service_log(self):
        """The run's main log as it stands; empty before it exists."""
        path = os.path.join(self.folder, "Data", "Logs", "Service-Ostravel.XLOG")
        if not os.path.exists(path):
            return ""
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def broker_port(self):
        """The broker's TCP port for this test's run, chosen free once."""
        if getattr(self, "_broker_port", None) is None:
            self._broker_port = free_port()
        return self._broker_port

    def give_broker_a_free_port(self):
        # Runs of the executable in parallel must not all claim the default
        # broker port; a test that sets a port itself keeps it.
        folder = os.path.join(self.folder, "Data", "Configuration")
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, "Ostravel.cfg")
        sections = {}
        if os.path.exists(path) and not (os.path.isfile(path) and os.access(path, os.R_OK)):
            return  # a test's folder or unreadable file in the file's place stays
        if os.path.exists(path):
            with open(path) as f:
                try:
                    sections = json.load(f)
                except ValueError:
                    return  # a test's broken file stays as it wrote it
        network = sections.setdefault("Network", {})
        if not isinstance(network, dict) or "Port" in network:
            return  # a test's own port, or a section of the wrong type, stays
        network["Port"] = self.broker_port()
        with open(path, "w") as f:
            json.dump(sections, f)

    def start_until_ready(self, *arguments, timeout=60, env=None):
        """Starts the executable with a notify socket of its own (in console
        mode too) and waits until it says it is ready: the coordinator has
        started and the broker listens. Returns the process and the port the
        readiness status names."""
        notify = NotifySocket(tempfile.mkdtemp(prefix="ostravel-notify-"))
        self.addCleanup(shutil.rmtree, os.path.dirname(notify.path), ignore_errors=True)
        self.addCleanup(notify.close)
        environment = {"NOTIFY_SOCKET": notify.path}
        environment.update(env or {})
        process = self.start(*arguments, env=environment)
        try:
            port = notify.wait_until_ready(timeout, process)
        except BaseException:
            process.kill()
            _, err = process.communicate()
            self.fail("not ready (exit status %s): %s\nstandard error: %s\nmain log: %s" % (
                process.returncode, sys.exc_info()[1], err.decode(errors="replace"),
                self.service_log()[-4000:]))
        return process, port

    def start(self, *arguments, env=None, preexec_fn=None):
        self.give_broker_a_free_port()
        environment = dict(os.environ)
        environment.pop("NOTIFY_SOCKET", None)
        environment.update(env or {})
        return subprocess.Popen(
            [self.executable, *arguments], cwd=self.folder, env=environment,
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
            preexec_fn=preexec_fn)

    def install_defaults(self):
        """The files an installation holds before its first start
        (packaging/defaults), where no file is yet."""
        defaults = os.path.join(self.source_dir, "packaging", "defaults")
        for folder, _, names in os.walk(defaults):
            target = os.path.join(self.folder, os.path.relpath(folder, defaults))
            os.makedirs(target, exist_ok=True)
            for name in names:
                if not os.path.exists(os.path.join(target, name)):
                    shutil.copy2(os.path.join(folder, name), target)

    def wait_for_listener(self):
        """Waits until the direct console of self.process listens on
        self.port. The listener starts after the readiness report; the
        ceiling only ends a run whose listener never comes."""
        deadline = time.monotonic() + 60
        while True:
            try:
                with socket.create_connection(("127.0.0.1", self.port), timeout=5):
                    return
            except OSError:
                if time.monotonic() > deadline or self.process.poll() is not None:
                    self.fail("the direct console does not listen on %d" % self.port)
                time.sleep(0.1)

    def require_built(self, path):
        """Skips the test when a program only a test build has is missing;
        under CI (CI=true) fails instead, so a test that never ran is not
        counted as passed."""
        if os.path.exists(path):
            return
        if os.environ.get("CI", "").lower() == "true":
            self.fail("%s is not built, and under CI this test must run" % path)
        self.skipTest("%s is not built" % os.path.basename(path))

    def end_processes(self, processes):
        """Ends the processes a test started, the last one first."""
        for process in reversed(processes):
            if process.poll() is None:
                if process.stdin:
                    process.stdin.close()
                process.kill()
            process.communicate()

    def run_to_end(self, *arguments, env=None, timeout=60, preexec_fn=None):
        process = self.start(*arguments, env=env, preexec_fn=preexec_fn)
        out, err = process.communicate(timeout=timeout)
        return process.returncode, out.decode(), err.decode()


READY = re.compile(r"^STATUS=Ready; the message broker listens on port (\d+)$", re.M)


class NotifySocket:
    """A real AF_UNIX datagram socket standing in for systemd's notify socket."""

    def __init__(self, folder):
        self.path = os.path.join(folder, "notify")
        self.socket = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        self.socket.bind(self.path)

    def receive(self, timeout=10):
        self.socket.settimeout(timeout)
        return self.socket.recv(4096).decode()

    def wait_until_ready(self, timeout=60, process=None):
        """Reads status messages until the readiness status arrives; returns
        the broker's port it names. TimeoutError at the deadline, or as soon
        as the process has ended."""
        deadline = time.monotonic() + timeout
        while True:
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                raise TimeoutError("no readiness status within %s s" % timeout)
            try:
                # Looks at the process again after each quiet second.
                message = self.receive(timeout=min(remaining, 1.0))
            except socket.timeout:
                if process is not None and process.poll() is not None:
                    raise TimeoutError("the process ended before it was ready")
                continue
            match = READY.search(message)
            if match:
                return int(match.group(1))

    def close(self):
        self.socket.close()


def main():
    args = parse_arguments()
    OstravelTestCase.bin_dir = args.bin_dir
    OstravelTestCase.source_dir = args.source_dir
    unittest.main(module="__main__", verbosity=2)
