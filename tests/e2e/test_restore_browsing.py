"""A job with two safesets in a run folder, browsed, searched and its log
paged by a console that posts to the older agent's direct-console listener
with curl."""

import os
import socket
import struct
import time
import xml.etree.ElementTree as ET

from console_setup import find_all, pelmar_configuration, post_over_tls, text_of
from ostravel_process import OstravelTestCase, free_port, main

FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures")


def catalog_v4(entries):
    """A version-4 catalogue: common header, then one record per entry with
    its size and kind, no date, and the name in full (Windows name type)."""
    out = bytearray(struct.pack("<BBHIB", 0xFA, 0xF0, 4, 0, 8))
    for name, kind in entries:
        size = 1 if kind == 3 else 0
        count = 1 if size else 0
        control = count | (kind << 12)
        out += struct.pack("<H", control)
        out += size.to_bytes(count, "big")
        out += struct.pack("<I", 0)
        out += bytes([8, 0]) + name.encode() + b"\0"
    return bytes(out)


def synch_set(safesets):
    """A version-3 synch file with one local disk record per safeset."""
    out = bytearray(b"\xFA\xF3" + struct.pack("<HI", 3, 1))
    for number in safesets:
        out += b"\xA5\x01" + struct.pack("<IIII", number, 0, 1, 1)
        out += struct.pack("<Hh8BI", 0, 2026, 12, 15, 10, 0, 0, 0, 0, 0, 0)
        out += (0).to_bytes(8, "big") * 4
        out += struct.pack("<I", 2 | (2 << 8))
        out += b"D:\\Backups\0" + bytes([8])
        out += struct.pack("<6I", 0, 1, 30, 1, 60, 90)
    out += b"\xAA" + struct.pack("<I", 1)
    return bytes(out)


def browse_info(location, search=False, specs=()):
    spec_xml = "".join("<a:specs><a:name>%s</a:name><a:displayName/><a:localize>false"
                       "</a:localize><a:type>FILE</a:type></a:specs>" % s for s in specs)
    return ("<vorm:browser><a:search>%s</a:search><a:loadType>GOTO</a:loadType><a:page>1</a:page>"
            "<a:pageSize>50</a:pageSize><a:filters><a:startLocation>%s</a:startLocation>%s"
            "<a:returnType>ALL</a:returnType><a:recursive>false</a:recursive></a:filters>"
            "<a:sortDescending>false</a:sortDescending></vorm:browser>"
            % ("true" if search else "false", location, spec_xml))


