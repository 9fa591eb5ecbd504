#!/usr/bin/python3
"""A fake worker agent for tests of the coordinator's worker side.

fake_worker.py --endpoint tcp://127.0.0.1:PORT --identity NAME --scenario FILE
               --protoc PROTOC --proto-dir DIR --work DIR [--capture DIR]

It connects over TCP with TLS (tavro_peer), publishes "BackupAndRestore" and
"HostInformation", sends "HB" heartbeats to "BrokerClientMonitor" and answers
the coordinator's requests as its scenario file (JSON) says. The protocol
classes are generated from our .proto files with protoc into --work.

Scenario keys (all optional):
  "acknowledge": true       answer BackupRequest/RestoreRequest (false: never)
  "start": [step...]        events sent after acknowledging a start
  "status": {...} | "wrong" | null
                            GetStatus answer: status fields, another message
                            kind, or silence
  "cancel": "reply" | "silence"
  "accessibility": true | false | null (silence)
  "heartbeat_ms": 1000
  "system_uuid": TEXT       the system UUID announced to the broker
  "vss": {"snapshot": TEXT, "left_out": [machine names]}
                            the worker's own snapshot blob (see "auto" below)
A step sends one event request to "BackupAndRestoreEvents" and waits for its
answer before the next step goes:
  {"kind": "Started"} | {"kind": "Notify", "object": O, "text": T}
  {"kind": "Error", "object": O, "code": N}
  {"kind": "Checkpoint", "object": O, "size": N}      (object COMPLETE)
  {"kind": "Complete", "state": S, "payload": P}
  {"batch": [step...], "first": N}                    one OperationBatchRequest
  {"kind": "auto"}    Backup.VSSOnly: Notify per left-out machine, then
                      Complete with the snapshot blob as payload; other
                      backups: Complete FAILED_BadParameters unless
                      "Backup.SerializedVSSSnapshot" decodes to the blob,
                      else one Checkpoint (or Error for names in "fail") per
                      "HypervBackupAssignments" entry, then Complete;
                      restores: one Checkpoint per "HyperV.RestoreAssignments"
                      element, then Complete.
"operation_id" in a step overrides the started operation's id.

Commands on stdin, one JSON object a line:
  {"cmd": "heartbeats", "on": false}     stop (or restart) heartbeats
  {"cmd": "send", "operation_id": ID, "steps": [step...]}
  {"cmd": "file", "message": M, "fields": {...}}
                                         one FileTransfers request (M a
                                         message of file_transfer.proto)
  {"cmd": "quit"}
Everything received is printed as one JSON line on stdout ("event": ...).
It waits for the broker as long as it takes; when the connection ends (the
agent stopped or restarted) it prints "disconnected", connects again with
a new TLS session and, once connected, announces itself again: "ready" with
the connection's number.
"""

import argparse
import base64
import collections
import glob
import json
import os
import ssl
import subprocess
import sys
import time

import zmq
import zmq.utils.monitor
from google.protobuf import json_format

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tavro_peer  # noqa: E402

COORDINATOR = b"__COORDINATOR"
EVENTS = b"BackupAndRestoreEvents"


def emit(**fields):
    sys.stdout.write(json.dumps(fields, sort_keys=True) + "\n")
    sys.stdout.flush()


def load_protocol(protoc, proto_dir, work):
    protos = sorted(glob.glob(os.path.join(proto_dir, "*.proto")))
    os.makedirs(work, exist_ok=True)
    subprocess.run([protoc, "--python_out=" + work, "-I", proto_dir] + protos, check=True)
    sys.path.insert(0, work)
    import host_information_pb2
    import worker_manage_pb2
    import file_transfer_pb2
    return worker_manage_pb2, host_information_pb2, file_transfer_pb2


def free_text(text, severity=1):
    """An I18N message in its JSON form: the free-text message 8383."""
    return json.dumps({"Id": 8383, "Component": "OSTV", "Function": "", "Username": "", "Severity": severity,
                       "Time": "", "Origin": "", "Parameters": [text]})


