#!/usr/bin/python3
"""Writes messages with python3-protobuf classes generated from a folder of
.proto files: proto_writer.py <protoc> <proto dir> <work dir> <cases file>
Each line of the cases file is <full message name> TAB <form> TAB <input>,
where the form is "text" (the input is the message in text format) or
"bytes" (the input is hexadecimal wire bytes, parsed partially). Prints one
line per case: the message serialised again, in hexadecimal, or ERROR."""
import glob
import importlib
import os
import subprocess
import sys

from google.protobuf import descriptor_pool, text_format


def message_class(full_name):
    descriptor = descriptor_pool.Default().FindMessageTypeByName(full_name)
    module = importlib.import_module(descriptor.file.name[:-len(".proto")] + "_pb2")
    package = descriptor.file.package
    relative = full_name[len(package) + 1:] if package else full_name
    cls = module
    for part in relative.split("."):
        cls = getattr(cls, part)
    return cls


def main():
    protoc, proto_dir, work, cases = sys.argv[1:5]
    protos = sorted(glob.glob(os.path.join(proto_dir, "*.proto")))
    subprocess.run([protoc, "--python_out=" + work, "-I", proto_dir] + protos, check=True)
    sys.path.insert(0, work)
    for proto in protos:
        importlib.import_module(os.path.basename(proto)[:-len(".proto")] + "_pb2")
    with open(cases) as f:
        for line in f:
            full_name, form, data = line.rstrip("\n").split("\t", 2)
            message = message_class(full_name)()
            try:
                if form == "text":
                    text_format.Parse(data, message)
                else:
                    message.MergeFromString(bytes.fromhex(data))
            except Exception:
                print("ERROR")
                continue
            print(message.SerializePartialToString().hex())


if __name__ == "__main__":
    main()
