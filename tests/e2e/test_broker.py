"""The coordinator's broker seen from worker processes: independent peers
(pyzmq, Python's ssl over memory buffers) speak the envelope over TCP with
TLS to the real executable."""

import os
import signal
import sys
import time

import zmq

from ostravel_process import OstravelTestCase, parse_arguments

ARGS = parse_arguments()
sys.path.insert(0, os.path.join(ARGS.source_dir, "tests", "peers"))
import tavro_peer  # noqa: E402
from tavro_peer import ERROR, NOTIFICATION, REPLY, REQUEST, Peer  # noqa: E402


class BrokerOfTheCoordinator(OstravelTestCase):
    def setUp(self):
        super().setUp()
        self.process, port = self.start_until_ready("-cmdline")
        self.assertEqual(port, self.broker_port())
        self.context = zmq.Context()
        self.endpoint = "tcp://127.0.0.1:%d" % port
        self.peers = []

    def tearDown(self):
        for peer in self.peers:
            peer.close()
        self.context.term()
        self.process.send_signal(signal.SIGINT)
        self.process.communicate(timeout=20)
        super().tearDown()

    def peer(self, identity, tls=True):
        peer = Peer(self.context, identity, self.endpoint, tls)
        self.peers.append(peer)
        return peer

    def test_request_reply_error_and_notification_between_workers(self):
        worker = self.peer(b"worker-a")
        client = self.peer(b"worker-b")
        worker.system_uuid(b"uuid-a")
        worker.publish(b"Echo")
        # Requests race the publication: retry while the broker says 9839.
        deadline = time.monotonic() + 20
        while True:
            self.assertLess(time.monotonic(), deadline, "the publication never arrived")
            client.request(b"worker-a", b"Echo", b"hello")
            frame = client_or_worker(client, worker)
            if frame["type"] == REQUEST:
                break
            self.assertEqual(tavro_peer.error_message(frame)["Id"], 9839)
        self.assertEqual(frame["sender"], b"worker-b")
        self.assertEqual(frame["service"], b"Echo")
        self.assertEqual(frame["payload"], b"hello")
        worker.answer(frame, b"hello back")
        reply = client.receive()
        self.assertEqual((reply["type"], reply["id"], reply["payload"]), (REPLY, frame["id"], b"hello back"))
        self.assertEqual(reply["sender"], b"worker-a")

        worker.answer(frame, b'{"Id":1}', kind=ERROR)
        self.assertEqual(client.receive()["type"], ERROR)

        client.request(b"worker-a", b"Echo", b"note", kind=NOTIFICATION)
        note = worker.receive()
        self.assertEqual((note["type"], note["payload"], note["sender"]), (NOTIFICATION, b"note", b"worker-b"))

        for destination, service, number, parameters in (
                (b"nobody", b"Echo", 9838, ["nobody"]),
                (b"worker-a", b"Missing", 9839, ["Missing", "worker-a"])):
            request_id = client.request(destination, service, b"x")
            error = client.receive()
            self.assertEqual((error["type"], error["id"]), (ERROR, request_id))
            message = tavro_peer.error_message(error)
            self.assertEqual((message["Id"], message["Component"]), (number, "TVO "))
            self.assertEqual(message["Parameters"], parameters)

        # The coordinator's own connection publishes its services; one it
        # does not publish is refused like any other client's.
        client.request(b"__COORDINATOR", b"NoSuchService", b"x")
        message = tavro_peer.error_message(client.receive())
        self.assertEqual((message["Id"], message["Parameters"]), (9839, ["NoSuchService", "__COORDINATOR"]))

    def test_broker_identity_is_kept_owner_only(self):
        folder = os.path.join(self.folder, "Data", "Configuration")
        for name in ("BrokerCertificate.pem", "BrokerPrivateKey.pem"):
            mode = os.stat(os.path.join(folder, name)).st_mode & 0o777
            self.assertEqual(mode, 0o600, name)
        with open(os.path.join(folder, "BrokerCertificate.pem")) as f:
            self.assertTrue(f.read().startswith("-----BEGIN CERTIFICATE-----"))

    def test_tcp_peer_with_an_in_process_name_is_refused(self):
        impostor = self.peer(b"_x", tls=False)
        impostor.publish(b"Echo")
        impostor.request(b"__COORDINATOR", b"Anything", b"x")
        with self.assertRaises(TimeoutError):
            impostor.receive(timeout_ms=1000)
        # Nor does TLS make the name acceptable.
        honest = self.peer(b"worker-c")
        honest.request(b"_x", b"Echo", b"x")
        self.assertEqual(tavro_peer.error_message(honest.receive())["Id"], 9838)


def client_or_worker(client, worker):
    """Whichever of the two gets an envelope first: the worker the request,
    or the client an error."""
    poller = zmq.Poller()
    poller.register(client.socket, zmq.POLLIN)
    poller.register(worker.socket, zmq.POLLIN)
    deadline = time.monotonic() + 10
    while True:
        remaining = deadline - time.monotonic()
        ready = dict(poller.poll(max(0, int(remaining * 1000)))) if remaining > 0 else {}
        if not ready:
            raise TimeoutError("neither peer heard anything")
        for peer in (worker, client):
            if peer.socket in ready:
                frame = peer.receive_part()
                if frame is not None:
                    return frame


if __name__ == "__main__":
    OstravelTestCase.bin_dir = ARGS.bin_dir
    import unittest
    unittest.main(module="__main__", verbosity=2)
