"""A console browses what to back up on the running agent: browseObjects
for "C:\\" posted with curl to the agent's direct console. Every listener of
the running agent is served by the coordinator's console channel, which
answers browseObjects with -7 (AGENT_FEATURE_NOT_IMPLEMENTED) and lists
nothing; the live browse itself is reached through the older agent's
direct console (legacy tests)."""

import xml.etree.ElementTree as ET

from console_setup import DirectConsoleCase, find_all, local
from ostravel_process import main


def children(element):
    return {local(c): c.text for c in element}


class BrowseLiveObjects(DirectConsoleCase):
    def browse(self, location, page_size=50):
        body = ("<m:browser><ad:search>false</ad:search><ad:loadType>GOTO</ad:loadType>"
                "<ad:page>1</ad:page><ad:pageSize>%d</ad:pageSize><ad:filters>"
                "<ad:startLocation>%s</ad:startLocation><ad:returnType>ALL</ad:returnType>"
                "<ad:recursive>false</ad:recursive></ad:filters>"
                "<ad:sortDescending>false</ad:sortDescending></m:browser>"
                "<m:dataSourceName>local_file</m:dataSourceName>" % (page_size, location))
        root = self.post("browseObjects", body)
        results = find_all(root, "result")
        self.assertEqual(len(results), 1, ET.tostring(root))
        status = children(results[0]).get("status")
        entries = []
        for entry in find_all(root, "entries"):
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
    main()
