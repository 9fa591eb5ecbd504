"""Consoles that misbehave on the running agent's direct console (TLS on
loopback): one that resets its connection, one that holds a connection idle,
one that posts what is not a SOAP envelope, and a stop while connections are
open or while a call waits on a mail server that never greets. The agent
keeps serving the others and stops in order. Over TLS and over plain HTTP,
raw clients that pipeline, send bytes past or short of a body's length,
give conflicting lengths, long header lines, many blank lines, header
lines the SOAP engine reads otherwise, or chunked bodies, or half-close,
also within a header, get their requests split as HTTP/1.1 splits them; and a console that keeps each closed connection open after
its answer never runs out of connections."""

import json
import os
import select
import signal
import socket
import ssl
import struct
import threading
import time
import xml.etree.ElementTree as ET
from xml.sax.saxutils import escape

import unittest

from console_setup import write_direct_console
from ostravel_process import OstravelTestCase, free_port, parse_arguments

ARGS = parse_arguments()
MANAGEMENT = "urn:pelmar-management"
AGENTDATA = "urn:agent-management-data-structures"
ENVELOPE = "http://schemas.xmlsoap.org/soap/envelope/"
# Far beyond any answer the tests wait for: a connection the agent drops only
# at its time-out shows as a missing answer, never as a late one.
AGENT_TIMEOUT_SECONDS = 600
# The clients' own bound on a wait, well below the agent's time-out.
CLIENT_BOUND_SECONDS = 60


# The connections the agent serves at once (its default).
CONNECTION_BOUND = 32
# The blank lines the agent skips before a request line.
BLANK_LINE_BOUND = 16
# The longest header line the agent reads, without its line end.
HEADER_LINE_BOUND = 8190


# Far beyond the few seconds a stop takes, well below the mail server's
# 60 s reply time-out that a stop must not wait out.
STOP_BOUND_SECONDS = 15


def request_bytes(body, content_length=None, version="1.1", connection=None,
                  operation="flushCache"):
    length = len(body) if content_length is None else content_length
    header = "Connection: %s\r\n" % connection if connection else ""
    return (
        "POST / HTTP/%s\r\nHost: 127.0.0.1\r\nContent-Type: text/xml; charset=utf-8\r\n"
        'SOAPAction: "%s/%s"\r\n%sContent-Length: %d\r\n\r\n'
        % (version, MANAGEMENT, operation, header, length)
    ).encode() + body


FLUSH_CACHE = (
    '<?xml version="1.0" encoding="UTF-8"?>'
    '<SOAP-ENV:Envelope xmlns:SOAP-ENV="%s" xmlns:vorm="%s">'
    "<SOAP-ENV:Body><vorm:flushCache/></SOAP-ENV:Body></SOAP-ENV:Envelope>" % (ENVELOPE, MANAGEMENT)
).encode()


def empty_call(operation):
    """The envelope of `operation` with an empty request element."""
    return (
        '<?xml version="1.0" encoding="UTF-8"?>'
        '<SOAP-ENV:Envelope xmlns:SOAP-ENV="%s" xmlns:vorm="%s">'
        "<SOAP-ENV:Body><vorm:%s/></SOAP-ENV:Body></SOAP-ENV:Envelope>"
        % (ENVELOPE, MANAGEMENT, operation)).encode()


def call_bytes(operation, version="1.1", connection=None, extra_headers="", length=None):
    """A whole request of `operation`; `length` overrides its Content-Length."""
    body = empty_call(operation)
    header = "Connection: %s\r\n" % connection if connection else ""
    return (
        "POST / HTTP/%s\r\nHost: 127.0.0.1\r\nContent-Type: text/xml; charset=utf-8\r\n"
        'SOAPAction: "%s/%s"\r\n%s%sContent-Length: %d\r\n\r\n'
        % (version, MANAGEMENT, operation, header, extra_headers,
           len(body) if length is None else length)).encode() + body