class Worker:
    def __init__(self, args):
        self.wm, self.hi, self.ft = load_protocol(args.protoc, args.proto_dir, args.work)
        with open(args.scenario, encoding="utf-8") as f:
            self.scenario = json.load(f)
        self.capture = args.capture
        self.captured = 0
        self.identity = args.identity.encode()
        self.endpoint = args.endpoint
        self.context = zmq.Context()
        self.peer = None
        self.monitor = None
        self.connections = 0
        self.heartbeats = True
        self.heartbeat_ms = int(self.scenario.get("heartbeat_ms", 1000))
        self.next_heartbeat = 0.0
        # Event requests wait one at a time: (operation id, step) pairs.
        self.queue = collections.deque()
        self.waiting = None
        self.running = True

    # --- messages ---------------------------------------------------------

    def kind_of(self, base):
        for field, value in base.ListFields():
            if field.is_extension:
                return field.message_type.name, value
        return None, None

    def wrap(self, name, fill):
        base = self.wm.MessageBase()
        message = base.Extensions[getattr(self.wm, name).ID]
        message.SetInParent()
        fill(message)
        return base

    def status(self, target, fields):
        for key, value in fields.items():
            setattr(target, key, value)

    def event(self, operation_id, step):
        """The MessageBase of one event step."""
        kind = step["kind"]
        if kind == "Started":
            return self.wrap("OperationStartedRequest", lambda m: setattr(m, "operation_id", operation_id))
        if kind == "Notify":
            def fill(m):
                m.operation_id = operation_id
                m.object_name = step.get("object", "")
                m.message = step.get("raw", free_text(step.get("text", "")))
            return self.wrap("OperationNotifyRequest", fill)
        if kind == "Error":
            def fill(m):
                m.operation_id = operation_id
                m.object_name = step.get("object", "")
                m.severity = self.wm.kOperationError
                m.error_code = int(step.get("code", 0))
            return self.wrap("OperationErrorRequest", fill)
        if kind == "Checkpoint":
            def fill(m):
                m.operation_id = operation_id
                self.status(m.status, {"object_name": step.get("object", ""), "object_state": "COMPLETE",
                                       "object_size": int(step.get("size", 0)), "operation_state": "RUNNING"})
            return self.wrap("OperationCheckpointRequest", fill)
        if kind == "Complete":
            def fill(m):
                m.operation_id = operation_id
                m.payload = step.get("payload", "").encode("latin-1")
                self.status(m.final_status, {"operation_state": step.get("state", "COMPLETE")})
            return self.wrap("OperationCompleteRequest", fill)
        raise ValueError("unknown step kind " + kind)

    def send_step(self, operation_id, step):
        operation_id = step.get("operation_id", operation_id)
        if "batch" in step:
            def fill(m):
                entry = m.operation_requests.add()
                entry.operation_id = operation_id
                entry.message_number = int(step.get("first", 0))
                for item in step["batch"]:
                    entry.messages.add().CopyFrom(self.event(operation_id, item))
            base = self.wrap("OperationBatchRequest", fill)
        else:
            base = self.event(operation_id, step)
        self.waiting = self.peer.request(COORDINATOR, EVENTS, base.SerializeToString())

    def pump_queue(self):
        while self.waiting is None and self.queue:
            operation_id, step = self.queue.popleft()
            if step.get("kind") == "auto":
                self.queue.extendleft(reversed([(operation_id, s) for s in self.auto_steps(operation_id)]))
                continue
            self.send_step(operation_id, step)

    # --- automatic answers from the task ----------------------------------

    def auto_steps(self, operation_id):
        task = self.tasks.get(operation_id, {})
        vss = self.scenario.get("vss", {})
        blob = vss.get("snapshot", "")
        if "HyperV.RestoreAssignments" in task or operation_id.startswith("RESTORE"):
            steps = [{"kind": "Started"}]
            for element in as_list(task.get("HyperV.RestoreAssignments")):
                steps.append({"kind": "Checkpoint", "object": str(element.get("VirtualMachineId", "")), "size": 1})
            return steps + [{"kind": "Complete", "state": "COMPLETE"}]
        if truthy(task.get("Backup.VSSOnly")):
            steps = [{"kind": "Started"}]
            for name in vss.get("left_out", []):
                steps.append({"kind": "Notify", "object": name, "text": name + " was left out of the snapshot."})
            return steps + [{"kind": "Complete", "state": "COMPLETE", "payload": blob}]
        steps = [{"kind": "Started"}]
        if decoded_snapshot(task.get("Backup.SerializedVSSSnapshot")) != blob.encode("latin-1"):
            return steps + [{"kind": "Complete", "state": "FAILED_BadParameters"}]
        for entry in as_list(task.get("HypervBackupAssignments")):
            machine = str(entry.get("VirtualMachineId", ""))
            if machine in self.scenario.get("fail", []):
                steps.append({"kind": "Error", "object": machine, "code": 0})
            else:
                steps.append({"kind": "Checkpoint", "object": machine, "size": 1024})
        return steps + [{"kind": "Complete", "state": "COMPLETE"}]

    # --- requests from the coordinator ------------------------------------

    def save(self, kind, payload):
        if not self.capture:
            return ""
        self.captured += 1
        path = os.path.join(self.capture, "%03d-%s.bin" % (self.captured, kind))
        with open(path, "wb") as f:
            f.write(payload)
        return path

    def on_worker_request(self, frame, notification):
        base = self.wm.MessageBase()
        base.ParseFromString(frame["payload"])
        kind, message = self.kind_of(base)
        line = {"event": "notification" if notification else "request", "kind": kind,
                "sender": frame["sender"].decode(), "capture": self.save(kind, frame["payload"])}
        if kind in ("BackupRequest", "RestoreRequest"):
            options = message.backup_options if kind == "BackupRequest" else message.restore_options
            line["operation_id"] = message.operation_id
            line["options_valid"] = parse_json(options) is not None
            self.tasks[message.operation_id] = parse_json(options) or {}
            emit(**line)
            if self.scenario.get("acknowledge", True):
                self.peer.answer(frame, self.wrap("AcknowledgeResponse", lambda m: None).SerializeToString())
                for step in self.scenario.get("start", []):
                    self.queue.append((message.operation_id, step))
            return
        if kind in ("CancelRequest", "GetStatusRequest"):
            line["operation_id"] = message.operation_id
            line["object_name"] = message.object_name
        if kind == "CancelRequest":
            line["terminate"] = message.terminate
        if kind == "ReleaseSnapshotRequest":
            line["snapshot"] = message.snapshot_data.decode("latin-1")
        if kind == "CleanupVMRequest":
            line["name"] = message.virtual_machine_name
            line["options_valid"] = parse_json(message.cleanup_options) is not None
        emit(**line)
        if notification:
            return
        if kind == "CancelRequest" and self.scenario.get("cancel", "reply") == "reply":
            self.peer.answer(frame, self.wrap("AcknowledgeResponse", lambda m: None).SerializeToString())
        if kind == "GetStatusRequest":
            answer = self.scenario.get("status")
            if answer == "wrong":
                self.peer.answer(frame, self.wrap("AcknowledgeResponse", lambda m: None).SerializeToString())
            elif answer is not None:
                self.peer.answer(frame, self.wrap("GetStatusResponse",
                                                  lambda m: self.status(m.status, answer)).SerializeToString())

    def on_host_information(self, frame):
        request = self.hi.HostInformationRequestMessage()
        request.ParseFromString(frame["payload"])
        emit(event="request", kind="HostInformationRequestMessage", type=request.type, contents=request.contents)
        result = self.scenario.get("accessibility")
        if result is None:
            return
        response = self.hi.HostInformationResponseMessage()
        response.result = bool(result)
        self.peer.answer(frame, response.SerializeToString())

    def on_reply(self, frame):
        if frame["id"] != self.waiting:
            emit(event="reply", kind="unexpected", id=frame["id"])
            return
        self.waiting = None
        if frame["type"] == tavro_peer.ERROR:
            emit(event="error", message=tavro_peer.error_message(frame))
            return
        if self.file_request is not None and frame["id"] == self.file_request:
            self.file_request = None
            base = self.ft.MessageBase()
            base.ParseFromString(frame["payload"])
            kind, message = self.kind_of(base)
            emit(event="reply", kind=kind, fields=json_format.MessageToDict(message) if message else {})
            return
        base = self.wm.MessageBase()
        base.ParseFromString(frame["payload"])
        kind, message = self.kind_of(base)
        line = {"event": "reply", "kind": kind}
        if kind == "OperationBatchResponse":
            line["lists"] = [{"operation_id": l.operation_id, "message_number": l.message_number,
                              "acknowledged": len(l.messages)} for l in message.operation_responses]
        emit(**line)

    def on_frame(self, frame):
        if frame["type"] in (tavro_peer.REPLY, tavro_peer.ERROR):
            self.on_reply(frame)
        elif frame["service"] == b"HostInformation" and frame["type"] == tavro_peer.REQUEST:
            self.on_host_information(frame)
        elif frame["service"] == b"BackupAndRestore":
            self.on_worker_request(frame, frame["type"] == tavro_peer.NOTIFICATION)
        else:
            emit(event="unexpected", type=frame["type"], service=frame["service"].decode("latin-1"))

    # --- commands ---------------------------------------------------------

    def on_command(self, line):
        try:
            command = json.loads(line)
        except ValueError:
            emit(event="bad-command", line=line.strip())
            return
        name = command.get("cmd")
        if name == "heartbeats":
            self.heartbeats = bool(command.get("on", True))
        elif name == "send":
            for step in command.get("steps", []):
                self.queue.append((command.get("operation_id", ""), step))
        elif name == "file":
            base = self.ft.MessageBase()
            message = base.Extensions[getattr(self.ft, command["message"]).ID]
            message.SetInParent()
            json_format.ParseDict(command.get("fields", {}), message)
            self.file_request = self.peer.request(COORDINATOR, b"FileTransfers", base.SerializeToString())
            self.waiting = self.file_request
        elif name == "quit":
            self.running = False
        emit(event="command", cmd=name)

    # --- the connection ---------------------------------------------------

    def connect(self, poller):
        """A new connection and TLS session; announced once its handshake is done."""
        self.peer = tavro_peer.Peer(self.context, self.identity, self.endpoint, wait=False)
        self.monitor = self.peer.socket.get_monitor_socket(zmq.EVENT_DISCONNECTED)
        self.announced = False
        poller.register(self.peer.socket, zmq.POLLIN)
        poller.register(self.monitor, zmq.POLLIN)

    def disconnect(self, poller):
        poller.unregister(self.peer.socket)
        poller.unregister(self.monitor)
        self.peer.socket.disable_monitor()
        self.monitor.close(0)
        self.peer.close()

    def reconnect(self, poller, reason):
        """The agent went away (a restart, say): its TLS session went with
        it, so the worker starts a new one on a new socket. A reply that was
        awaited will not come; the steps still queued go on."""
        emit(event="disconnected", reason=reason, waiting=self.waiting)
        self.disconnect(poller)
        self.waiting = None
        self.file_request = None
        self.connect(poller)

    def announce(self):
        if "system_uuid" in self.scenario:
            self.peer.system_uuid(self.scenario["system_uuid"].encode())
        self.peer.publish(b"BackupAndRestore")
        self.peer.publish(b"HostInformation")
        self.peer.send(tavro_peer.encode(tavro_peer.NOTIFICATION, 0, COORDINATOR, b"BrokerClientMonitor",
                                         payload=b"HB"))
        self.next_heartbeat = time.monotonic() + self.heartbeat_ms / 1000.0
        self.announced = True
        self.connections += 1
        emit(event="ready", identity=self.identity.decode(), connection=self.connections)

    def run(self):
        self.tasks = {}
        self.file_request = None
        poller = zmq.Poller()
        poller.register(sys.stdin.fileno(), zmq.POLLIN)
        self.connect(poller)
        while self.running:
            if self.announced:
                self.pump_queue()
                wait = max(0, int((self.next_heartbeat - time.monotonic()) * 1000))
            else:
                wait = None
            for item, _ in poller.poll(wait):
                if item == self.monitor:
                    zmq.utils.monitor.recv_monitor_message(self.monitor)
                    self.reconnect(poller, "the broker closed the connection")
                    break
                if item == self.peer.socket:
                    try:
                        frame = self.peer.receive_part(0)
                    except ssl.SSLError as e:
                        self.reconnect(poller, "TLS: %s" % e)
                        break
                    if not self.announced and self.peer.ready:
                        self.announce()
                    if frame is not None:
                        self.on_frame(frame)
                elif item == sys.stdin.fileno():
                    line = sys.stdin.readline()
                    if not line:
                        self.running = False
                    elif line.strip():
                        self.on_command(line)
            if self.announced and time.monotonic() >= self.next_heartbeat:
                if self.heartbeats:
                    self.peer.send(tavro_peer.encode(tavro_peer.NOTIFICATION, 0, COORDINATOR,
                                                     b"BrokerClientMonitor", payload=b"HB"))
                self.next_heartbeat = time.monotonic() + self.heartbeat_ms / 1000.0
        self.disconnect(poller)
        self.context.term()


def parse_json(data):
    try:
        return json.loads(data.decode("utf-8"))
    except (UnicodeDecodeError, ValueError):
        return None


def as_list(value):
    if value is None:
        return []
    if isinstance(value, list):
        return [v for v in value if isinstance(v, dict)]
    if isinstance(value, dict):
        # A list of one property set is written as the set itself.
        return [value]
    return []


def truthy(value):
    return value in (True, 1, "1", "true", "True")


def decoded_snapshot(value):
    if not isinstance(value, str):
        return None
    try:
        return base64.b64decode(value, validate=True)
    except ValueError:
        return value.encode("latin-1", "replace")


def main():
    parser = argparse.ArgumentParser()
    for name in ("--endpoint", "--identity", "--scenario", "--protoc", "--proto-dir", "--work"):
        parser.add_argument(name, required=True)
    parser.add_argument("--capture", default="")
    Worker(parser.parse_args()).run()


if __name__ == "__main__":
    main()
