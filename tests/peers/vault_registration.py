"""Registration and redirection procedures of the test vault's storage-server program.

Records on the wire: 32-bit big-endian words, texts as a length word and the bytes
(no terminator, no padding), one raw byte for the agent type of 420015.
Results come from the scenario key "registration" (vault_peer.md).
"""
import os
import tempfile
import threading

import vault_wire as vw

COMPUTER_FIELDS = (("compIdString", "s"), ("customerLocationId", "i"), ("hostNameAlias", "s"),
                   ("hostName", "s"), ("domain", "s"), ("networkAddress", "s"), ("osType", "s"),
                   ("osVersion", "s"), ("agentVersion", "s"))
TASK_FIELDS = ("taskIdString", "vaultIdString", "computerIdString", "taskName")

PROCEDURES = {42001, 42002, 42003, 42004, 42005, 42006, 42007, 42008, 42009, 42010, 42011,
              420010, 420011, 420012, 420013, 420014, 420015, 420016, 3000, 3001, 3003}
# Procedures whose reply carries no result code.
NO_RESULT = {42010, 42011}

KEYS = {"results", "computerId", "taskId", "computers", "tasks", "pageSize", "boundAddresses",
        "fallbackAddresses", "uploadList", "configFiles", "downloadChunk", "globalId", "alternateVaults",
        "lvrToken", "backupStatus", "taskBackupStatus"}


def text(value):
    """A scenario text as the bytes the vault sends: UTF-8, so "\\u0000" puts a zero byte on the wire."""
    return value if isinstance(value, bytes) else str(value).encode("utf-8")


def shown(raw):
    return raw.decode("latin-1")


class Registration:
    """The scenario's registration part, checked when the scenario loads."""

    def __init__(self, data):
        if not isinstance(data, dict):
            raise ValueError("not an object")
        unknown = sorted(set(data) - KEYS)
        if unknown:
            raise ValueError("unknown keys: %s" % ", ".join(unknown))
        self.results = {}
        for proc, value in data.get("results", {}).items():
            if not proc.isdigit() or int(proc) not in PROCEDURES or int(proc) in NO_RESULT:
                raise ValueError("results of an unknown procedure %s" % proc)
            self.results[int(proc)] = value
        self.computer_id = data.get("computerId", "C0000001")
        self.task_id = data.get("taskId", "T0000001")
        self.computers = data.get("computers", [])
        self.tasks = data.get("tasks", [])
        self.page_size = data.get("pageSize", 5)
        self.bound = data.get("boundAddresses", {})
        self.fallback = data.get("fallbackAddresses", [])
        self.upload_list = [tuple(e) if isinstance(e, list) else (e["kind"], e["name"])
                            for e in data.get("uploadList", [])]
        self.config_files = {}
        for name, content in data.get("configFiles", {}).items():
            self.config_files[name] = bytes.fromhex(content["hex"]) if isinstance(content, dict) else text(content)
        self.download_chunk = data.get("downloadChunk")
        self.global_id = data.get("globalId", "")
        self.alternates = data.get("alternateVaults", [])
        self.lvr_token = data.get("lvrToken")
        self.backup_status = data.get("backupStatus", 0)
        self.task_backup_status = data.get("taskBackupStatus", {})
        self.calls = {}
        self.lock = threading.Lock()

    def result(self, proc, default=1):
        """The scripted result of this call: a list gives the first calls' results in order, then 1."""
        with self.lock:
            n = self.calls.get(proc, 0)
            self.calls[proc] = n + 1
        if proc not in self.results:
            return default
        value = self.results[proc]
        if isinstance(value, list):
            return value[n] if n < len(value) else 1
        return value


def read_computer(r):
    out = {}
    for name, kind in COMPUTER_FIELDS:
        out[name] = r.i32(name) if kind == "i" else shown(r.string(name))
    return out


def write_computer(w, c):
    for name, kind in COMPUTER_FIELDS:
        if kind == "i":
            w.i32(c.get(name, 0))
        else:
            w.string(text(c.get(name, "")))


def read_task(r):
    return {name: shown(r.string(name)) for name in TASK_FIELDS}


