#!/usr/bin/python3
"""Independent reader of a version-5 catalog, written from its record tables.

Walks the directory index from the device summary down, decodes every run
of entries, and prints one line per device, directory and entry:

  V <device> <children>
  D <full path> <parent full path or device> <children>
  E <directory full path> <name> <kind> <size> <n2> <n3> <n4> <n32> <yyyy-mm-dd hh:mm> <zone word>

Fields are separated by tabs. Exits with status 2 and a message on stderr
when the index is inconsistent: a directory reached twice, runs overlapping
or leaving entry bytes unreached, child arrays out of record order, or a
header that does not say version 5 and indexed.
"""
import struct
import sys


class Catalog:
    def __init__(self, data):
        self.data = data

    def u8(self, at):
        return self.data[at], at + 1

    def u16(self, at):
        return struct.unpack_from("<H", self.data, at)[0], at + 2

    def u32(self, at):
        return struct.unpack_from("<I", self.data, at)[0], at + 4

    def be(self, at, count):
        return int.from_bytes(self.data[at:at + count], "big"), at + count

    def cstring(self, at):
        end = self.data.index(b"\0", at)
        return self.data[at:end], end + 1


def fail(message):
    sys.stderr.write(message + "\n")
    sys.exit(2)


def decode_run(cat, at, count, state):
    """The entries of one run: (name bytes, fields...) and the end offset."""
    previous = b""
    out = []
    for _ in range(count):
        flags, at = cat.u16(at)
        counts = [(flags >> shift) & 7 for shift in (0, 3, 6, 9)]
        numbers = []
        for c in counts:
            value, at = cat.be(at, c)
            numbers.append(value)
        size, n2, n3, n4 = numbers
        if flags & 0x8000:
            state["n32"], at = cat.u32(at)
        date, at = cat.u32(at)
        if date & 0x80000000:
            zone, at = cat.u16(at)
            offset = zone & 0xFFF
            state["zone"] = offset | 0x1000 if offset != 0 else 0
        name_type, at = cat.u8(at)
        prefix, at = cat.u16(at)
        suffix, at = cat.cstring(at)
        if prefix > len(previous):
            fail("prefix %d longer than the previous name at %d" % (prefix, at))
        name = previous[:prefix] + suffix
        previous = name
        kind = 4 if flags & 0x1000 else 3
        when = "%04d-%02d-%02d %02d:%02d" % ((date >> 20) & 0x7FF, (date >> 16) & 0xF, (date >> 11) & 0x1F,
                                            (date >> 6) & 0x1F, date & 0x3F)
        out.append((name, kind, size, n2, n3, n4, state["n32"], when, state["zone"], name_type))
    return out, at


def main():
    with open(sys.argv[1], "rb") as f:
        cat = Catalog(f.read())
    data = cat.data
    if data[0:2] != b"\xfa\xf0":
        fail("no catalog header")
    version, _ = cat.u16(2)
    index, _ = cat.u32(9)
    mark, _ = cat.u32(13)
    if version != 5 or mark != 0xFFFFFFFF or index == 0:
        fail("version %d, index %d, mark %x" % (version, index, mark))

    lines = []
    covered = []  # (start, end) of every run's entry bytes
    visited = set()
    state = {"n32": 0, "zone": 0}
    first_record = len(data)

    def walk_children(array_at, parent_path):
        count, at = cat.u32(array_at)
        previous_child = -1
        for _ in range(count):
            child, at = cat.u32(at)
            if child <= previous_child:
                fail("child array at %d is not in record order" % array_at)
            previous_child = child
            visit(child, parent_path)
        return count

    def visit(record_at, parent_path):
        nonlocal first_record
        if record_at in visited:
            fail("directory record %d reached twice" % record_at)
        visited.add(record_at)
        first_record = min(first_record, record_at)
        suffix, at = cat.cstring(record_at)
        path = parent_path + suffix
        runs, at = cat.u32(at)
        if runs < 1:
            fail("directory %r without runs" % path)
        for _ in range(runs):
            start, at = cat.u32(at)
            count, at = cat.u32(at)
            entries, end = decode_run(cat, start, count, state)
            covered.append((start, end))
            for e in entries:
                lines.append("E\t%s\t%s\t%d\t%d\t%d\t%d\t%d\t%d\t%s\t%d" % (
                    path.decode("latin-1"), e[0].decode("latin-1"), e[1], e[2], e[3], e[4], e[5], e[6], e[7], e[8]))
        children, at = cat.u32(at)
        child_count = 0 if children == 0xFFFFFFFF else walk_children(children, path)
        lines.append("D\t%s\t%s\t%d" % (path.decode("latin-1"), parent_path.decode("latin-1"), child_count))

    devices, at = cat.u32(index)
    for _ in range(devices):
        name, at = cat.cstring(at)
        array, at = cat.u32(at)
        count = walk_children(array, name)
        lines.append("V\t%s\t%d" % (name.decode("latin-1"), count))

    covered.sort()
    position = 17
    for start, end in covered:
        if start != position:
            fail("entry bytes %d..%d not covered by exactly one run" % (position, start))
        position = end
    if position != first_record:
        fail("entries end at %d, directory records start at %d" % (position, first_record))

    sys.stdout.write("\n".join(lines) + ("\n" if lines else ""))


if __name__ == "__main__":
    main()