class RestoreBrowsing(OstravelTestCase):
    def setUp(self):
        super().setUp()
        self.port = free_port()
        # A machine key of the test's own: nothing outside the run folder.
        self.key_folder = os.path.join(self.folder, "key")
        os.mkdir(self.key_folder, 0o700)
        previous = os.environ.get("OSTRAVEL_MACHINE_KEY_DIR")
        os.environ["OSTRAVEL_MACHINE_KEY_DIR"] = self.key_folder
        self.addCleanup(self.restore_key_folder, previous)
        config = os.path.join(self.folder, "Data", "Configuration")
        job = os.path.join(config, "Daily")
        os.makedirs(job)
        with open(os.path.join(config, "pelmar.cfg"), "w") as f:
            f.write(pelmar_configuration(self.port))
        # The catalogue search serves UNC file jobs only: the job backs up a
        # share.
        with open(os.path.join(FIXTURES, "taskdata", "example.wyvc")) as f:
            definition = f.read()
        self.assertIn("Include = C:\\Data", definition)
        with open(os.path.join(config, "Daily.wyvc"), "w") as f:
            f.write(definition.replace("Include = C:\\Data", "Include = \\\\fileserver\\Data"))
        with open(os.path.join(job, "SYNCH.DAT"), "wb") as f:
            f.write(synch_set([1, 2]))
        with open(os.path.join(job, "00000001.CAT"), "wb") as f:
            f.write(catalog_v4([("C:\\Data", 2), ("C:\\Data\\Reports", 2),
                                ("C:\\Data\\plan.docx", 3), ("C:\\Data\\notes.txt", 3)]))
        with open(os.path.join(job, "00000002.CAT"), "wb") as f:
            f.write(catalog_v4([("C:\\Data", 2), ("C:\\Data\\budget.docx", 3),
                                ("C:\\Data\\Reports", 2), ("C:\\Data\\Reports\\Q4", 2),
                                ("C:\\Data\\Reports\\Q4\\sales.docx", 3),
                                ("C:\\Data\\Reports\\Q4\\sales.xlsx", 3)]))
        with open(os.path.join(job, "BACKUP.LOG"), "w") as f:
            for i in range(1, 121):
                f.write("line %03d\n" % i)

    @staticmethod
    def restore_key_folder(previous):
        if previous is None:
            os.environ.pop("OSTRAVEL_MACHINE_KEY_DIR", None)
        else:
            os.environ["OSTRAVEL_MACHINE_KEY_DIR"] = previous

    def post(self, operation, body):
        return post_over_tls(self.folder, self.port, operation, body, 60)

    def wait_for_listener(self, process):
        # The listener starts with the older agent; the ceiling only ends a
        # run whose listener never comes.
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            self.assertIsNone(process.poll(), "the agent ended")
            try:
                with socket.create_connection(("127.0.0.1", self.port), timeout=5):
                    return
            except OSError:
                time.sleep(0.2)
        self.fail("no listener on port %d" % self.port)

    def test_browse_search_and_log_pages(self):
        process, _ = self.start_until_ready("-cmdline")
        self.addCleanup(process.communicate)
        self.addCleanup(process.kill)
        self.wait_for_listener(process)

        ids = "<vorm:jobId>Daily</vorm:jobId><vorm:safesetId>1</vorm:safesetId>" \
              "<vorm:safesetId>2</vorm:safesetId>"
        browse = self.post("browseSafesetCatalog", browse_info("C:\\Data") + ids)
        self.assertEqual(text_of(browse, "status"), "0", ET.tostring(browse))
        names = [text_of(e, "name") for e in find_all(browse, "entries")]
        # Containers first in each catalogue; C:\Data\budget.docx from the second.
        self.assertEqual(names, ["Reports", "plan.docx", "notes.txt", "budget.docx"])

        search = self.post(
            "catalogSearch",
            "<vorm:request><a:filenamePatterns>*.docx"
            "</a:filenamePatterns><a:searchAllSafesetsWithinDatesRange>false"
            "</a:searchAllSafesetsWithinDatesRange></vorm:request>")
        # The job's last safeset is searched for the pattern at every level;
        # each file comes back by its file name with its folder beside it.
        self.assertEqual(text_of(search, "status"), "0", ET.tostring(search))
        found = {}
        for entry in find_all(search, "entries"):
            annotation = text_of(entry, "xmlObject")
            values = {}
            if annotation:
                values = {text_of(pair, "field"): text_of(pair, "value")
                          for pair in ET.fromstring(annotation)}
            # The job id is the job's name and its task id.
            job = values.get("JobId", "").split(":", 1)[0]
            found[text_of(entry, "name")] = (job, values.get("FilePath"))
        # The path of a file is its volume without the colon and its folder.
        self.assertEqual(found, {"budget.docx": ("Daily", "C\\Data"),
                                 "sales.docx": ("Daily", "C\\Data\\Reports\\Q4")},
                         ET.tostring(search))

        page = self.post(
            "getLogPage",
            "<vorm:jobId>Daily</vorm:jobId><vorm:logName>BACKUP.LOG</vorm:logName>"
            "<vorm:browseInfo><a:loadType>GOTO</a:loadType><a:pageSize>50</a:pageSize>"
            "<a:page>3</a:page><a:filterLevel/><a:searchText/></vorm:browseInfo>")
        self.assertEqual(text_of(page, "status"), "0", ET.tostring(page))
        lines = text_of(page, "text").split("\n")
        self.assertEqual(lines[0], "line 101")
        self.assertEqual(lines[19], "line 120")
        self.assertEqual(text_of(page, "current"), "3")
        self.assertEqual(text_of(page, "estimate"), "3")
        self.assertEqual(text_of(page, "more"), "false")

        refused = self.post(
            "getLogPage",
            "<vorm:jobId>Daily</vorm:jobId><vorm:logName>../Global.wyvc</vorm:logName>"
            "<vorm:browseInfo><a:loadType>GOTO</a:loadType><a:pageSize>50</a:pageSize>"
            "<a:page>1</a:page><a:filterLevel/><a:searchText/></vorm:browseInfo>")
        self.assertEqual(text_of(refused, "status"), "-403")


if __name__ == "__main__":
    main()
