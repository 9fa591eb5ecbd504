"""A new user's first look at what the agent can browse: getLiveFeatures and
browseDevices posted with curl to the running agent's direct console, as a
console on the same computer would."""

import xml.etree.ElementTree as ET

from console_setup import DirectConsoleCase, find_all, local
from ostravel_process import main


class BrowseLiveFeatures(DirectConsoleCase):
    def status(self, root):
        statuses = find_all(root, "status")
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
        for named in find_all(root, "namedProperties"):
            field = [c.text for c in named if local(c) == "field"]
            values = [c.text for c in named if local(c) == "values"]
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
        entries = [{local(c): c.text for c in entry}
                   for entry in find_all(root, "entries")]
        self.assertIn({"name": "C:\\", "description": None, "type": "FIXED_DISK"},
                      [{k: e.get(k) for k in ("name", "description", "type")} for e in entries])
        # Remote drives need credentials.
        root = self.post("browseDevices", "<m:deviceFilter>REMOTE_DISK</m:deviceFilter>")
        self.assertEqual(self.status(root), "-353", ET.tostring(root))


if __name__ == "__main__":
    main()
