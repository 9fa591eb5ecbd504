"""Operator-request service of the test vault: RPC records straight on TCP.

Each record is a whole RPC message whose first word is its own length. Once a
temporary key has been agreed (procedure 76), bytes 4.. of every record in both
directions are enciphered with Blowfish keyed from that key.
"""
import vault_ciphers as vc
import vault_wire as vw
from vault_core import OPERATOR_PROGRAM, OPERATOR_VERSION, Closed, now_datetime, pause, random_text

MAX_RECORD = 139264
SERVICE = "vsmp"


def _hex_field(text):
    return b"%4x" % len(text) + text


def key_exchange_reply(peer, request, faults):
    """The enciphered reply to a key-exchange request and the temporary key it carries."""
    secret = peer.scenario.secret
    clear = vc.c_text(vc.Blowfish(secret, peer.scenario.iv).crypt(request, False))
    try:
        n = int(clear[:4].strip() or b"x", 16)
    except ValueError:
        raise Closed("key exchange request with a bad length field")
    challenge = clear[4:4 + n]
    if len(challenge) != n:
        raise Closed("key exchange request shorter than its length field")
    key = random_text(200 if faults.get("keyLong200") else 24)
    echo = bytearray(challenge)
    if faults.get("keyWrongEcho") and echo:
        echo[0] = echo[0] % 255 + 1
    first = b"00zz" if faults.get("keyField00zz") else b"%4x" % 4
    text = first + b"VSMP" + _hex_field(bytes(echo)) + _hex_field(key) + b"\0"
    if faults.get("keyReplyLong"):
        text = text.ljust(300, b"\0")
    return vc.Blowfish(secret, peer.scenario.iv).crypt(text, True), key, challenge, clear[:4]


def serve(peer):
    scenario = peer.scenario

    def handle(link):
        peer.events.log("connection", service=SERVICE, port=link.peer[1], tls=False)
        vers = scenario.operator["version"]
        requests = {}
        if scenario.operator.get("key"):  # a key agreed beforehand: records are enciphered from the first
            link.cipher = vc.Blowfish(scenario.operator["key"].encode("latin-1"), scenario.iv)
        while True:
            try:
                record = link.recv_frame(MAX_RECORD)
            except Closed as e:
                peer.events.log("closed", service=SERVICE, port=link.peer[1], reason=str(e))
                return
            try:
                call = vw.decode_call(record)
            except vw.WireError as e:
                peer.events.log("bad-record", service=SERVICE, length=len(record), error=str(e))
                raise Closed("record is not a call")
            xid, proc = call["xid"], call["proc"]
            entry = {"service": SERVICE, "xid": xid, "program": call["prog"], "version": call["vers"],
                     "procedure": proc, "credentials": [call["cred"][0], call["cred"][1].hex()],
                     "enciphered": link.cipher is not None, "length": len(record)}
            results, args, new_key = None, {}, None
            r = vw.XdrReader(call["args"])
            try:
                if call["prog"] != OPERATOR_PROGRAM:
                    results = (1, 0, 0)
                elif call["vers"] != OPERATOR_VERSION:
                    results = (2, OPERATOR_VERSION, OPERATOR_VERSION)
                elif proc == 1:
                    op = scenario.operator
                    results = vw.XdrWriter().i32(op["first"]).i32(op["version"]).i32(op["status"]).bytes()
                elif proc == 2:
                    results = vw.XdrWriter().datetime(now_datetime()).i32(scenario.operator["disconnectStatus"]).bytes()
                elif proc == 17:
                    requester = r.i32("requester id")
                    args = {"requester": requester, "number": r.i32("request number"), "code": r.i32("request code"),
                            "question": r.counted("question", MAX_RECORD).decode("latin-1"),
                            "answers": r.counted("answers", MAX_RECORD).decode("latin-1"),
                            "value": r.i32("value")}
                    args["value2"] = r.i32("second value") if vers >= 7 else 0
                    requests[requester] = args
                    results = vw.XdrWriter().i32(scenario.operator["setStatus"]).bytes()
                elif proc == 20:
                    requester = r.i32("requester id")
                    args = {"requester": requester}
                    answers = scenario.operator["answers"]
                    answer = answers.get(str(requester), answers.get("*"))
                    status = scenario.operator["answerStatus"] if answer is not None else 0
                    results = vw.XdrWriter().counted((answer or "").encode("latin-1")).i32(status).bytes()
                elif proc == 76:
                    body = r.counted("key exchange bytes", MAX_RECORD)
                    args = {"length": len(body), "value": r.i32("key exchange value")}
                    knobs = {name: peer.faults.take(name, SERVICE, 76)
                             for name in ("keyReplyLong", "keyWrongEcho", "keyField00zz", "keyLong200")}
                    reply, new_key, challenge, length_field = key_exchange_reply(peer, body, knobs)
                    args["challengeLength"] = len(challenge)
                    args["lengthField"] = length_field.decode("latin-1")
                    args["challengeHasZero"] = 0 in challenge
                    args["keyLength"] = len(new_key)
                    results = vw.XdrWriter().counted(reply).i32(0).bytes()
                if isinstance(results, bytes) and r.remaining():
                    args["trailing"] = r.remaining()
            except vw.WireError as e:
                entry["error"] = str(e)
                results = (4, 0, 0)
            entry["arguments"] = args
            peer.events.log("call", **entry)
            records, ordinary = peer.reply_for(SERVICE, xid, proc, results, link)
            for one in records:
                send_record(peer, link, one, proc)
            if new_key is not None and ordinary:  # every later record travels under the new key
                link.cipher = vc.Blowfish(new_key, scenario.iv)
    return handle


def send_record(peer, link, record, proc):
    if link.cipher is not None:
        record = record[:4] + link.cipher.crypt(record[4:], True)
    split = peer.faults.take("split", SERVICE, proc)
    if not split:
        link.send_raw(record)
        return
    at = 0
    for size in split.get("value", [len(record) // 2]):
        link.send_raw(record[at:at + size])
        at += size
        pause(link, split.get("pauseMs", 200))
    link.send_raw(record[at:])
