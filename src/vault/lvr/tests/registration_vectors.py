"""Byte vectors of the vault's registration records, written with struct.

The vault's XDR pads nothing: an int is 4 bytes big-endian, a string or a
byte block is a 4-byte count and the bytes, a single byte is one raw byte.
Prints one line per vector: its name and its bytes in hex.
"""
import struct


def i32(value):
    return struct.pack(">i", value)


def u32(value):
    return struct.pack(">I", value)


def text(value):
    data = value if isinstance(value, bytes) else value.encode("utf-8")
    return u32(len(data)) + data


def computer(comp_id="", location=0, alias="", host="", domain="", address="",
             os_type="", os_version="", agent=""):
    return (text(comp_id) + i32(location) + text(alias) + text(host) + text(domain) +
            text(address) + text(os_type) + text(os_version) + text(agent))


def task(task_id="", vault_id="", computer_id="", name=""):
    return text(task_id) + text(vault_id) + text(computer_id) + text(name)


FULL_COMPUTER = computer("C-1", 77, "alias", "host", "dom", "10.1.2.3", "Windows", "10.0",
                         "8.60.8791")
FULL_TASK = task("T-9", "V-1", "C-1", "Nightly")
SECOND_TASK = task("T-9", "V-1", "C-1", "Weekly")

VECTORS = {
    # arguments (the client encodes)
    "text_abcde": text("abcde"),
    "computer_empty": computer(),
    "computer_full": FULL_COMPUTER,
    "args_42001": text("V-1") + FULL_COMPUTER,
    "args_42002": text("V-1") + computer() + FULL_COMPUTER,
    "args_42004": text("V-1") + text("host"),
    "args_42005": i32(1) + text("V-1"),
    "args_42006": text("V-1") + text("C-1") + task("", "V-1", "C-1", "Nightly"),
    "args_42007": text("V-1") + text("C-1") + FULL_TASK + SECOND_TASK,
    "args_42008": text("V-1") + text("C-1") + text("T-9"),
    "args_42010": text("C-1") + text("T-9"),
    "args_420010": i32(0) + text("V-1") + text("C-1"),
    "args_420011": (text("V-1") + text("C-1") + text("T-9") + text("Schedule.cfg") + i32(3) +
                    text(b"\x00\x01\xfe")),
    "args_420012": text("V-1") + text("C-1") + text("T-9") + text("pelmar.cfg") + i32(4096),
    "args_420013": i32(0),
    "args_420014": i32(5) + i32(-2),
    "args_420015": text("V-1") + text("C-1") + bytes([7]),
    "args_3001": text("token"),
    "args_3003": text("token") + text("V-1") + text("guid-1"),
    # replies (the vault encodes)
    "reply_42001_zero_byte": text(b"ab\x00cd") + i32(1),
    "reply_42004": FULL_COMPUTER + i32(1),
    "reply_42005_two": (u32(2) + FULL_COMPUTER + computer("C-2", -1, host="other") + i32(1) +
                        i32(1)),
    "reply_42005_none": u32(0) + i32(0) + i32(1),
    "reply_42005_six": u32(6) + computer() * 6 + i32(0) + i32(1),
    "reply_420010_one": u32(1) + FULL_TASK + i32(0) + i32(1),
    "reply_42011": u32(2) + text("10.0.0.1") + text("10.0.0.2"),
    "reply_420012_ten": text(b"0123456789") + i32(2) + i32(1),
    "reply_420013": u32(2) + i32(1) + text("Nightly.wyvc") + i32(5) + text("pelmar.cfg") + i32(1),
    "reply_420014": i32(1) + text("global"),
    "reply_55002_twice": (u32(3) + text("AlternatrIvavuList") + text("0") + text("Other") +
                          text("x") + text("AlternatrIvavuList") + text("1") + i32(1)),
    "reply_3000": (u32(4) + text("vault-b") + u32(1800) + text("vault-a") + u32(65536 + 1800) +
                   text("vault-b") + u32(1800) + text("vault-a") + u32(1800) + i32(1)),
    "reply_3001": text(b"next\x00token") + i32(4) + i32(1),
}

for name, data in VECTORS.items():
    print(name, data.hex())
