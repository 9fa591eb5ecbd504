"""A console browses what to back up on the running agent: browseObjects
for "C:\\" posted with curl to the agent's direct console. Every listener of
the running agent is served by the coordinator's console channel, which
answers browseObjects with -7 (AGENT_FEATURE_NOT_IMPLEMENTED) and lists
nothing; the live browse itself is reached through the older agent's
direct console (legacy tests)."""

import signal
import subprocess
import unittest
import xml.etree.ElementTree as ET

from console_setup import write_direct_console
from ostravel_process import OstravelTestCase, free_port, parse_arguments

ARGS = parse_arguments()
MANAGEMENT = "urn:pelmar-management"
AGENTDATA = "urn:agent-management-data-structures"


def local(element):
    return element.tag.rsplit("}", 1)[-1]


def children(element):
    return {local(c): c.text for c in element}


class BrowseLiveObjects(OstravelTestCase):
    bin_dir = ARGS.bin_dir

    def setUp(self):
        super().setUp()
        self.port = free_port()
        write_direct_console(self.folder, self.port, "PLAIN_LOCAL")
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
        results = [e for e in root.iter() if local(e) == "result"]
        self.assertEqual(len(results), 1, answer.stdout)
        status = children(results[0]).get("status")
        entries = []
        for entry in (e for e in root.iter() if local(e) == "entries"):
            fields = children(entry)
            spec = [c for c in entry if local(c) == "spec"][0]
            fields["name"] = children(spec)["name"]
            entries.append(fields)
        return status, entries

    def test_root_of_drive_c_is_not_implemented_on_the_console_channel(self):
        status, entries = self.browse("C:\\")
        self.assertEqual(status, "-7")
        self.assertEqual(entries, [])


if __name__ == "__main__":
    unittest.main(module="__main__", verbosity=2)
