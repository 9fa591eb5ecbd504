"""A new user's first look at what the agent can browse: getLiveFeatures and
browseDevices posted with curl to the running agent's direct console, as a
console on the same computer would."""

import subprocess
import signal
import unittest
import xml.etree.ElementTree as ET

from console_setup import write_direct_console
from ostravel_process import OstravelTestCase, free_port, parse_arguments

ARGS = parse_arguments()
MANAGEMENT = "urn:pelmar-management"
AGENTDATA = "urn:agent-management-data-structures"


class BrowseLiveFeatures(OstravelTestCase):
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

    def post(self, operation, body):
        request = (
            '<?xml version="1.0" encoding="UTF-8"?>'
            '<SOAP-ENV:Envelope xmlns:SOAP-ENV="http://schemas.xmlsoap.org/soap/envelope/">'
            '<SOAP-ENV:Body><m:%s xmlns:m="%s" xmlns:ad="%s">%s</m:%s>'
            "</SOAP-ENV:Body></SOAP-ENV:Envelope>" % (operation, MANAGEMENT, AGENTDATA, body,
                                                      operation))
        answer = subprocess.run(
            ["curl", "-s", "-S", "--max-time", "60", "-H", "Content-Type: text/xml; charset=utf-8",
             "-H", 'SOAPAction: "%s/%s"' % (MANAGEMENT, operation), "--data-binary", "@-",
             "http://127.0.0.1:%d/" % self.port],
            input=request.encode(), stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=True)
        return ET.fromstring(answer.stdout)

    @staticmethod
    def local(element):
        return element.tag.rsplit("}", 1)[-1]

    def descendants(self, root, name):
        return [e for e in root.iter() if self.local(e) == name]

    def status(self, root):
        statuses = self.descendants(root, "status")
        self.assertTrue(statuses, ET.tostring(root))
        return statuses[0].text

    def test_live_features_of_this_host(self):
        root = self.post(
            "GetLiveFeatures",
            "<m:request><m:features>live_feature_cbfs_mount</m:features>"
            "<m:features>live_feature_exchange_mapi_restore_to_server</m:features>"
            "<m:features>live_feature_cbfs_mount</m:features>"
            "<m:features>no_such_feature</m:features></m:request>")
        self.assertEqual(self.status(root), "0", ET.tostring(root))
        answered = []
        for named in self.descendants(root, "namedProperties"):
            field = [c.text for c in named if self.local(c) == "field"]
            values = [c.text for c in named if self.local(c) == "values"]
            answered.append((field[0], values))
        self.assertEqual(answered, [
            ("live_feature_cbfs_mount", ["LIVE_FEATURE_STATUS_NOT_AVAILABLE"]),
            ("live_feature_exchange_mapi_restore_to_server",
             ["LIVE_FEATURE_STATUS_NOT_AVAILABLE"]),
            ("no_such_feature", ["LIVE_FEATURE_STATUS_NOT_SUPPORTED"]),
        ])

    def test_devices_of_this_host(self):
        root = self.post("browseDevices", "<m:deviceFilter>FIXED_DISK</m:deviceFilter>")
        self.assertEqual(self.status(root), "0", ET.tostring(root))
        entries = [{self.local(c): c.text for c in entry}
                   for entry in self.descendants(root, "entries")]
        self.assertIn({"name": "C:\\", "description": None, "type": "FIXED_DISK"},
                      [{k: e.get(k) for k in ("name", "description", "type")} for e in entries])
        # Remote drives need credentials.
        root = self.post("browseDevices", "<m:deviceFilter>REMOTE_DISK</m:deviceFilter>")
        self.assertEqual(self.status(root), "-353", ET.tostring(root))


if __name__ == "__main__":
    unittest.main(module="__main__", verbosity=2)
