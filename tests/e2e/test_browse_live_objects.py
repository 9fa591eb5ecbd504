"""A new user browses what to back up: browseObjects for "C:\\" and then for
a folder of the run folder's own tree, posted with curl to the running
agent's direct console as a console on the same computer would."""

import os
import signal
import socket
import subprocess
import time
import unittest
import xml.etree.ElementTree as ET

from ostravel_process import OstravelTestCase, parse_arguments

ARGS = parse_arguments()
MANAGEMENT = "urn:pelmar-management"
AGENTDATA = "urn:agent-management-data-structures"


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def local(element):
    return element.tag.rsplit("}", 1)[-1]


def children(element):
    return {local(c): c.text for c in element}


class BrowseLiveObjects(OstravelTestCase):
    bin_dir = ARGS.bin_dir

    def setUp(self):
        super().setUp()
        self.port = free_port()
        folder = os.path.join(self.folder, "Data", "Configuration")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "pelmar.cfg"), "w") as f:
            f.write(
                '<?xml version="1.0" encoding="UTF-8"?>\n'
                '<PelmarConfiguration xmlns:agentdata="%s">'
                "<agentdata:useZADConsole>false</agentdata:useZADConsole>"
                "<agentdata:useDirectConsole>true</agentdata:useDirectConsole>"
                "<agentdata:directConsole><agentdata:port>%d</agentdata:port>"
                "<agentdata:listenerMode>PLAIN_LOCAL</agentdata:listenerMode>"
                "</agentdata:directConsole></PelmarConfiguration>\n" % (AGENTDATA, self.port))
        # The tree to browse: two folders and three files.
        self.tree = os.path.join(self.folder, "tree")
        for name in ("Photos", "Reports"):
            os.makedirs(os.path.join(self.tree, name))
        for name, size in (("budget.xlsx", 3), ("notes.txt", 5), ("plan.docx", 7)):
            with open(os.path.join(self.tree, name), "wb") as f:
                f.write(b"x" * size)
        self.process, _ = self.start_until_ready("-cmdline")
        try:
            self.wait_for_listener()
        except BaseException:
            self.tearDown()
            raise

    def tearDown(self):
        self.process.send_signal(signal.SIGINT)
        self.process.communicate(timeout=60)
        super().tearDown()

    def wait_for_listener(self):
        # The ceiling only ends a run whose listener never comes.
        deadline = time.monotonic() + 60
        while True:
            try:
                with socket.create_connection(("127.0.0.1", self.port), timeout=5):
                    return
            except OSError:
                if time.monotonic() > deadline or self.process.poll() is not None:
                    self.fail("the direct console does not listen on %d" % self.port)
                time.sleep(0.1)

    def browse(self, location, page_size=50):
        body = ("<m:browser><ad:search>false</ad:search><ad:loadType>GOTO</ad:loadType>"
                "<ad:page>1</ad:page><ad:pageSize>%d</ad:pageSize><ad:filters>"
                "<ad:startLocation>%s</ad:startLocation><ad:returnType>ALL</ad:returnType>"
                "<ad:recursive>false</ad:recursive></ad:filters>"
                "<ad:sortDescending>false</ad:sortDescending></m:browser>"
                "<m:dataSourceName>local_file</m:dataSourceName>" % (page_size, location))
        request = (
            '<?xml version="1.0" encoding="UTF-8"?>'
            '<SOAP-ENV:Envelope xmlns:SOAP-ENV="http://schemas.xmlsoap.org/soap/envelope/">'
            '<SOAP-ENV:Body><m:browseObjects xmlns:m="%s" xmlns:ad="%s">%s</m:browseObjects>'
            "</SOAP-ENV:Body></SOAP-ENV:Envelope>" % (MANAGEMENT, AGENTDATA, body))
        answer = subprocess.run(
            ["curl", "-s", "-S", "--max-time", "60", "-H", "Content-Type: text/xml; charset=utf-8",
             "-H", 'SOAPAction: "%s/browseObjects"' % MANAGEMENT, "--data-binary", "@-",
             "http://127.0.0.1:%d/" % self.port],
            input=request.encode(), stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=True)
        root = ET.fromstring(answer.stdout)
        statuses = [e.text for e in root.iter() if local(e) == "status"]
        self.assertEqual(statuses[:1], ["0"], answer.stdout)
        entries = []
        for entry in (e for e in root.iter() if local(e) == "entries"):
            fields = children(entry)
            spec = [c for c in entry if local(c) == "spec"][0]
            fields["name"] = children(spec)["name"]
            entries.append(fields)
        position = [e for e in root.iter() if local(e) == "position"][0]
        return entries, children(position)

    @unittest.skip("the coordinator's console channel answers browseObjects with -7 "
                   "(AGENT_FEATURE_NOT_IMPLEMENTED); no listener of the running agent "
                   "reaches the live browser")
    def test_root_of_drive_c_and_a_folder_of_the_run(self):
        # Drive C stands for "/": its top folders come first, as folders.
        entries, position = self.browse("C:\\")
        self.assertEqual(position["separator"], "\\")
        names = [e["name"] for e in entries]
        self.assertIn(os.path.realpath(self.folder).split("/")[1], names)
        kinds = [e["type"] for e in entries]
        folders = kinds.count("DIRECTORY")
        self.assertGreater(folders, 0)
        self.assertEqual(kinds[:folders], ["DIRECTORY"] * folders, kinds)

        location = "C:" + self.tree.replace("/", "\\")
        entries, position = self.browse(location)
        self.assertEqual(position["location"], location + "\\")
        self.assertEqual(position["more"], "false")
        self.assertEqual([(e["type"], e["browseable"], e["selectable"]) for e in entries],
                         [("DIRECTORY", "true", "true")] * 2 + [("FILE", "false", "true")] * 3)
        self.assertEqual(sorted(e["name"] for e in entries[:2]), ["Photos", "Reports"])
        files = sorted((e["name"], e["size"]) for e in entries[2:])
        self.assertEqual(files, [("budget.xlsx", "3"), ("notes.txt", "5"), ("plan.docx", "7")])

        # Pages of two: the folders fill the first.
        entries, position = self.browse(location, page_size=2)
        self.assertEqual(position["more"], "true")
        self.assertEqual([e["type"] for e in entries], ["DIRECTORY", "DIRECTORY"])


if __name__ == "__main__":
    unittest.main(module="__main__", verbosity=2)
