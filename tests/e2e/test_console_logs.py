"""The agent's logs as a console on the same computer reads them, with curl
against the running agent's direct console: the list's entries and their
extended information parse as XML, and every listed name is found by the
page, the filtered page and the whole-file request alike."""

import os
import xml.etree.ElementTree as ET

from console_setup import DirectConsoleCase, local, result_of
from ostravel_process import main

PAGE = ("<m:jobId></m:jobId><m:logName>%s</m:logName><m:browseInfo>"
        "<ad:loadType>GOTO</ad:loadType><ad:pageSize>1000</ad:pageSize><ad:page>1</ad:page>"
        "%s</m:browseInfo>")


def children(element, name):
    return [c for c in element if local(c) == name]


class ConsoleLogs(DirectConsoleCase):
    def listed(self):
        root = self.post("loadLogFileList", "<m:logType>agent</m:logType><m:jobId></m:jobId>")
        self.assertEqual(result_of(root), (0, []), ET.tostring(root))
        return [e for e in root.iter() if local(e) == "entries"]

    def test_each_listed_entry_carries_its_information_as_xml(self):
        entries = self.listed()
        self.assertTrue(entries)
        for entry in entries:
            name = children(entry, "name")[0].text
            with self.subTest(name=name):
                custom = children(entry, "customInfo")
                self.assertEqual(len(custom), 1, ET.tostring(entry))
                self.assertEqual(custom[0].get("objectId"), "ExtendedLogFileInfo")
                text = children(custom[0], "xmlObject")[0].text
                info = ET.fromstring(text)
                fields = {local(c): c.text for c in info}
                xml = name.upper().endswith("XLOG")
                self.assertEqual(fields.get("format"), "XML" if xml else "TEXT", text)
                self.assertEqual(fields.get("filterable"), "true" if xml else "false", text)

    def test_listed_names_are_found_by_every_log_request(self):
        names = [children(e, "name")[0].text for e in self.listed()]
        self.assertIn("Service-Ostravel.XLOG", names)
        for name in names + ["No-Such.XLOG"]:
            with self.subTest(name=name):
                path = os.path.join(self.folder, "Data", "Logs", *name.split("\\"))
                expected = (0, []) if os.path.exists(path) else (-403, [name])
                whole = self.post("loadLogFile", "<m:jobId></m:jobId><m:logName>%s</m:logName>"
                                  "<m:truncate>false</m:truncate>" % name)
                self.assertEqual(result_of(whole), expected, ET.tostring(whole))
                page = self.post("getLogPage", PAGE % (name, ""))
                self.assertEqual(result_of(page), expected, ET.tostring(page))
                filtered = self.post("getFilteredLogPage", PAGE % (name, "<ad:type>ALL</ad:type>"))
                status, params = result_of(filtered)
                self.assertEqual(status, expected[0], ET.tostring(filtered))
                if status != 0:
                    continue
                # The log grows while the agent runs: the first line of each
                # answer is the file's first line.
                with open(path, encoding="utf-8") as f:
                    first = f.readline().rstrip("\n")
                buffer = [e for e in whole.iter() if local(e) == "buffer"][0].text or ""
                self.assertEqual(buffer.split("\n")[0], first)
                text = [e for e in page.iter() if local(e) == "text"][0].text or ""
                self.assertEqual(text.split("\n")[0], first)
                # An empty log has no lines.
                lines = [e for e in filtered.iter() if local(e) == "lines"]
                self.assertEqual(children(lines[0], "text")[0].text if lines else "", first)


if __name__ == "__main__":
    main()
