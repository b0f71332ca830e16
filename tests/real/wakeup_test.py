"""quire again and again against HTTP/2 servers that stream their answers:
nginx with gzip (every item body goes out without a length, and its stream
ends in a frame of its own) and h2o with compression, each on the direct
route and through tinyproxy (origins.py).

    wakeup_test.py QUIRE [LOST_WAKEUP_DRIVER]

Every run must print byte for byte what the same command prints through the
fake service, and end within RUN_SECONDS. The client's loop never waits
longer than a quarter second while transfers are active, so a wake-up that
goes missing costs a short delay, not a hang. LOST_WAKEUP_DRIVER
(tests/http/lost_wakeup.cpp) is the fetch driver whose first wait ignores
every socket and libcurl's timers: it must still fetch every item within
RUN_SECONDS, which it would not if the wait had no bound of its own (the
first deadline of the client's watchdogs is 10 seconds or more away).
Whether libcurl itself drops a wake-up depends on the server answering while
the client is still starting its streams, so the test (and with it the
servers and the client) runs at a real-time priority where the system
allows it: other load on the machine would otherwise hide the fault. Each
case runs several times over.
"""

import os
import subprocess
import sys
import unittest

from support import harness, netns, origins
from support.origins import clean_env

QUIRE = None
LOST_WAKEUP_DRIVER = None
DATA = {"count": 100, "seed": 3}
# Below the 10-second TLS handshake limit: after a lost wake-up the loop
# sleeps until the first watchdog deadline, which is never sooner than that.
RUN_SECONDS = 8
# Each command with its number of runs per origin and route.
# A run of list -n 30 takes tens of milliseconds and meets the fault in a few
# per cent of runs when the fault is there: it runs most.
COMMANDS = ((("list", "-n", "30"), 40), (("list", "-n", "100", "--type", "new"), 2),
            (("view", "2"), 3))



def run_urgently():
    """SCHED_FIFO for this process and everything it starts, where allowed."""
    try:
        os.sched_setscheduler(0, os.SCHED_FIFO, os.sched_param(10))
    except (OSError, AttributeError):
        print("note: no real-time priority; other load may hide lost wake-ups", flush=True)


class WakeupTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        netns.map_hosts()
        cls.tls = origins.Certificates()
        cls.site = origins.write_site(os.path.join(netns.workdir(), "site"), DATA)
        cls.expected = {}
        with harness.FakeAPI({"items": DATA}) as api:
            for args, _ in COMMANDS:
                status, out, err = api.run(QUIRE, list(args), env=api.env(extra={"TZ": "UTC"}))
                assert (status, err) == (0, b""), (args, status, err)
                cls.expected[args] = out
        cls.proxy = origins.TinyProxy().start()

    @classmethod
    def tearDownClass(cls):
        cls.proxy.stop()

    def check_origin(self, server):
        with server:
            for route, env in (("direct", {}), ("proxy", {"HTTPS_PROXY": self.proxy.url})):
                for args, runs in COMMANDS:
                    for run in range(runs):
                        with self.subTest(route=route, command=" ".join(args), run=run):
                            try:
                                proc = subprocess.run([QUIRE, *args], env=clean_env(env),
                                                      capture_output=True, timeout=RUN_SECONDS)
                            except subprocess.TimeoutExpired:
                                self.fail("still running after %d s: a transfer was left "
                                          "without a wake-up" % RUN_SECONDS)
                            self.assertEqual((proc.returncode, proc.stderr), (0, b""))
                            self.assertEqual(proc.stdout, self.expected[args])

    def test_a_lost_wake_up_costs_a_delay_not_a_hang(self):
        if LOST_WAKEUP_DRIVER is None:
            self.skipTest("no fetch driver with a lost wake-up was built")
        ids = [str(n) for n in range(1, 31)]
        with origins.Nginx(self.site, self.tls, gzip=True):
            for route, env in (("direct", {}), ("proxy", {"HTTPS_PROXY": self.proxy.url})):
                with self.subTest(route=route):
                    try:
                        proc = subprocess.run([LOST_WAKEUP_DRIVER, "items", *ids],
                                              env=clean_env(env), capture_output=True,
                                              timeout=RUN_SECONDS)
                    except subprocess.TimeoutExpired:
                        self.fail("still running after %d s: the lost wake-up was waited "
                                  "for" % RUN_SECONDS)
                    self.assertEqual((proc.returncode, proc.stderr), (0, b""))
                    self.assertEqual(proc.stdout.decode(),
                                     "".join("ok %s %s\n" % (i, i) for i in ids))

    def test_nginx_gzip(self):
        self.check_origin(origins.Nginx(self.site, self.tls, gzip=True))

    def test_h2o_compress(self):
        self.check_origin(origins.H2o(self.site, self.tls, compress=True))


if __name__ == "__main__":
    netns.enter()
    if len(sys.argv) < 2 or not os.access(sys.argv[1], os.X_OK):
        sys.exit("usage: %s QUIRE" % sys.argv[0])
    QUIRE = os.path.abspath(sys.argv.pop(1))
    if len(sys.argv) > 1 and os.access(sys.argv[1], os.X_OK):
        LOST_WAKEUP_DRIVER = os.path.abspath(sys.argv.pop(1))
    run_urgently()
    unittest.main(verbosity=2)
