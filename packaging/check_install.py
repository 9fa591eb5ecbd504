#!/usr/bin/python3
"""The install step on a temporary prefix: what it puts there, that the
executable finds its library there, that systemd accepts the unit against
that tree, that installing again keeps an edited setting, and what
packaging/install-built does with and without a systemd manager.

usage: check_install.py --build DIR
"""
import argparse
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

BUILD = None


HERE = os.path.dirname(os.path.abspath(__file__))


def install(prefix, *extra):
    # As an installation does it: stripped.
    subprocess.run(["cmake", "--install", BUILD, "--prefix", prefix, "--strip", *extra],
                   check=True, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)


def sections(path):
    out = subprocess.run(["readelf", "--sections", "--wide", path], check=True, text=True,
                         stdout=subprocess.PIPE).stdout
    return {field for line in out.split("\n") for field in line.split() if field.startswith(".")}


class InstalledTree(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.prefix = tempfile.mkdtemp(prefix="ostravel-install-")
        install(cls.prefix)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.prefix, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.prefix, name)

    def read(self, name):
        with open(self.path(name), encoding="utf-8", newline="") as f:
            return f.read()

    def test_the_files_of_an_installation(self):
        # name, mode bits that must be set, mode bits that must be clear
        for name, present, absent in (
                ("Ostravel", 0o700, 0o022),
                ("libTavro.so", 0o400, 0o022),
                ("Languages/en-US.lng", 0o400, 0o022),
                ("Data", 0o700, 0o077),
                ("Data/Configuration", 0o700, 0o077),
                ("Data/Configuration/Global.wyvc", 0o600, 0o077),
                ("pelmar_management.wsdl", 0o400, 0o022),
                ("vorm.xsd", 0o400, 0o022),
                ("agentdata.xsd", 0o400, 0o022),
                ("ostravel.service", 0o400, 0o022)):
            with self.subTest(name):
                mode = stat.S_IMODE(os.stat(self.path(name)).st_mode)
                self.assertEqual(mode & present, present, oct(mode))
                self.assertEqual(mode & absent, 0, oct(mode))

    def test_the_agent_settings_carry_their_version_lines(self):
        lines = self.read("Data/Configuration/Global.wyvc").split("\r\n")
        for line in ("BuildVersion = 8.60.8791", "WyvCVersion = 860", "Type = 1"):
            self.assertIn(line, lines)

    def test_the_executable_finds_its_library_beside_it(self):
        out = subprocess.run(["ldd", self.path("Ostravel")], check=True, text=True,
                             stdout=subprocess.PIPE).stdout
        line = next((l for l in out.split("\n") if "libTavro.so" in l), "")
        self.assertIn("=> " + self.path("libTavro.so"), line, out)

    def test_the_program_and_its_library_are_stripped_and_still_load(self):
        for name in ("Ostravel", "libTavro.so"):
            with self.subTest(name):
                found = sections(self.path(name))
                self.assertIn(".dynsym", found)
                self.assertNotIn(".symtab", found)
                self.assertEqual({s for s in found if s.startswith(".debug")}, set())
        # Loaded with its library, the program runs its entry: an unknown
        # switch ends it with 1 and no output.
        run = subprocess.run([self.path("Ostravel"), "/no-such-switch"], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE)
        self.assertEqual((run.returncode, run.stdout, run.stderr), (1, b"", b""))

    def test_the_service_description_names_the_direct_console(self):
        wsdl = self.read("pelmar_management.wsdl")
        self.assertIn('<SOAP:address location="https://127.0.0.1:8021/"/>', wsdl)
        self.assertNotIn("localhost:80", wsdl)
        for name in ("pelmar_management.wsdl", "vorm.xsd", "agentdata.xsd"):
            subprocess.run(["xmllint", "--noout", self.path(name)], check=True)

    def test_systemd_accepts_the_unit_against_the_tree(self):
        unit = self.read("ostravel.service")
        self.assertIn("ExecStart=%s/Ostravel\n" % self.prefix, unit)
        self.assertIn("WorkingDirectory=%s\n" % self.prefix, unit)
        # The program's exit status for a settings file it cannot read.
        self.assertIn("RestartPreventExitStatus=78\n", unit)
        verify = subprocess.run(["systemd-analyze", "verify", self.path("ostravel.service")],
                                text=True, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.assertEqual(verify.returncode, 0, verify.stdout)
        self.assertNotIn("ostravel.service:", verify.stdout)


class InstallingAgain(unittest.TestCase):
    def test_an_installation_over_a_used_one_keeps_its_settings(self):
        prefix = tempfile.mkdtemp(prefix="ostravel-install-")
        self.addCleanup(shutil.rmtree, prefix, ignore_errors=True)
        install(prefix, "--component", "agent")
        # The agent component alone, as scripts/run installs it: no unit.
        self.assertFalse(os.path.exists(os.path.join(prefix, "ostravel.service")))
        settings = os.path.join(prefix, "Data", "Configuration", "Global.wyvc")
        with open(settings, "ab") as f:
            f.write(b"Priority = 5\r\n")
        with open(settings, "rb") as f:
            edited = f.read()
        install(prefix)
        with open(settings, "rb") as f:
            self.assertEqual(f.read(), edited)


# A stand-in for systemctl: logs its arguments; "is-system-running" answers
# the state given, "start" fails when told to, anything else succeeds unless
# there is no manager, as systemctl then fails.
SYSTEMCTL = """#!/bin/sh
echo "$*" >> "$STUB_LOG"
case "$1" in
  is-system-running) echo "$STUB_STATE"; [ "$STUB_STATE" = running ] ;;
  is-active) exit 3 ;;
  start) [ "$STUB_START" = ok ] ;;
  *) [ "$STUB_STATE" != offline ] || { echo "Failed to connect to bus" >&2; exit 1; } ;;
esac
"""


class InstallScript(unittest.TestCase):
    """packaging/install-built on the test build, with systemctl stood in for."""

    def run_script(self, state, start):
        prefix = tempfile.mkdtemp(prefix="ostravel-install-")
        self.addCleanup(shutil.rmtree, prefix, ignore_errors=True)
        stubs = tempfile.mkdtemp(prefix="ostravel-stubs-")
        self.addCleanup(shutil.rmtree, stubs, ignore_errors=True)
        # sudo (asked for when not run as root) runs the command as it is.
        for name, text in (("systemctl", SYSTEMCTL), ("sudo", '#!/bin/sh\nexec "$@"\n')):
            with open(os.path.join(stubs, name), "w") as f:
                f.write(text)
            os.chmod(os.path.join(stubs, name), 0o755)
        log = os.path.join(stubs, "calls")
        open(log, "w").close()
        env = dict(os.environ, PATH=stubs + os.pathsep + os.environ["PATH"], STUB_LOG=log,
                   STUB_STATE=state, STUB_START=start)
        run = subprocess.run([os.path.join(HERE, "install-built"), BUILD, prefix], env=env,
                             text=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        with open(log) as f:
            calls = [line.split()[0] for line in f if line.strip()]
        return prefix, run, calls

    def test_with_and_without_a_manager(self):
        # manager state, start outcome, exit status, systemctl calls after the
        # state query, what the output says
        cases = (
            ("offline", "ok", 0, [], "./Ostravel -cmdline"),
            ("running", "ok", 0, ["is-active", "enable", "start"], "enabled and running"),
            ("running", "fails", 1, ["is-active", "enable", "start", "disable"],
             "not left enabled"),
        )
        for state, start, status, calls, says in cases:
            with self.subTest(state=state, start=start):
                prefix, run, seen = self.run_script(state, start)
                self.assertEqual(run.returncode, status, run.stdout + run.stderr)
                self.assertEqual(seen, ["is-system-running"] + calls)
                self.assertIn(says, run.stdout + run.stderr)
                self.assertIn(prefix, run.stdout + run.stderr)
                # Installed either way, stripped.
                self.assertNotIn(".symtab", sections(os.path.join(prefix, "Ostravel")))
                self.assertTrue(os.path.exists(os.path.join(prefix, "ostravel.service")))


def main():
    global BUILD
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    args, rest = parser.parse_known_args()
    BUILD = args.build
    sys.argv[1:] = rest
    unittest.main(verbosity=2)


if __name__ == "__main__":
    main()
