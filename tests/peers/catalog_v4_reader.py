#!/usr/bin/python3
"""Independent reader of version-4 catalog files (header and entry records).

Prints one line per entry:
kind size number2 number3 number4 number32 year month day hour minute zone type name-hex
"""
import struct
import sys


def main(path):
    data = open(path, "rb").read()
    lead, second, version, _value, _default_type = struct.unpack_from("<BBHIB", data, 0)
    if lead != 0xFA or second != 0xF0 or version != 4:
        sys.exit("not a version-4 catalog")
    pos = 9
    number32 = 0
    zone = 0
    previous = b""
    while pos < len(data):
        (control,) = struct.unpack_from("<H", data, pos)
        pos += 2
        numbers = []
        for shift in (0, 3, 6, 9):
            count = (control >> shift) & 7
            numbers.append(int.from_bytes(data[pos:pos + count], "big"))
            pos += count
        kind = (control >> 12) & 3
        if control & 0x8000:
            (number32,) = struct.unpack_from("<I", data, pos)
            pos += 4
        (packed,) = struct.unpack_from("<I", data, pos)
        pos += 4
        if packed & 0x80000000:
            (zone,) = struct.unpack_from("<H", data, pos)
            pos += 2
        name_type = data[pos]
        prefix = data[pos + 1]
        pos += 2
        head = b""
        if name_type == 119:
            head = data[pos:pos + 2]
            pos += 2
        end = data.index(b"\0", pos)
        rest = data[pos:end]
        pos = end + 1
        base = bytearray(previous)
        if name_type == 119:
            base[0:2] = head
        name = bytes(base[:prefix]) + rest
        previous = name
        offset = zone & 0x0FFF
        shown_zone = (0x1000 | offset) if offset else 0
        print(kind, numbers[0], numbers[1], numbers[2], numbers[3], number32,
              (packed >> 20) & 0x7FF, (packed >> 16) & 0xF, (packed >> 11) & 0x1F,
              (packed >> 6) & 0x1F, packed & 0x3F, shown_zone, name_type, name.hex())


if __name__ == "__main__":
    main(sys.argv[1])
