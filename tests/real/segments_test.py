"""How many pieces the client's bytes arrive in, on the direct route.

    segments_test.py QUIRE

libcurl writes each HTTP/2 request as its own TLS record; sent one write
each, the thirty requests of `list -n 30` leave as thirty-odd small segments,
and a relay that leaves Nagle's algorithm on (tinyproxy) forwards the first
and holds the rest until the receiver acknowledges it, up to 40 ms later.
The client sends what a run of its loop's passes wrote together. Here a
relay in front of nginx reads what the client sends and counts its reads:
the hello, the handshake's end with the first request, then the thirty
requests together, and little else. Reads on loopback return whatever has
arrived, so a relay slower than the client can only merge pieces: the count
can come out low for a client that does not batch, never high for one that
does.
"""

import os
import socket
import subprocess
import sys
import threading
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "fake_api"))

import harness  # noqa: E402
import netns  # noqa: E402
import origins  # noqa: E402
from wakeup_test import clean_env  # noqa: E402  (the user's environment, no proxy)

QUIRE = None
DATA = {"count": 60, "seed": 5}
ORIGIN = ("127.0.0.1", 8443)
# Hello; handshake end with the settings and the id list's request; the
# settings acknowledgement with the thirty requests; a few to spare (a window
# update, the close).
MOST_READS = 8


class CountingRelay:
    """Accepts on 127.0.0.1:443 and relays each connection to ORIGIN,
    recording the size of every read from the client."""

    def __init__(self):
        self.listener = socket.create_server(("127.0.0.1", 443))
        self.reads = []  # per connection: the sizes read from the client
        self.sockets = []
        self.lock = threading.Lock()
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            upstream = socket.create_connection(ORIGIN)
            for s in (client, upstream):
                s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            with self.lock:
                sizes = []
                self.reads.append(sizes)
                self.sockets += [client, upstream]
            threading.Thread(target=self._pump, args=(client, upstream, sizes),
                             daemon=True).start()
            threading.Thread(target=self._pump, args=(upstream, client, None),
                             daemon=True).start()

    def _pump(self, source, sink, sizes):
        try:
            while True:
                data = source.recv(65536)
                if not data:
                    break
                if sizes is not None:
                    with self.lock:
                        sizes.append(len(data))
                sink.sendall(data)
        except OSError:
            pass
        finally:
            for s in (source, sink):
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
        cls.relay = CountingRelay()

    @classmethod
    def tearDownClass(cls):
        cls.relay.close()
        cls.nginx.stop()

    def test_requests_leave_together(self):
        for attempt in range(5):
            status, out, err = run(["list", "-n", "30"])
            self.assertEqual((status, err), (0, b""))
            self.assertEqual(out, self.expected)
            reads = self.relay.take()
            self.assertEqual(len(reads), 1, "one connection: %r" % reads)
            self.assertLessEqual(len(reads[0]), MOST_READS,
                                 "run %d: the client's bytes came in %d reads: %r"
                                 % (attempt, len(reads[0]), reads[0]))


if __name__ == "__main__":
    netns.enter()
    if len(sys.argv) < 2 or not os.access(sys.argv[1], os.X_OK):
        sys.exit("usage: %s QUIRE" % sys.argv[0])
    QUIRE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