def write_task(w, t):
    for name in TASK_FIELDS:
        w.string(text(t.get(name, "")))


def plain_name(name):
    """A vault-supplied name as one file name in the upload folder."""
    if not name or name in (".", "..") or "/" in name or "\0" in name:
        return "_"
    return name


class RegistrationService:
    """Per-connection side of the procedures: listing cursors, uploads and downloads in progress
    live in the session, so a resumed connection carries on."""

    def __init__(self, peer, registration):
        self.peer = peer
        self.reg = registration
        self.events = peer.events

    def page(self, session, proc, new_search, entries, writer):
        cursors = session.cursors
        if new_search or proc not in cursors:
            cursors[proc] = 0
        at = cursors[proc]
        chunk = entries[at:at + self.reg.page_size]
        cursors[proc] = at + len(chunk)
        w = vw.XdrWriter().u32(len(chunk))
        for item in chunk:
            writer(w, item)
        return w, len(chunk), 1 if cursors[proc] < len(entries) else 0

    def serve(self, proc, r, session):
        """(logged arguments, encoded results) of one call; raises vw.WireError on bad arguments."""
        reg = self.reg
        args = {}
        w = vw.XdrWriter()
        if proc in (42001, 42003):
            args = {"vaultId": shown(r.string("vaultIDString")), "computer": read_computer(r)}
            if proc == 42001:
                result = reg.result(proc)
                w.string(text(reg.computer_id if result >= 1 else ""))
            else:
                result = reg.result(proc)
            w.i32(result)
        elif proc == 42002:
            args = {"vaultId": shown(r.string("vaultIDString")), "old": read_computer(r), "new": read_computer(r)}
            result = reg.result(proc)
            w.i32(result)
        elif proc == 42004:
            args = {"vaultId": shown(r.string("vaultIDString")), "compName": shown(r.string("compName"))}
            found = next((c for c in reg.computers if c.get("hostNameAlias") == args["compName"]), None) or \
                next((c for c in reg.computers if c.get("hostName") == args["compName"]), None)
            result = reg.result(proc, 1 if found else 0)
            write_computer(w, found or {})
            w.i32(result)
        elif proc == 42005:
            args = {"newSearch": r.i32("newSearch"), "vaultId": shown(r.string("vaultIDString"))}
            w, args["count"], more = self.page(session, proc, args["newSearch"], reg.computers, write_computer)
            result = reg.result(proc)
            w.i32(more).i32(result)
            args["more"] = more
        elif proc in (42006, 42009):
            args = {"vaultId": shown(r.string("vaultIDString")), "computerId": shown(r.string("computerIDString")),
                    "task": read_task(r)}
            result = reg.result(proc)
            if proc == 42006:
                w.string(text(reg.task_id if result >= 1 else ""))
            w.i32(result)
        elif proc == 42007:
            args = {"vaultId": shown(r.string("vaultIDString")), "computerId": shown(r.string("computerIDString")),
                    "first": read_task(r), "second": read_task(r)}
            result = reg.result(proc)
            w.i32(result)
        elif proc == 42008:
            args = {"vaultId": shown(r.string("vaultIDString")), "computerId": shown(r.string("computerIDString")),
                    "taskId": shown(r.string("taskIDString"))}
            result = reg.result(proc)
            w.i32(result)
        elif proc == 42010:
            args = {"computerId": shown(r.string("computerIdString")), "taskId": shown(r.string("taskIdString"))}
            w.string(text(reg.bound.get(args["taskId"], reg.bound.get("*", ""))))
            return args, w.bytes()
        elif proc == 42011:
            w.u32(len(reg.fallback))
            for address in reg.fallback:
                w.string(text(address))
            return args, w.bytes()
        elif proc == 420010:
            args = {"newSearch": r.i32("newSearch"), "vaultId": shown(r.string("vaultIDString")),
                    "computerId": shown(r.string("computerIDString"))}
            mine = [t for t in reg.tasks if t.get("computerIdString", args["computerId"]) == args["computerId"]]
            w, args["count"], more = self.page(session, proc, args["newSearch"], mine, write_task)
            result = reg.result(proc)
            w.i32(more).i32(result)
            args["more"] = more
        elif proc == 420011:
            args = {"vaultId": shown(r.string("vaultIDString")), "computerId": shown(r.string("computerIDString")),
                    "taskId": shown(r.string("taskIDString")), "filename": shown(r.string("filename")),
                    "more": r.i32("more")}
            data = r.counted("data")
            args["dataLength"] = len(data)
            result = reg.result(proc)
            if result == 1:
                self.upload(session, args, data)
            w.i32(result)
        elif proc == 420012:
            args = {"vaultId": shown(r.string("vaultIDString")), "computerId": shown(r.string("computerIDString")),
                    "taskId": shown(r.string("taskIDString")), "filename": shown(r.string("filename")),
                    "wanted": r.i32("length wanted")}
            content = reg.config_files.get(args["filename"])
            downloads = session.downloads
            at = downloads.get(args["filename"], 0)
            size = reg.download_chunk if reg.download_chunk is not None else max(args["wanted"], 0)
            piece = content[at:at + size] if content is not None else b""
            at += len(piece)
            more = 2 if content is not None and at < len(content) else 0
            downloads[args["filename"]] = at if more else 0
            result = reg.result(proc, 1 if content is not None else 0)
            w.counted(piece).i32(more).i32(result)
            args.update(dataLength=len(piece), more=more)
        elif proc == 420013:
            args = {"value": r.i32("value")}
            result = reg.result(proc)
            w.u32(len(reg.upload_list))
            for kind, name in reg.upload_list:
                w.i32(kind).string(text(name))
            w.i32(result)
        elif proc == 420014:
            args = {"first": r.i32("first"), "second": r.i32("second")}
            result = reg.result(proc)
            w.i32(result).string(text(reg.global_id))
        elif proc == 420015:
            args = {"vaultId": shown(r.string("vaultIDString")), "computerId": shown(r.string("computerIDString")),
                    "agentType": r.byte("agent type")}
            result = reg.result(proc)
            w.i32(result)
        elif proc == 420016:
            args = {"bypassSatellite": r.i32("bypassSatellite")}
            result = reg.result(proc)
            w.i32(result)
        elif proc == 3000:
            result = reg.result(proc)
            w.u32(len(reg.alternates))
            for address, port in reg.alternates:
                w.string(text(address)).u32(port)
            w.i32(result)
        elif proc in (3001, 3003):
            token = r.string("lvrToken")
            args = {"tokenLength": len(token)}  # a credential of the redirection: its length only
            status = reg.backup_status
            if proc == 3003:
                args["vaultId"] = shown(r.string("vaultId"))
                args["taskGuid"] = shown(r.string("taskGuid"))
                status = reg.task_backup_status.get(args["taskGuid"], reg.task_backup_status.get("*", 0))
            result = reg.result(proc)
            w.string(text(reg.lvr_token) if reg.lvr_token is not None else token).i32(status).i32(result)
        else:
            return args, None
        args["result"] = result
        return args, w.bytes()

    def upload(self, session, args, data):
        """Collects a file's chunks; the first chunk (bit 1) starts it, a chunk without data
        (bit 2 clear) ends it and stores it under uploads/<task id>/<file name>."""
        uploads = session.uploads
        key = (args["taskId"], args["filename"])
        if args["more"] & 1:
            uploads[key] = bytearray()
        buf = uploads.setdefault(key, bytearray())
        if args["more"] & 2:
            buf += data
            return
        del uploads[key]
        folder = os.path.join(self.peer.state_dir, "uploads", plain_name(args["taskId"]))
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, plain_name(args["filename"]))
        fd, tmp = tempfile.mkstemp(dir=folder, prefix=".upload-")
        with os.fdopen(fd, "wb") as f:
            f.write(buf)
            f.flush()
            os.fsync(f.fileno())
        os.replace(tmp, path)
        self.events.log("upload", task=args["taskId"], filename=args["filename"], length=len(buf),
                        stored=os.path.relpath(path, self.peer.state_dir))
