#!/usr/bin/python3
"""Reads protocol payloads with python3-protobuf classes generated from our
.proto files: proto_reader.py <protoc> <proto dir> <work dir> <file>:<Message> [...]
Prints one line per payload: the message in text format (extensions
included), or PARSE-ERROR."""
import glob
import importlib
import os
import subprocess
import sys

from google.protobuf import text_format


def main():
    protoc, proto_dir, work = sys.argv[1:4]
    protos = sorted(glob.glob(os.path.join(proto_dir, "*.proto")))
    subprocess.run([protoc, "--python_out=" + work, "-I", proto_dir] + protos, check=True)
    sys.path.insert(0, work)
    for item in sys.argv[4:]:
        path, full_name = item.rsplit(":", 1)
        module_name, class_path = locate(full_name, protos)
        module = importlib.import_module(module_name)
        cls = module
        for part in class_path:
            cls = getattr(cls, part)
        message = cls()
        with open(path, "rb") as f:
            data = f.read()
        try:
            message.ParseFromString(data)
        except Exception:
            print("PARSE-ERROR")
            continue
        print(text_format.MessageToString(message, as_one_line=True))


def locate(full_name, protos):
    # The package is everything before the class name; the module is the
    # .proto file that declares that package.
    for proto in protos:
        with open(proto) as f:
            for line in f:
                if line.startswith("package "):
                    package = line.split()[1].rstrip(";")
                    if full_name.startswith(package + "."):
                        name = os.path.basename(proto)[:-len(".proto")] + "_pb2"
                        return name, full_name[len(package) + 1:].split(".")
    raise SystemExit("unknown message " + full_name)


if __name__ == "__main__":
    main()
