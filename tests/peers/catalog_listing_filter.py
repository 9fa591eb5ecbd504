#!/usr/bin/python3
"""Brute-force reference listing of catalog entries.

Reads tab-separated entries "name<TAB>kind<TAB>size" (Windows names) from the
file given first and prints, for the directory given second (empty: the device
list), the files directly in it as "3 <name> <size>" and its child
directories as "D <name>", sorted. Directories compare without case.
"""
import sys


def main():
    entries = []
    with open(sys.argv[1], encoding="utf-8") as f:
        for line in f:
            name, kind, size = line.rstrip("\n").split("\t")
            entries.append((name, int(kind), int(size)))
    directory = sys.argv[2] if len(sys.argv) > 2 else ""
    out = set()
    if not directory:
        for name, _, _ in entries:
            out.add("1 " + name[: name.index("\\") + 1].upper())
    else:
        prefix = directory.lower()
        for name, kind, size in entries:
            if not name.lower().startswith(prefix):
                continue
            rest = name[len(prefix):]
            if "\\" in rest:
                out.add("D " + rest.split("\\")[0].lower())
            elif kind == 3:
                out.add("3 %s %d" % (rest, size))
            else:
                out.add("D " + rest.lower())
    for line in sorted(out):
        print(line)


main()
