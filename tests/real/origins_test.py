#!/usr/bin/python3
"""quire against real origins from Debian's packages (nginx, h2o) on the
direct route: the API host is 127.0.0.1:443 in a network namespace of this
test's own, trusted through the system store, no proxy and no CA variable;
and on the proxy route, through tinyproxy in front of the same origin.
Every run must print exactly what the same command prints through the fake
service serving the same data, and end with the same status.

Run as: PYTHONPATH=tests /usr/bin/python3 tests/real/origins_test.py PATH-OF-QUIRE   (as root; skips with 77 otherwise)
"""

import collections
import itertools
import os
import re
import subprocess
import sys
import tempfile
import unittest

from support import harness, netns, origins

# 80 stories: enough for a list past nginx's 50 requests per connection.
DATA = {"count": 80, "seed": 7}
STORY_WITH_REPLIES = 5  # seven replies, of which view shows five; checked below
MISSING = 99999

COMMANDS = [
    ["list"],
    ["list", "-n", "30"],
    ["list", "-n", "30", "--json"],
    ["list", "-n", "12", "-t", "new"],
    ["list", "-t", "xyz"],  # a 404 page for the id list
    ["view", str(STORY_WITH_REPLIES)],
    ["view", str(STORY_WITH_REPLIES), "--json"],
    ["view", str(MISSING)],  # a 404 page for the item
]
# GOAWAY after 50 requests: a list of 70 items needs a second connection.
LONG_LIST = ["list", "-n", "70"]

ORIGINS = [  # (name, server class, options, commands beyond COMMANDS,
    #           what curl sees: HTTP version, TLS version, Content-Encoding)
    ("nginx h2 TLS 1.3 gzip", origins.Nginx, {}, [], ("2", "TLSv1.3", "gzip")),
    ("nginx HTTP/1.1 only", origins.Nginx, {"http2": False}, [], ("1.1", "TLSv1.3", "gzip")),
    ("nginx TLS 1.2 only", origins.Nginx, {"tls_versions": ("TLSv1.2",)}, [],
     ("2", "TLSv1.2", "gzip")),
    ("nginx 8 streams, 50 requests per connection", origins.Nginx,
     {"max_streams": 8, "keepalive_requests": 50}, [LONG_LIST], ("2", "TLSv1.3", "gzip")),
    ("h2o h2 compression on", origins.H2o, {}, [], ("2", "TLSv1.3", "gzip")),
]


def curl_sees(path):
    """(HTTP version, TLS version, Content-Encoding) of one GET by curl."""
    proc = subprocess.run(["curl", "-sS", "-v", "-o", "/dev/null", "--noproxy", "*",
                           "-H", "Accept-Encoding: gzip", "https://%s%s" % (netns.API_HOST, path)],
                          capture_output=True, text=True, timeout=60)
    http = re.search(r"^< HTTP/([\d.]+) ", proc.stderr, re.M)
    tls = re.search(r"SSL connection using (TLSv[\d.]+)", proc.stderr)
    encoding = re.search(r"^< content-encoding: (\S+)", proc.stderr, re.M | re.I)
    return tuple(m.group(1) if m else None for m in (http, tls, encoding))


# The API host's addresses in the hosts file, in order, and where the origin
# listens: IPv6 only, and a first address that refuses the connection.
ADDRESSES = [(["::1"], "::1"), (["::1", "127.0.0.1"], "127.0.0.1"),
             (["127.0.0.1", "::1"], "::1")]


class RealOriginTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tls = origins.Certificates()
        cls.site = origins.write_site(tempfile.mkdtemp(prefix="site-", dir=netns.workdir()), DATA)
        cls.direct_env = {k: v for k, v in os.environ.items()
                          if k.lower() not in harness.STRIPPED}
        cls.direct_env["TZ"] = "UTC"
        cls.proxy = origins.TinyProxy().start()
        cls.routes = (("direct", cls.direct_env),
                      ("proxy", dict(cls.direct_env, HTTPS_PROXY=cls.proxy.url)))
        # The reference: the same commands through the fake service.
        not_found = {"status": 404, "body": origins.NOT_FOUND_HTML,
                     "headers": {"Content-Type": "text/html"}}
        cls.expected = {}
        with harness.FakeAPI({"items": dict(DATA, gzip=True), "default": not_found}) as api:
            for args in COMMANDS + [LONG_LIST]:
                cls.expected[tuple(args)] = api.run(QUIRE, args, timeout=90)

    def test_reference_runs_show_what_they_should(self):
        # The comparison below means something only if the reference runs
        # printed stories, replies and the 404 error.
        def get(args):
            return self.expected[tuple(args)]
        status, out, _ = get(["list", "-n", "30"])
        self.assertEqual((status, out.count(b" points by ")), (0, 30))
        status, out, _ = get(LONG_LIST)
        self.assertEqual((status, out.count(b" points by ")), (0, 70))
        status, out, _ = get(["view", str(STORY_WITH_REPLIES)])
        self.assertEqual(status, 0)
        self.assertIn(b"\n>> ", out)
        status, out, err = get(["view", str(MISSING)])
        self.assertEqual((status, out, err),
                         (1, b"", b"Error: invalid character '<' looking for beginning of value\n"))

    @classmethod
    def tearDownClass(cls):
        cls.proxy.stop()

    def test_each_origin_prints_what_the_fake_service_prints(self):
        for name, server, options, extra, seen in ORIGINS:
            with self.subTest(origin=name), server(self.site, self.tls, **options) as origin:
                # The server speaks as configured, or the case proves nothing.
                self.assertEqual(curl_sees("/v0/item/%d.json" % STORY_WITH_REPLIES), seen)
                for (route, env), args in itertools.product(self.routes, COMMANDS + extra):
                    with self.subTest(route=route, args=args):
                        got = origins.run_quire(QUIRE, args, env)
                        self.assertEqual(got, self.expected[tuple(args)],
                                         "server output:\n" + origin.output()[-2000:])

    def test_the_api_host_over_ipv6_and_past_a_refusing_address(self):
        for hosts, listen in ADDRESSES:
            with self.subTest(hosts=hosts), origins.Nginx(self.site, self.tls, host=listen):
                for args in (["list", "-n", "30"], ["view", str(STORY_WITH_REPLIES)]):
                    self.assertEqual(origins.run_quire(QUIRE, args, self.direct_env, hosts),
                                     self.expected[tuple(args)], args)

    def test_nginx_ends_a_connection_inside_the_long_list(self):
        # The long list above proves something about GOAWAY only if nginx
        # really ended a connection inside it: its access log tells.
        for route, env in self.routes:
            with self.subTest(route=route), origins.Nginx(
                    self.site, self.tls, max_streams=8, keepalive_requests=50) as origin:
                self.assertEqual(origins.run_quire(QUIRE, LONG_LIST, env),
                                 self.expected[tuple(LONG_LIST)])
                requests = origin.requests()
                # 71 fetches; one caught in a connection's end may go again.
                self.assertGreaterEqual(len(requests), 71)
                self.assertEqual({r["protocol"] for r in requests}, {"HTTP/2.0"})
                per_connection = collections.Counter(r["connection"] for r in requests)
                self.assertEqual(max(per_connection.values()), 50)
                self.assertGreaterEqual(len(per_connection), 2)


if __name__ == "__main__":
    if len(sys.argv) < 2 or not os.access(sys.argv[1], os.X_OK):
        sys.exit("usage: %s PATH-OF-QUIRE" % sys.argv[0])
    netns.enter()
    netns.map_hosts()
    QUIRE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
