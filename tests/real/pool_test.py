#!/usr/bin/python3
"""quire over HTTP/1.1 against servers that end their keep-alive connections
after a number of requests: apache (MaxKeepAliveRequests 20) and nginx
(keepalive_requests 10, no h2 offered), on the direct route, through squid
intercepting TLS (ssl_bump, which speaks HTTP/1.1 to the client and opens
connections of its own upstream) and through tinyproxy's CONNECT tunnels.

Every run of `list -n 200 --json` must print exactly what it prints through
the fake service serving the same data: no story lost where a connection
ended under a request. Where quire's connections reach the origin (direct,
and tunnelled), the origin's log must show that no more than a pool's worth
were open and that they were reused up to the server's limit, and so ended
by it, inside the runs.

Run as: PYTHONPATH=tests /usr/bin/python3 tests/real/pool_test.py PATH-OF-QUIRE   (as root; skips with 77 otherwise)
"""

import collections
import json
import os
import sys
import tempfile
import unittest

from support import harness, netns, origins, proxies

QUIRE = None
DATA = {"count": 200, "seed": 11}
LIST = ["list", "-n", "200", "--json"]
RUNS = 3  # each case; a lost story shows in some runs only
MOST_CONNECTIONS = 128
CERTGEN = proxies.CERTGEN

ORIGINS = [  # (name, server class, options, requests per connection)
    # MaxKeepAliveRequests counts the requests after a connection's first.
    ("apache", origins.Apache, {"keepalive_requests": 20}, 21),
    ("nginx HTTP/1.1", origins.Nginx, {"http2": False, "keepalive_requests": 10}, 10),
]


class PoolTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.workdir = tempfile.mkdtemp(prefix="pool-", dir=netns.workdir())
        os.chmod(cls.workdir, 0o755)  # the servers' users read the site below it
        cls.tls = origins.Certificates()
        cls.site = origins.write_site(os.path.join(cls.workdir, "site"), DATA)
        with harness.FakeAPI({"items": DATA}) as api:
            cls.expected = api.run(QUIRE, LIST, env=api.env(extra={"TZ": "UTC"}), timeout=90)
        cls.env = origins.clean_env({})

    def test_the_reference_lists_every_story(self):
        status, out, err = self.expected
        self.assertEqual((status, err), (0, b""))
        stories = json.loads(out)
        self.assertEqual(len({s["id"] for s in stories}), 200)

    def test_servers_that_end_connections_cost_no_story(self):
        # squid intercepts TLS only when built with OpenSSL (squid-openssl),
        # whose certificate generator is this.
        bumps = os.path.exists(CERTGEN)
        routes = [
            ("direct", lambda _: None, True),
            ("squid ssl_bump", lambda tag: proxies.squid_bump(
                self.workdir, self.tls.ca, self.tls.ca_key, name="squid-bump-" + tag), False),
            ("tinyproxy", lambda tag: proxies.tinyproxy(self.workdir, name="tinyproxy-" + tag),
             True),
        ]
        for name, server, options, limit in ORIGINS:
            for route, make_proxy, reaches_origin in routes:
                with self.subTest(origin=name, route=route):
                    if route == "squid ssl_bump" and not bumps:
                        self.skipTest("%s is missing: squid-openssl is not installed" % CERTGEN)
                    self._case(server(self.site, self.tls, **options),
                               make_proxy(server.__name__), limit, reaches_origin)

    def _case(self, origin, proxy, limit, reaches_origin):
        with origin:
            env = dict(self.env)
            if proxy is not None:
                proxy.start()
                env["HTTPS_PROXY"] = proxy.url
            try:
                self._runs(origin, env, limit, reaches_origin,
                           proxy.log if proxy is not None else str)
            finally:
                if proxy is not None:
                    proxy.stop()

    def _runs(self, origin, env, limit, reaches_origin, proxy_log):
        seen = bumped_before = most = 0
        for attempt in range(RUNS):
            got = origins.run_quire(QUIRE, LIST, env)
            self.assertEqual(got, self.expected,
                             "run %d; server output:\n%s" % (attempt, origin.output()[-2000:]))
            requests = origin.requests()
            mine, seen = requests[seen:], len(requests)
            if not reaches_origin:
                # squid ended quire's TLS and made the requests itself.
                bumped = [l for l in proxy_log().splitlines() if " GET https://" in l]
                self.assertGreaterEqual(len(bumped) - bumped_before, 201)
                bumped_before = len(bumped)
                continue
            self.assertEqual({r["protocol"] for r in mine}, {"HTTP/1.1"})
            # 201 fetches; one caught in a connection's end may go again.
            self.assertGreaterEqual(len(mine), 201)
            per_connection = collections.Counter(r["connection"] for r in mine)
            shape = "run %d: requests per connection %r" % (attempt, sorted(per_connection.values()))
            self.assertLessEqual(max(per_connection.values()), limit, shape)
            self.assertLessEqual(len(per_connection), MOST_CONNECTIONS, shape)
            most = max(most, max(per_connection.values()))
        if reaches_origin:
            # The pool's connections carried requests up to the server's
            # limit, and so were ended by it, in one run at least.
            self.assertEqual(most, limit)


if __name__ == "__main__":
    netns.enter()
    if len(sys.argv) < 2 or not os.access(sys.argv[1], os.X_OK):
        sys.exit("usage: %s PATH-OF-QUIRE" % sys.argv[0])
    netns.map_hosts()
    QUIRE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
