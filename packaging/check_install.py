#!/usr/bin/python3
"""The install step on a temporary prefix: what it puts there, that the
executable finds its library there, that systemd accepts the unit against
that tree, and that installing again keeps an edited setting.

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


def install(prefix, *extra):
    subprocess.run(["cmake", "--install", BUILD, "--prefix", prefix, *extra], check=True,
                   stdout=subprocess.PIPE, stderr=subprocess.STDOUT)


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
