#!/usr/bin/python3
"""Writes disk volume property blobs of cluster physical-disk resources, as
the cluster service lays them out, into the folder given as the argument:

  mount_volume_info.bin   "MountVolumeInfo": u32 reserved, u32 count, then
                          24-byte entries (u64 length at 8, u8 type at 20,
                          the letter text from 21)
  disk_volume_info.bin    "DiskVolumeInfo" of Windows Server 2008: u32
                          count, u32 reserved, 40-byte entries (u32 drive
                          letter mask at 20)
  disk_volume_info_r2.bin the same with 48-byte entries
  disk_volume_info_40.bin a 40-byte "DiskVolumeInfo", too short for any
                          variant
"""

import os
import struct
import sys


def legacy_entry(length, ptype, letter):
    entry = bytearray(24)
    struct.pack_into("<Q", entry, 8, length)
    struct.pack_into("<B", entry, 20, ptype)
    entry[21:21 + len(letter)] = letter.encode("ascii")
    return bytes(entry)


def mask_entry(size, mask):
    entry = bytearray(size)
    struct.pack_into("<I", entry, 20, mask)
    return bytes(entry)


def main(folder):
    blobs = {
        "mount_volume_info.bin": struct.pack("<II", 0, 3)
        + legacy_entry(0x123456789, 7, "E")
        + legacy_entry(42, 6, "")
        # A letter text that runs to the entry's end: only its three bytes count.
        + legacy_entry(5, 1, "GHI"),
        "disk_volume_info.bin": struct.pack("<II", 3, 0)
        + mask_entry(40, 0x10) + mask_entry(40, 0) + mask_entry(40, 0x30),
        "disk_volume_info_r2.bin": struct.pack("<II", 1, 0) + mask_entry(48, 0x20),
        "disk_volume_info_40.bin": struct.pack("<II", 1, 0) + bytes(32),
    }
    for name, data in blobs.items():
        with open(os.path.join(folder, name), "wb") as out:
            out.write(data)


if __name__ == "__main__":
    main(sys.argv[1])