def chunked_call_bytes(operation, version="1.1", connection=None, pieces=1,
                       last_chunk=b"0\r\n\r\n", body=None):
    """A request of `operation` whose body (its empty call unless given) is
    sent chunked, in `pieces` chunks, then `last_chunk` (the last chunk and
    its trailer)."""
    body = empty_call(operation) if body is None else body
    header = "Connection: %s\r\n" % connection if connection else ""
    step = -(-len(body) // pieces)
    chunks = b"".join(b"%x\r\n%s\r\n" % (len(body[i:i + step]), body[i:i + step])
                      for i in range(0, len(body), step))
    return (
        "POST / HTTP/%s\r\nHost: 127.0.0.1\r\nContent-Type: text/xml; charset=utf-8\r\n"
        'SOAPAction: "%s/%s"\r\n%sTransfer-Encoding: chunked\r\n\r\n'
        % (version, MANAGEMENT, operation, header)).encode() + chunks + last_chunk


def bare_bytes(method, version="1.1", connection=None):
    header = "Connection: %s\r\n" % connection if connection else ""
    return ("%s / HTTP/%s\r\nHost: 127.0.0.1\r\n%s\r\n" % (method, version, header)).encode()


def mail_server_test(port):
    """A MailServerTest request for a server on 127.0.0.1 at `port`."""
    pairs = (
        '<PairList xmlns:agentdata="%s"><agentdata:entries><agentdata:field>PORT</agentdata:field>'
        "<agentdata:localizeField>false</agentdata:localizeField>"
        "<agentdata:value>%d</agentdata:value>"
        "<agentdata:localizeValue>false</agentdata:localizeValue>"
        "</agentdata:entries></PairList>" % (AGENTDATA, port))
    return (
        '<?xml version="1.0" encoding="UTF-8"?>'
        '<SOAP-ENV:Envelope xmlns:SOAP-ENV="%s" xmlns:vorm="%s" xmlns:ad="%s"><SOAP-ENV:Body>'
        "<vorm:MailServerTest><vorm:server>"
        "<ad:mailOnSuccess>false</ad:mailOnSuccess><ad:mailOnFailure>true</ad:mailOnFailure>"
        "<ad:fromAddress>agent@example.test</ad:fromAddress>"
        "<ad:recipients>ops@example.test</ad:recipients>"
        "<ad:mailServerAddress>127.0.0.1</ad:mailServerAddress>"
        "<ad:credentials><ad:method>password</ad:method><ad:consumer>smtp</ad:consumer>"
        "<ad:username></ad:username><ad:password></ad:password>"
        "<ad:passwordChanged>true</ad:passwordChanged></ad:credentials>"
        '<ad:customInfo objectId="pairlist"><ad:xmlObject>%s</ad:xmlObject></ad:customInfo>'
        "</vorm:server></vorm:MailServerTest></SOAP-ENV:Body></SOAP-ENV:Envelope>"
        % (ENVELOPE, MANAGEMENT, AGENTDATA, escape(pairs))).encode()


class SilentMailServer:
    """Takes every connection and never says a word: no greeting, no TLS
    handshake. Counts the connections it took."""

    def __init__(self):
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(8)
        self.port = self.listener.getsockname()[1]
        self.taken = []
        self.changed = threading.Condition()
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        while True:
            try:
                connection, _ = self.listener.accept()
            except OSError:
                return
            with self.changed:
                self.taken.append(connection)
                self.changed.notify_all()

    def wait_for_connection(self):
        with self.changed:
            if not self.changed.wait_for(lambda: self.taken, timeout=CLIENT_BOUND_SECONDS):
                raise AssertionError("the agent never connected to the mail server")

    def close(self):
        self.listener.close()
        with self.changed:
            for connection in self.taken:
                connection.close()


def read_response(connection):
    """The status line and body of one HTTP response (Content-Length)."""
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = connection.recv(65536)
        if not chunk:
            raise ConnectionError("closed before the answer: %r" % data)
        data += chunk
    head, _, body = data.partition(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    length = 0
    for line in lines[1:]:
        name, _, value = line.partition(":")
        if name.strip().lower() == "content-length":
            length = int(value.strip())
    while len(body) < length:
        chunk = connection.recv(65536)
        if not chunk:
            raise ConnectionError("closed within the answer")
        body += chunk
    return lines[0], body[:length]


class Answers:
    """The answers on one connection, read in order, each as its status
    code, its headers (names in lower case) and its body (none for HEAD)."""

    def __init__(self, connection, received=b""):
        self.connection = connection
        self.data = received

    def more(self):
        try:
            chunk = self.connection.recv(65536)
        except ConnectionResetError:
            chunk = b""
        self.data += chunk
        return bool(chunk)

    def next(self, head=False):
        """The next answer; None when the connection ends first."""
        while b"\r\n\r\n" not in self.data:
            if not self.more():
                if self.data:
                    raise AssertionError("the connection ended within an answer: %r" % self.data)
                return None
        top, _, rest = self.data.partition(b"\r\n\r\n")
        lines = top.decode("latin-1").split("\r\n")
        headers = {}
        for line in lines[1:]:
            name, _, value = line.partition(":")
            headers[name.strip().lower()] = value.strip()
        length = 0 if head else int(headers.get("content-length", "0"))
        while len(rest) < length:
            if not self.more():
                raise AssertionError("the connection ended within an answer's body")
            rest = self.data.partition(b"\r\n\r\n")[2]
        self.data = rest[length:]
        return int(lines[0].split()[1]), headers, rest[:length]


def send_tolerating_a_cut(connection, data):
    """Sends `data` while reading what comes back meanwhile; a send that the
    agent cuts short (it answered and closed) ends the sending only. What
    was read comes back."""
    received = b""
    view = memoryview(data)
    connection.setblocking(False)
    try:
        while view:
            readable, writable, _ = select.select([connection], [connection], [],
                                                  CLIENT_BOUND_SECONDS)
            if not readable and not writable:
                raise AssertionError("the connection neither reads nor writes")
            if readable:
                try:
                    chunk = connection.recv(65536)
                except (ssl.SSLWantReadError, ssl.SSLWantWriteError, BlockingIOError):
                    chunk = None
                except OSError:
                    break
                if chunk == b"":
                    break
                received += chunk or b""
            if writable:
                try:
                    view = view[connection.send(view[:16384]):]
                except (ssl.SSLWantReadError, ssl.SSLWantWriteError, BlockingIOError):
                    pass
                except OSError:
                    break
    finally:
        connection.settimeout(CLIENT_BOUND_SECONDS)
    return received


def half_close(connection):
    """Ends the client's sending, as `nc -N` does, keeping its reading."""
    raw = socket.socket(fileno=os.dup(connection.fileno()))
    raw.shutdown(socket.SHUT_WR)
    raw.close()


# (mode, HTTP version, Connection header, whether the agent closes after)
CONNECTION_MODES = [
    ("keep-alive", "1.1", None, False),
    ("connection close", "1.1", "close", True),
    ("HTTP/1.0", "1.0", None, True),
]
MALFORMED_BODIES = [b"<<<not xml", b"<a>", b"not xml at all", b"<?xml version='1.0'?><x/>"]
# Header lines beside a whole request's own Content-Length, each with the
# refusal it gets, or None where the request is served. The SOAP engine
# takes any byte for a '-' of a name it knows, ends a name at a '"', and
# ends a line at a lone carriage return, dropping the byte after it.
HEADER_LINES = [
    ("Content_Length: -5", "a header name that is read as Content-Length or Transfer-Encoding"),
    ("Content.Length: 0", "a header name that is read as Content-Length or Transfer-Encoding"),
    ('Content-Length": 0', "a header name that is read as Content-Length or Transfer-Encoding"),
    ('CONTENT-LENGTH"x: 0', "a header name that is read as Content-Length or Transfer-Encoding"),
    ("Transfer_Encoding: chunked",
     "a header name that is read as Content-Length or Transfer-Encoding"),
    ("Content\rX-Length: -5", "a carriage return not followed by a line feed"),
    ("X-Note: a\rb", "a carriage return not followed by a line feed"),
    ("X-Note: a\r", "a carriage return not followed by a line feed"),
    ("X-Content-Length: -5", None),
    ("Content-Lengths: -5", None),
    ("Content-Type-Length: -5", None),
    ("Transfer-Encodings: gzip", None),
]


class FramingTable:
    """How the agent splits what a client sends into requests (as HTTP/1.1
    does: a body is exactly its Content-Length, what follows is the next
    request) and how it ends a connection, in every connection mode."""

    def test_a_malformed_body_larger_than_is_read_gets_its_fault_and_the_connection_ends(self):
        # The agent stops reading at the first bad byte; what is left of the
        # body must not be taken for the next request, and the client, still
        # sending it, must get to read the fault.
        connection = self.console()
        answers = Answers(connection, send_tolerating_a_cut(connection,
                                                            request_bytes(b"not xml " * 8192)))
        status, _, body = answers.next()
        self.assert_client_fault("HTTP/1.1 %d" % status, body)
        self.assertIsNone(answers.next())
        self.assert_answers(self.console())

    def assert_answer_to(self, answer, operation):
        self.assertIsNotNone(answer, "no answer to " + operation)
        status, _, body = answer
        self.assertEqual(status, 200, body)
        root = ET.fromstring(body)
        self.assertTrue(any(e.tag == "{%s}%sResponse" % (MANAGEMENT, operation)
                            for e in root.iter()), body)

    def assert_fault_answer(self, answer):
        self.assertIsNotNone(answer, "no fault")
        status, _, body = answer
        self.assert_client_fault("HTTP/1.1 %d" % status, body)

    def assert_refused(self, answer, reason):
        self.assertIsNotNone(answer, "no refusal")
        status, headers, body = answer
        self.assertEqual(status, 400, body)
        self.assertEqual(headers.get("connection"), "close")
        self.assertIn(reason, body.decode())

    # Each case sends on a fresh connection and checks the answers; it
    # returns whether the connection then serves a next request.
    def pipelined_pair(self, connection, answers, version, header, closes):
        connection.sendall(call_bytes("flushCache", version, header)
                           + call_bytes("QuerySchedulerState", version, header))
        self.assert_answer_to(answers.next(), "flushCache")
        if not closes:
            self.assert_answer_to(answers.next(), "QuerySchedulerState")
        return not closes

    def bytes_past_the_length(self, connection, answers, version, header, closes):
        # The length ends the body within its envelope; a whole request
        # follows in the same write.
        cut = call_bytes("flushCache", version, header)
        cut = cut[:-len(b"</SOAP-ENV:Body></SOAP-ENV:Envelope>")]
        cut = cut.replace(b"Content-Length: %d" % len(empty_call("flushCache")),
                          b"Content-Length: %d" % (len(cut) - cut.index(b"\r\n\r\n") - 4))
        connection.sendall(cut + call_bytes("QuerySchedulerState", version, header))
        self.assert_fault_answer(answers.next())
        if not closes:
            self.assert_answer_to(answers.next(), "QuerySchedulerState")
        return not closes

    def tail_after_the_answer(self, connection, answers, version, header, closes):
        # The length covers a whole request more, sent after the answer.
        tail = call_bytes("QuerySchedulerState", version, header)
        body = empty_call("getSystemInfo")
        connection.sendall(call_bytes("getSystemInfo", version, header,
                                      length=len(body) + len(tail)))
        answer = answers.next()
        self.assert_answer_to(answer, "getSystemInfo")
        # The body's end had not come: the answer is the connection's last.
        self.assertEqual(answer[1].get("connection"), "close")
        connection.sendall(tail)
        return False

    def two_lengths(self, connection, answers, version, header, closes):
        length = len(empty_call("flushCache"))
        connection.sendall(call_bytes("flushCache", version, header,
                                      extra_headers="Content-Length: %d\r\n" % (length + 5)))
        self.assert_refused(answers.next(), "Content-Length headers that disagree")
        return False

    def length_and_chunked(self, connection, answers, version, header, closes):
        connection.sendall(call_bytes("flushCache", version, header,
                                      extra_headers="Transfer-Encoding: chunked\r\n"))
        self.assert_refused(answers.next(), "both a Content-Length and a Transfer-Encoding")
        return False

    def long_header(self, connection, answers, version, header, closes):
        connection.sendall(call_bytes("flushCache", version, header,
                                      extra_headers="X-Padding: %s\r\n" % ("a" * 70000)))
        self.assert_refused(answers.next(), "a header longer than 64 KiB")
        return False

    def padded(self, padding, version, header):
        """A whole flushCache request with an X-Padding line `padding` long."""
        return call_bytes("flushCache", version, header,
                          extra_headers="X-Padding: %s\r\n" % ("a" * (padding - 11)))

    def header_line_at_the_bound(self, connection, answers, version, header, closes):
        connection.sendall(self.padded(HEADER_LINE_BOUND, version, header))
        self.assert_answer_to(answers.next(), "flushCache")
        return not closes

    def header_line_past(self, length):
        def case(connection, answers, version, header, closes):
            connection.sendall(self.padded(length, version, header))
            self.assert_refused(answers.next(), "a header line longer than %d bytes"
                                % HEADER_LINE_BOUND)
            return False
        return case

    def blank_lines_before(self, count):
        # Blank lines, bare and with their carriage return, then a request.
        def case(connection, answers, version, header, closes):
            blank = b"\r\n\n" * (count // 2) + b"\n" * (count % 2)
            received = send_tolerating_a_cut(connection, blank + call_bytes("flushCache", version,
                                                                            header))
            answers.data = received
            if count <= BLANK_LINE_BOUND:
                self.assert_answer_to(answers.next(), "flushCache")
                return not closes
            self.assert_refused(answers.next(), "more than %d blank lines" % BLANK_LINE_BOUND)
            return False
        return case

    def header_line(self, line, reason):
        def case(connection, answers, version, header, closes):
            connection.sendall(call_bytes("flushCache", version, header,
                                          extra_headers=line + "\r\n"))
            if reason is None:
                self.assert_answer_to(answers.next(), "flushCache")
                return not closes
            self.assert_refused(answers.next(), reason)
            return False
        return case

    def chunked(self, pieces, last_chunk=b"0\r\n\r\n"):
        # The answer to a chunked request closes the connection.
        def case(connection, answers, version, header, closes):
            connection.sendall(chunked_call_bytes("flushCache", version, header, pieces,
                                                  last_chunk))
            answer = answers.next()
            self.assert_answer_to(answer, "flushCache")
            self.assertEqual(answer[1].get("connection"), "close")
            return False
        return case

    def chunked_then_a_request(self, connection, answers, version, header, closes):
        # What follows a chunked body is never served.
        connection.sendall(chunked_call_bytes("flushCache", version, header)
                           + call_bytes("QuerySchedulerState", version, header))
        self.assert_answer_to(answers.next(), "flushCache")
        return False

    def head(self, connection, answers, version, header, closes):
        connection.sendall(bare_bytes("HEAD", version, header))
        self.assertIsNotNone(answers.next(head=True))
        return not closes

    def options(self, connection, answers, version, header, closes):
        connection.sendall(bare_bytes("OPTIONS", version, header))
        self.assertIsNotNone(answers.next())
        return not closes

    def half_closed_after(self, data):
        def case(connection, answers, version, header, closes):
            connection.sendall(data(version, header))
            half_close(connection)
            self.assert_fault_answer(answers.next())
            return False
        return case

    def cut_header(self, lines, reason):
        # The client ends its side before a blank line ends the header.
        def case(connection, answers, version, header, closes):
            connection.sendall(("POST / HTTP/%s\r\nHost: 127.0.0.1\r\n%s%s"
                                % (version, "Connection: %s\r\n" % header if header else "",
                                   lines)).encode())
            half_close(connection)
            self.assert_refused(answers.next(), reason)
            return False
        return case

    def test_requests_are_split_as_http_frames_them_in_every_connection_mode(self):
        cases = [
            ("pipelined pair", self.pipelined_pair),
            ("bytes past the length", self.bytes_past_the_length),
            ("tail after the answer", self.tail_after_the_answer),
            ("two lengths", self.two_lengths),
            ("length and chunked", self.length_and_chunked),
            ("a header past 64 KiB", self.long_header),
            ("a header line at the bound", self.header_line_at_the_bound),
            ("a header line a byte past the bound", self.header_line_past(HEADER_LINE_BOUND + 1)),
            ("a header line of 60 KiB", self.header_line_past(60 * 1024)),
            ("blank lines up to the bound", self.blank_lines_before(BLANK_LINE_BOUND)),
            ("blank lines past the bound", self.blank_lines_before(BLANK_LINE_BOUND + 1)),
            ("a stream of blank lines", self.blank_lines_before(100000)),
            ("HEAD", self.head),
            ("OPTIONS", self.options),
            ("a chunked body", self.chunked(1)),
            ("a chunked body in three chunks", self.chunked(3)),
            ("a chunked body with a trailer", self.chunked(2, b"0;x=1\r\nX-Sum: 1\r\n\r\n")),
            ("a chunked body then a request", self.chunked_then_a_request),
        ]
        for line, reason in HEADER_LINES:
            cases.append(("a header line %r" % line, self.header_line(line, reason)))
        # A TLS client ends its side with a close notice, not a bare end of
        # stream; the half-close of `nc -N` is plain.
        if self.MODE.startswith("PLAIN"):
            cases.append(("half-close after an unknown operation", self.half_closed_after(
                lambda version, header: call_bytes("noSuchOperation", version, header))))
            for body in MALFORMED_BODIES:
                cases.append(("half-close after %r" % body, self.half_closed_after(
                    lambda version, header, body=body: request_bytes(body, version=version,
                                                                     connection=header))))
            # Every header the agent hands on is checked, also one the
            # client's end cuts short; the runtime would take "\r\r\n" for
            # its end.
            for lines, reason in [
                ("Content-Length: -85\r\n\r\r\n" + FLUSH_CACHE.decode(),
                 "a Content-Length that is not a number of at most 18 digits"),
                ("Content-Length: 5\r\nContent-Length: 6\r\n",
                 "Content-Length headers that disagree"),
                ("X-Padding: %s\r\n\r\r\n" % ("a" * HEADER_LINE_BOUND),
                 "a header line longer than %d bytes" % HEADER_LINE_BOUND),
            ]:
                cases.append(("a header cut short with %r" % lines[:20],
                              self.cut_header(lines, reason)))
        for name, case in cases:
            for mode, version, header, closes in CONNECTION_MODES:
                with self.subTest(case=name, mode=mode):
                    connection = self.console()
                    answers = Answers(connection)
                    if case(connection, answers, version, header, closes):
                        # Nothing stray waits before the next answer.
                        connection.sendall(call_bytes("flushCache"))
                        self.assert_answer_to(answers.next(), "flushCache")
                    else:
                        self.assertIsNone(answers.next())
                    connection.close()

    def assert_late_closes_never_refused(self, kinds):
        """A call per connection, each of the (request, check) kinds in
        turn, each socket left open by the client until the test ends: the
        agent closes each at once, so its slot comes free, well past the
        bound of connections served at once."""
        for call in range(3 * CONNECTION_BOUND):
            request, check = kinds[call % len(kinds)]
            try:
                connection = self.console()
                connection.sendall(request)
                answers = Answers(connection)
                answer = answers.next()
                # The agent's end of the connection comes before the next call.
                end = answers.next()
            except OSError as error:
                self.fail("call %d refused: %r" % (call, error))
            self.assertIsNotNone(answer, "call %d refused" % call)
            check(answer)
            self.assertIsNone(end)

    def test_a_console_that_closes_late_after_each_answer_is_never_refused(self):
        # Each call asks the agent to close after its answer, taking each
        # way to a closing answer: the runtime's own, and the agent's fault.
        self.assert_late_closes_never_refused([
            (call_bytes("flushCache", connection="close"),
             lambda answer: self.assert_answer_to(answer, "flushCache")),
            (call_bytes("flushCache", version="1.0"),
             lambda answer: self.assert_answer_to(answer, "flushCache")),
            (request_bytes(b"<a>", connection="close"), self.assert_fault_answer),
        ])

    def test_a_console_that_sends_chunked_bodies_and_closes_late_is_never_refused(self):
        # Once its last chunk is read a chunked request is whole, so the
        # agent's close waits for nothing more of the client; the agent
        # answers the body that is not an envelope with its own fault.
        answered = lambda answer: self.assert_answer_to(answer, "flushCache")
        self.assert_late_closes_never_refused([
            (chunked_call_bytes("flushCache"), answered),
            (chunked_call_bytes("flushCache", connection="close", pieces=3), answered),
            (chunked_call_bytes("flushCache", pieces=2, last_chunk=b"0\r\nX-Sum: 1\r\n\r\n"),
             answered),
            (chunked_call_bytes("flushCache", pieces=2, body=b"<a>" + b" " * 100),
             self.assert_fault_answer),
        ])

class ConsoleTestCase(OstravelTestCase):
    """The running agent with its direct console in MODE on loopback."""
    bin_dir = ARGS.bin_dir
    MODE = "SSL_LOCAL"

    def setUp(self):
        super().setUp()
        self.port = free_port()
        write_direct_console(self.folder, self.port, self.MODE)
        folder = os.path.join(self.folder, "Data", "Configuration")
        with open(os.path.join(folder, "Ostravel.cfg"), "w") as f:
            json.dump({"Network": {"ManagementTimeoutInSeconds": AGENT_TIMEOUT_SECONDS}}, f)
        self.tls = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
        self.tls.check_hostname = False
        self.tls.verify_mode = ssl.CERT_NONE
        self.open_sockets = []
        self.process, _ = self.start_until_ready("-cmdline")
        self.stopped = False
        try:
            self.wait_for_listener()
        except BaseException:
            self.tearDown()
            raise

    def tearDown(self):
        for connection in self.open_sockets:
            connection.close()
        if not self.stopped:
            self.process.send_signal(signal.SIGINT)
            self.process.communicate(timeout=60)
        super().tearDown()

    def raw_connection(self):
        connection = socket.create_connection(("127.0.0.1", self.port),
                                              timeout=CLIENT_BOUND_SECONDS)
        self.open_sockets.append(connection)
        return connection

    def console(self):
        """A connection as a console opens it: over TLS, with the handshake
        done, unless the mode is plain."""
        if self.MODE.startswith("PLAIN"):
            return self.raw_connection()
        connection = self.tls.wrap_socket(self.raw_connection())
        self.open_sockets.append(connection)
        return connection

    def assert_answers(self, connection):
        connection.sendall(request_bytes(FLUSH_CACHE))
        status, body = read_response(connection)
        self.assertEqual(status, "HTTP/1.1 200 OK", body)
        root = ET.fromstring(body)
        self.assertTrue(any(e.tag.endswith("flushCacheResponse") for e in root.iter()), body)

    def assert_still_open(self, connection):
        # Nothing to read and no end of stream: the agent still holds it. A
        # TLS connection may carry the handshake's session tickets, which the
        # read takes in without application data.
        connection.setblocking(False)
        try:
            data = connection.recv(1)
        except (BlockingIOError, ssl.SSLWantReadError):
            return
        self.fail("the held connection was %s" % ("answered" if data else "closed"))

    def clean_shutdown_recorded(self):
        path = os.path.join(self.folder, "Data", "Configuration", "Coordinator.status.cfg")
        with open(path) as f:
            return json.load(f).get("CleanShutdown")

    def assert_client_fault(self, status, body):
        self.assertEqual(status.split()[1], "500", status)
        faults = [e for e in ET.fromstring(body).iter() if e.tag == "{%s}Fault" % ENVELOPE]
        self.assertTrue(faults, body)
        code = faults[0].find("faultcode")
        self.assertIsNotNone(code, body)
        self.assertTrue(code.text.endswith("Client"), body)

    def assert_closed(self, connection):
        # After the answer the agent closes; nothing more comes.
        try:
            self.assertEqual(connection.recv(1), b"")
        except ConnectionResetError:
            pass



class DirectConsolePeers(FramingTable, ConsoleTestCase):
    """Over TLS (SSL_LOCAL)."""

    def test_consoles_that_reset_before_the_answer(self):
        for attempt in range(5):
            with self.subTest(attempt=attempt):
                connection = self.console()
                connection.sendall(request_bytes(FLUSH_CACHE))
                # Linger 0: the close sends a reset instead of an orderly end.
                connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                connection.close()
        self.assert_answers(self.console())
        self.assertIsNone(self.process.poll())

    def test_held_connections_do_not_delay_another_console(self):
        cases = [
            ("idle after an answer", lambda: self.answered(self.console())),
            ("silent before the handshake", self.raw_connection),
            ("half a request", lambda: self.half_request(self.console())),
        ]
        for name, hold in cases:
            with self.subTest(held=name):
                held = hold()
                self.assert_answers(self.console())
                self.assert_still_open(held)

    def answered(self, connection):
        self.assert_answers(connection)
        return connection

    def half_request(self, connection):
        connection.sendall(request_bytes(FLUSH_CACHE)[:-10])
        return connection

    def test_malformed_request_gets_a_fault_at_once(self):
        connection = self.console()
        connection.sendall(request_bytes(b"<<<not xml"))
        status, body = read_response(connection)
        self.assertTrue(status.startswith("HTTP/1.1 500"), status)
        root = ET.fromstring(body)
        self.assertTrue(any(e.tag == "{%s}Fault" % ENVELOPE for e in root.iter()), body)
        self.assert_answers(self.console())

    def test_every_malformed_request_gets_a_fault_in_every_connection_mode(self):
        bodies = MALFORMED_BODIES
        # (mode, HTTP version, Connection header, whether the agent closes after)
        modes = [
            ("keep-alive", "1.1", None, False),
            ("connection close", "1.1", "close", True),
            ("HTTP/1.0", "1.0", None, True),
        ]
        for body in bodies:
            for mode, version, header, closes in modes:
                with self.subTest(body=body, mode=mode):
                    connection = self.console()
                    connection.sendall(request_bytes(body, version=version, connection=header))
                    status, answer = read_response(connection)
                    self.assert_client_fault(status, answer)
                    if closes:
                        self.assert_closed(connection)
                    else:
                        # The same connection serves the next request.
                        self.assert_answers(connection)
                    connection.close()

    def test_stop_with_connections_open_is_clean(self):
        # Held open by open_sockets until the end of the test.
        self.answered(self.console())
        self.raw_connection()
        self.half_request(self.console())
        self.process.send_signal(signal.SIGTERM)
        out, err = self.process.communicate(timeout=CLIENT_BOUND_SECONDS)
        self.stopped = True
        self.assertEqual(self.process.returncode, 255, err)
        self.assertEqual(out.decode().splitlines()[-1], "Stopping Ostravel.")
        self.assertTrue(self.clean_shutdown_recorded())

    def test_stop_during_a_mail_server_test_answers_and_ends_at_once(self):
        server = SilentMailServer()
        self.addCleanup(server.close)
        connection = self.console()
        connection.sendall(request_bytes(mail_server_test(server.port), operation="MailServerTest"))
        # The agent waits on the server, which neither greets nor speaks TLS.
        server.wait_for_connection()
        stopping = time.monotonic()
        self.process.send_signal(signal.SIGTERM)
        # The call cut short gets its failure answer, not a closed connection.
        status, body = read_response(connection)
        self.assertEqual(status, "HTTP/1.1 200 OK", body)
        statuses = [e.text for e in ET.fromstring(body).iter() if e.tag.endswith("status")]
        self.assertTrue(statuses and statuses[0] not in ("0", None), body)
        self.assert_closed(connection)
        out, err = self.process.communicate(timeout=CLIENT_BOUND_SECONDS)
        self.stopped = True
        self.assertLess(time.monotonic() - stopping, STOP_BOUND_SECONDS)
        self.assertEqual(self.process.returncode, 255, err)
        self.assertTrue(self.clean_shutdown_recorded())

class PlainDirectConsolePeers(FramingTable, ConsoleTestCase):
    """Over plain HTTP (PLAIN_LOCAL), as `curl` and `nc` talk to it."""
    MODE = "PLAIN_LOCAL"


if __name__ == "__main__":
    unittest.main(module="__main__", verbosity=2)
