"""How many pieces the client's bytes arrive in, on the direct route.

    segments_test.py QUIRE

libcurl writes each HTTP/2 request as its own TLS record; sent one write
each, the thirty requests of `list -n 30` leave as thirty-odd small segments,
and a relay that leaves Nagle's algorithm on (tinyproxy) forwards the first
and holds the rest until the receiver acknowledges it, up to 40 ms later.
The client sends what a run of its loop's passes wrote together.

Over HTTP/1.1 the same list goes over a pool of keep-alive connections,
as many as the round trips and the cost of an opening call for (here, where
the relay makes every answer late, up to one a request): whatever a
connection carries, each request, the one thing it has to send after an
answer, arrives whole.

Here a relay in front of nginx counts the client's reads between two
deliveries of the server's bytes: whatever the client sends in answer to
one delivery (the thirty requests after the id list; after each batch of
answers libcurl 7.88 resets the finished streams, one small frame each) must
arrive in one piece or a few. The relay delivers the server's bytes
DELIVERY_DELAY late, so that nothing the client sends in answer to a later
delivery can land in the same group: a client that wrote the thirty requests
one segment each would have them all counted in one group. Reads on loopback
return whatever has arrived, so a relay slower than the client can only
merge pieces: a count can come out low for a client that does not batch,
never high for one that does.
"""

import os
import socket
import subprocess
import sys
import threading
import time
import unittest

from support import harness, netns, origins
from support.origins import clean_env

QUIRE = None
DATA = {"count": 60, "seed": 5}
ORIGIN = ("127.0.0.1", 8443)
H1_ORIGIN = ("127.0.0.1", 8444)  # the same site, HTTP/1.1 only
# Reads of the client's bytes between two deliveries: one, or a few where
# the client took one delivery in over several passes (each sends what it
# wrote: the resets of the streams it finished). Thirty requests written
# one segment each come to a dozen reads or more, even where the relay's
# reads merge them.
MOST_READS = 4
# The server's bytes reach the client this late (seconds): far longer than
# the client takes to write what one delivery makes it write.
DELIVERY_DELAY = 0.03


class CountingRelay:
    """Accepts on 127.0.0.1:443 and relays each connection to ORIGIN,
    delivering the server's bytes DELIVERY_DELAY late, and recording every
    read from the client with the number of deliveries made before it."""

    def __init__(self):
        self.origin = ORIGIN  # where connections accepted from now on go
        self.listener = socket.create_server(("127.0.0.1", 443))
        self.reads = []  # per connection: [(deliveries so far, size)]
        self.sockets = []
        self.lock = threading.Lock()
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            upstream = socket.create_connection(self.origin)
            for s in (client, upstream):
                s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            state = {"delivered": 0, "reads": []}
            with self.lock:
                self.reads.append(state["reads"])
                self.sockets += [client, upstream]
            threading.Thread(target=self._from_client, args=(client, upstream, state),
                             daemon=True).start()
            threading.Thread(target=self._from_server, args=(upstream, client, state),
                             daemon=True).start()

    def _from_client(self, client, upstream, state):
        try:
            while True:
                data = client.recv(65536)
                if not data:
                    break
                with self.lock:
                    state["reads"].append((state["delivered"], len(data)))
                upstream.sendall(data)
        except OSError:
            pass
        finally:
            self._shut(client, upstream)

    def _from_server(self, upstream, client, state):
        # Reads go on while earlier pieces wait out their delay, so pieces
        # keep their order and each is delivered DELIVERY_DELAY after it came.
        pieces = []
        arrived = threading.Condition()

        def deliver():
            try:
                while True:
                    with arrived:
                        while not pieces:
                            arrived.wait()
                        due, data = pieces.pop(0)
                    if data is None:
                        break
                    time.sleep(max(0.0, due - time.monotonic()))
                    client.sendall(data)
                    with self.lock:
                        state["delivered"] += 1
            except OSError:
                pass
            finally:
                self._shut(client, upstream)

        threading.Thread(target=deliver, daemon=True).start()
        try:
            while True:
                data = upstream.recv(65536)
                with arrived:
                    pieces.append((time.monotonic() + DELIVERY_DELAY, data or None))
                    arrived.notify()
                if not data:
                    break
        except OSError:
            with arrived:
                pieces.append((0, None))
                arrived.notify()

    @staticmethod
    def _shut(*sockets):
        for s in sockets:
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    def take(self):
        with self.lock:
            reads, self.reads = self.reads, []
        return reads

    def close(self):
        self.listener.close()
        with self.lock:
            for s in self.sockets:
                s.close()


def groups(reads):
    """The sizes of the client's reads, grouped by the delivery they follow."""
    grouped = {}
    for delivered, size in reads:
        grouped.setdefault(delivered, []).append(size)
    return [grouped[k] for k in sorted(grouped)]


def run(args):
    proc = subprocess.run([QUIRE] + args, capture_output=True, env=clean_env({}), timeout=60)
    return proc.returncode, proc.stdout, proc.stderr


class SegmentsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        netns.map_hosts()
        tls = origins.Certificates()
        site = origins.write_site(os.path.join(netns.workdir(), "site"), DATA)
        with harness.FakeAPI({"items": DATA}) as api:
            status, cls.expected, err = api.run(QUIRE, ["list", "-n", "30"],
                                                env=api.env(extra={"TZ": "UTC"}))
            assert (status, err) == (0, b""), (status, err)
        cls.nginx = origins.Nginx(site, tls, gzip=True, host=ORIGIN[0], port=ORIGIN[1]).start()
        cls.h1_nginx = origins.Nginx(site, tls, http2=False, gzip=True, host=H1_ORIGIN[0],
                                     port=H1_ORIGIN[1]).start()
        cls.relay = CountingRelay()

    @classmethod
    def tearDownClass(cls):
        cls.relay.close()
        cls.nginx.stop()
        cls.h1_nginx.stop()

    def test_requests_leave_together(self):
        for attempt in range(5):
            status, out, err = run(["list", "-n", "30"])
            self.assertEqual((status, err), (0, b""))
            self.assertEqual(out, self.expected)
            reads = self.relay.take()
            self.assertEqual(len(reads), 1, "one connection: %r" % reads)
            bursts = groups(reads[0])
            self.assertLessEqual(max(len(b) for b in bursts), MOST_READS,
                                 "run %d: the client's bytes, by the delivery they follow: %r"
                                 % (attempt, bursts))

    def test_http1_requests_leave_whole(self):
        self.relay.origin = H1_ORIGIN
        try:
            for attempt in range(3):
                status, out, err = run(["list", "-n", "30"])
                self.assertEqual((status, err), (0, b""))
                self.assertEqual(out, self.expected)
                reads = self.relay.take()
                # After its hello, a connection sends its Finished, then its
                # requests one at a time, each after the answer before: each
                # request is one read (the first may share it with the
                # Finished), as two requests never go out together, so the
                # 31 requests come to 31 reads, and at most one more a
                # connection. A request written in pieces comes to more.
                # (Reads are counted, not grouped by delivery: the client
                # answers a delivery before the relay has counted it.)
                after_hello = sum(len(c) - 1 for c in reads)
                self.assertGreaterEqual(after_hello, 31, reads)
                self.assertLessEqual(after_hello, 31 + len(reads),
                                     "run %d: the client's reads, by connection: %r"
                                     % (attempt, reads))
        finally:
            self.relay.origin = ORIGIN


if __name__ == "__main__":
    netns.enter()
    if len(sys.argv) < 2 or not os.access(sys.argv[1], os.X_OK):
        sys.exit("usage: %s QUIRE" % sys.argv[0])
    QUIRE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
