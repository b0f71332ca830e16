"""End-to-end tests of the HTTPS client through the fake API service.

    PYTHONPATH=tests /usr/bin/python3 tests/http/http_e2e_test.py path/to/fetch_driver

The driver reaches the fake service as a client behind a proxy does:
HTTPS_PROXY names the service (a CONNECT proxy that terminates TLS for the
API host) and SSL_CERT_FILE its test CA. Everything stays on 127.0.0.1.
"""

import base64
import gzip
import http.server
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import unittest

from support.harness import FakeAPI

DRIVER = None
HOST = "hacker-news.firebaseio.com"
API = "https://" + HOST


def item_url(item_id):
    return "%s/v0/item/%d.json" % (API, item_id)


def run(api, *args, env=None, timeout=90):
    status, out, err = api.run(DRIVER, [str(a) for a in args], env=env, timeout=timeout)
    return status, out.decode("utf-8", "replace"), err.decode("utf-8", "replace")


def item_body(item_id):
    return json.dumps({"id": item_id, "type": "story", "title": "t%d" % item_id})


def redirect_chain(prefix, first, hops, last_location):
    """first -> /prefix/1 -> ... -> /prefix/hops, whose answer goes to last_location.

    Locations after the first are relative ("2" from /prefix/1)."""
    routes = {first: {"status": 301, "headers": {"Location": "/%s/1" % prefix}}}
    for k in range(1, hops + 1):
        location = last_location if k == hops else str(k + 1)
        routes["/%s/%d" % (prefix, k)] = {"status": (302, 303, 307, 308)[k % 4],
                                          "headers": {"Location": location}}
    return routes


def protocol_routes():
    gz = gzip.compress(item_body(3).encode())
    routes = {
        "/v0/item/1.json": {"body": item_body(1)},
        "/v0/item/2.json": {"body": item_body(2), "gzip": True},
        "/v0/item/3.json": {"body_b64": base64.b64encode(gz[: len(gz) // 2]).decode(),
                            "headers": {"Content-Encoding": "gzip"}},
        "/v0/item/4.json": {"body": item_body(4), "broken_gzip": True},
        "/v0/item/5.json": {"body": item_body(5) + " " * 5000, "action": "cut",
                            "partial_bytes": 100},
        "/v0/item/6.json": {"body": item_body(6) + " " * 5000, "action": "reset_body",
                            "partial_bytes": 100},
        "/v0/item/7.json": {"action": "reset"},
        # The head, some body (or none) and the reset in one TLS record.
        "/v0/item/11.json": {"body": item_body(11) + " " * 5000, "action": "reset_body",
                             "partial_bytes": 100, "one_write": True},
        "/v0/item/12.json": {"body": item_body(12), "action": "reset_body", "partial_bytes": 0,
                             "one_write": True},
        "/v0/item/8.json": {"status": 404, "body": "null"},
        "/v0/item/9.json": {"status": 302, "body": item_body(9)},  # no Location: the answer
        "/v0/item/10.json": {"status": 302, "headers": {"Location": "/x%zz"}},
    }
    # Nine redirects, then the answer: ten requests.
    routes.update(redirect_chain("a", "/v0/item/100.json", 8, "/v0/item/1.json"))
    # The tenth request is answered with a redirect too.
    routes.update(redirect_chain("b", "/v0/item/200.json", 9, '../b/10?"q"'))
    return routes


class ProtocolTest(unittest.TestCase):
    """The same behaviour over HTTP/2 and HTTP/1.1."""

    def check_protocol(self, h2):
        alpn = "h2" if h2 else "http/1.1"
        with FakeAPI({"routes": protocol_routes(), "http2": h2}) as api:
            status, out, err = run(api, "item", 1)
            self.assertEqual((status, err), (0, ""))
            self.assertEqual(json.loads(out), json.loads(item_body(1)))
            first = api.requests()[0]
            self.assertEqual(first["alpn"], alpn)
            self.assertEqual(first["headers"]["user-agent"], "quire/0.1.0")
            self.assertEqual(first["headers"]["accept-encoding"], "gzip")
            self.assertNotIn("accept", first["headers"])
            self.assertNotIn("referer", first["headers"])
            self.assertEqual([e["version"] for e in api.events("tls")], ["TLSv1.3"])

            status, out, err = run(api, "item", 2)  # gzip-compressed answer
            self.assertEqual((status, err), (0, ""))
            self.assertEqual(json.loads(out), json.loads(item_body(2)))
            self.assertEqual(api.requests()[-1]["headers"]["accept-encoding"], "gzip")

            failures = {
                3: "unexpected EOF",  # gzip stream cut short within a complete body
                4: "gzip: invalid data",
                5: "unexpected EOF",
                6: "http2: stream reset by the server" if h2 else "unexpected EOF",
                11: "http2: stream reset by the server" if h2 else "unexpected EOF",
                12: "http2: stream reset by the server" if h2 else "unexpected EOF",
                10: 'Get "%s": failed to parse Location header "/x%%zz": '
                    'invalid URL escape "%%zz"' % item_url(10),
                200: 'Get "../b/10?\\"q\\"": stopped after 10 redirects',
            }
            for item_id, text in failures.items():
                with self.subTest(item=item_id):
                    self.assertEqual(run(api, "item", item_id), (1, "", "Error: %s\n" % text))

            status, out, err = run(api, "item", 7)
            self.assertEqual((status, out), (1, ""))
            self.assertTrue(err.startswith('Error: Get "%s": ' % item_url(7)), err)

            for item_id, expected in ((8, {"id": 0, "type": ""}), (9, json.loads(item_body(9)))):
                status, out, err = run(api, "item", item_id)
                self.assertEqual((status, err), (0, ""))
                self.assertEqual(json.loads(out), expected)

            before = len(api.requests())
            status, out, err = run(api, "item", 100)
            self.assertEqual((status, err), (0, ""))
            self.assertEqual(json.loads(out), json.loads(item_body(1)))
            chain = api.requests()[before:]
            self.assertEqual([r["path"] for r in chain],
                             ["/v0/item/100.json"] + ["/a/%d" % k for k in range(1, 9)]
                             + ["/v0/item/1.json"])
            referers = [r["headers"].get("referer") for r in chain]
            self.assertEqual(referers, [None, item_url(100)]
                             + ["%s/a/%d" % (API, k) for k in range(1, 9)])
            # Each fetch sends at most ten requests.
            self.assertEqual(sum(1 for p in api.paths() if p.startswith("/b/")), 9)
            # One run, one connection, however many requests it sent.
            self.assertEqual(len({r["conn"] for r in chain}), 1)

    def test_http2(self):
        self.check_protocol(True)

    def test_http1(self):
        self.check_protocol(False)


class ConcurrencyTest(unittest.TestCase):
    def fetch_all(self, h2, count):
        with FakeAPI({"items": {"count": count, "delay_ms": 20}, "http2": h2}) as api:
            status, out, err = run(api, "items", *range(1, count + 1), timeout=180)
            self.assertEqual((status, err), (0, ""))
            self.assertEqual(out.splitlines(), ["ok %d %d" % (i, i) for i in range(1, count + 1)])
            self.assertEqual(len(api.requests()), count)
            return api.connects(), api.events()

    def test_http2_uses_one_connection(self):
        for count in (30, 100, 500):
            with self.subTest(count=count):
                connects, _ = self.fetch_all(True, count)
                self.assertEqual(len(connects), 1)

    def test_http1_spreads_concurrent_requests_over_a_pool(self):
        connects, events = self.fetch_all(False, 30)
        # The first request learns the protocol and what a request and a
        # connection cost (20 ms against a few ms of handshake); the others
        # then go at once over a pool of connections that carry one request
        # after another: more than one, and fewer than the requests.
        self.assertGreater(len(connects), 1)
        self.assertLess(len(connects), 30)
        # Later connections resume TLS sessions of earlier ones: most of
        # them on a quick machine, fewer on a slow one (the shared cache
        # holds a few sessions, which new tickets replace while handshakes
        # are under way), none if sessions were not shared.
        reused = [e["session_reused"] for e in events if e["event"] == "tls"]
        self.assertEqual(len(reused), len(connects))
        self.assertFalse(reused[0])
        self.assertGreater(sum(reused), 0)


class LocalHTTPServer:
    """A plain HTTP server on 127.0.0.1 answering every GET with body."""

    def __init__(self, body):
        outer = self
        self.requests = []

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):  # noqa: N802
                outer.requests.append((self.path, dict(self.headers)))
                data = body.encode()
                self.send_response(200)
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data)

            def log_message(self, *args):
                pass

        self.server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
        self.port = self.server.server_address[1]
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.server.shutdown()
        self.server.server_close()


class ProxyTest(unittest.TestCase):
    def test_credentials_are_sent_and_never_shown(self):
        password = "s3cr:t@pw"
        config = {"items": {"count": 3}, "proxy_auth": "us er:" + password}
        with FakeAPI(config) as api:
            host = api.proxy_url[len("http://"):]
            good = api.env({"HTTPS_PROXY": "http://us%20er:s3cr%3At%40pw@" + host})
            status, out, err = run(api, "item", 1, env=good)
            self.assertEqual((status, err), (0, ""))
            expected = "Basic " + base64.b64encode(("us er:" + password).encode()).decode()
            self.assertEqual(api.connects()[-1]["proxy_authorization"], expected)

            for value in ("http://us%20er:wrong%3Apw@" + host, "http://us%20er:" + password + "x@" + host,
                          host):
                with self.subTest(proxy=value):
                    status, out, err = run(api, "item", 1, env=api.env({"HTTPS_PROXY": value}))
                    self.assertEqual((status, out), (1, ""))
                    self.assertTrue(err.startswith('Error: Get "%s": ' % item_url(1)), err)
                    for secret in ("wrong", password, "s3cr%3At"):
                        self.assertNotIn(secret, err)

    def test_no_proxy_entries_that_do_not_match_keep_the_proxy(self):
        with FakeAPI({"items": {"count": 3}}) as api:
            env = api.env({"NO_PROXY": "example.com, .hacker-news.firebaseio.com,"
                                       " firebaseio.com:80, 10.0.0.0/8, *.io"})
            self.assertEqual(run(api, "item", 2, env=env)[0], 0)
            self.assertEqual(api.paths(), ["/v0/item/2.json"])

    def test_redirect_to_loopback_http_goes_direct_without_referer(self):
        with LocalHTTPServer(item_body(5)) as local:
            location = "http://127.0.0.1:%d/v0/item/5.json" % local.port
            config = {"routes": {"/v0/item/5.json": {"status": 307,
                                                     "headers": {"Location": location}}}}
            with FakeAPI(config) as api:
                env = api.env({"HTTP_PROXY": api.proxy_url})
                status, out, err = run(api, "item", 5, env=env)
                self.assertEqual((status, err), (0, ""))
                self.assertEqual(json.loads(out), json.loads(item_body(5)))
                self.assertEqual(api.paths(), ["/v0/item/5.json"])  # not through the proxy
                self.assertEqual(len(local.requests), 1)
                path, headers = local.requests[0]
                self.assertEqual(path, "/v0/item/5.json")
                self.assertNotIn("Referer", headers)

                cgi = api.env({"HTTP_PROXY": api.proxy_url, "REQUEST_METHOD": "GET"})
                self.assertEqual(run(api, "item", 5, env=cgi),
                                 (1, "", 'Error: Get "%s": refusing to use the http proxy variable '
                                         'in a CGI environment (REQUEST_METHOD is set)\n' % location))
                self.assertEqual(len(local.requests), 1)

    def test_refused_proxy_is_a_request_error(self):
        with FakeAPI({}) as api:
            with socket.socket() as s:
                s.bind(("127.0.0.1", 0))
                port = s.getsockname()[1]  # bound, never listening: refused
                env = api.env({"HTTPS_PROXY": "127.0.0.1:%d" % port})
                status, out, err = run(api, "item", 1, env=env)
            self.assertEqual((status, out), (1, ""))
            self.assertTrue(err.startswith('Error: Get "%s": ' % item_url(1)), err)


class URLTest(unittest.TestCase):
    def test_story_kinds_reach_the_wire_as_formed(self):
        with FakeAPI({"routes": {"/v0/topstories.json": {"body": "[3, 1, 2]"}}}) as api:
            self.assertEqual(run(api, "stories", "top"), (0, "3\n1\n2\n", ""))
            self.assertEqual(run(api, "stories", "a b/../x?q=\u00e9#frag"), (0, "", ""))
            self.assertEqual(
                run(api, "stories", "%zz"),
                (1, "", 'Error: parse "%s/v0/%%zzstories.json": invalid URL escape "%%zz"\n' % API))
            # The fragment, and with it "stories.json", is never sent.
            self.assertEqual(api.paths(), ["/v0/topstories.json", "/v0/a%20b/../x?q=%C3%A9"])


class TLSTest(unittest.TestCase):
    def test_bad_certificates_and_old_tls_fail(self):
        for mode in ("untrusted", "wrong_host", "tls11_only"):
            with self.subTest(tls=mode), FakeAPI({"items": {"count": 1}, "tls": mode}) as api:
                status, out, err = run(api, "item", 1)
                self.assertEqual((status, out), (1, ""))
                self.assertTrue(err.startswith('Error: Get "%s": ' % item_url(1)), err)
                self.assertEqual(api.requests(), [])


class TrustStoreTest(unittest.TestCase):
    def test_ca_directory_is_honoured(self):
        with FakeAPI({"items": {"count": 1}}) as api, tempfile.TemporaryDirectory() as d:
            env = api.env()
            del env["SSL_CERT_FILE"]
            env["SSL_CERT_DIR"] = d
            status, out, err = run(api, "item", 1, env=env)
            self.assertEqual((status, out), (1, ""))
            self.assertIn("SSL certificate problem", err)
            digest = subprocess.run(["openssl", "x509", "-hash", "-noout", "-in", api.ca_file],
                                    capture_output=True, text=True, check=True).stdout.strip()
            shutil.copy(api.ca_file, os.path.join(d, digest + ".0"))
            self.assertEqual(run(api, "item", 1, env=env)[0], 0)


class BodyLimitTest(unittest.TestCase):
    def test_bodies_up_to_64_mib(self):
        limit = 64 << 20
        gz = gzip.compress(b" " * (limit - 3) + b"null", compresslevel=1)
        config = {"routes": {
            "/v0/item/1.json": {"body_size": limit},
            "/v0/item/2.json": {"body_size": limit + 1},
            "/v0/item/3.json": {"body_b64": base64.b64encode(gz).decode(),
                                "headers": {"Content-Encoding": "gzip"}},
        }}
        with FakeAPI(config) as api:
            self.assertEqual(run(api, "item", 1), (0, '{\n  "id": 0,\n  "type": ""\n}\n', ""))
            self.assertEqual(run(api, "item", 2),
                             (1, "", "Error: response body exceeds 64 MiB\n"))
            self.assertEqual(run(api, "item", 3),
                             (1, "", "Error: response body exceeds 64 MiB\n"))


class SilentTunnel:
    """A CONNECT proxy on 127.0.0.1 that accepts the tunnel and then says nothing."""

    def __init__(self):
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(8)
        self.port = self.sock.getsockname()[1]
        self.conns = []
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            self.conns.append(conn)
            data = b""
            while b"\r\n\r\n" not in data:
                chunk = conn.recv(4096)
                if not chunk:
                    break
                data += chunk
            conn.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")

    def close(self):
        self.sock.close()
        for c in self.conns:
            c.close()


class SlowTest(unittest.TestCase):
    """Limits that take their time; run side by side."""

    def test_time_limits(self):
        results = {}

        def stalled_body():
            config = {"routes": {"/v0/item/1.json": {"body": item_body(1) + " " * 1000,
                                                     "action": "stall_body", "seconds": 45,
                                                     "partial_bytes": 10}}}
            with FakeAPI(config) as api:
                results["stalled body"] = run(api, "item", 1, timeout=120)

        def stalled_head():
            config = {"routes": {"/v0/item/1.json": {"action": "stall_head", "seconds": 45}},
                      "http2": False}
            with FakeAPI(config) as api:
                results["stalled head"] = run(api, "item", 1, timeout=120)

        def silent_handshake():
            tunnel = SilentTunnel()
            try:
                with FakeAPI({}) as api:
                    env = api.env({"HTTPS_PROXY": "127.0.0.1:%d" % tunnel.port})
                    results["handshake"] = run(api, "item", 1, env=env, timeout=120)
            finally:
                tunnel.close()

        def slow_answer():
            # Longer than the handshake limit in all, but the handshake is quick.
            config = {"routes": {"/v0/item/1.json": {"body": item_body(1), "delay_ms": 12000}}}
            with FakeAPI(config) as api:
                results["slow answer"] = run(api, "item", 1, timeout=120)

        threads = [threading.Thread(target=f)
                   for f in (stalled_body, stalled_head, silent_handshake, slow_answer)]
        for t in threads:
            t.start()
        for t in threads:
            t.join(150)
        self.assertEqual(results.get("stalled body"),
                         (1, "", "Error: response body stalled: no data received for 30 seconds\n"))
        self.assertEqual(results.get("stalled head"),
                         (1, "", 'Error: Get "%s": request stalled: no data received for 30 '
                                 'seconds\n' % item_url(1)))
        self.assertEqual(results.get("handshake"),
                         (1, "", 'Error: Get "%s": TLS handshake timeout: not completed within '
                                 '10 seconds\n' % item_url(1)))
        status, out, err = results.get("slow answer", (None, "", ""))
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(json.loads(out), json.loads(item_body(1)))


class FetchLimitTest(unittest.TestCase):
    """The limit on a whole fetch, made small through the driver's --fetch-limit:
    a server that sends a byte (or an interim head) every second keeps the
    30-second stall watchdog quiet, and the fetch still ends at the limit.
    The program's own 60 seconds are checked by tests/e2e/fault_matrix_test.py."""

    LIMIT = 3

    def test_trickles_end_at_the_limit(self):
        body = item_body(1) + " " * 100
        routes = {"/v0/item/1.json": {"body": body, "action": "trickle", "seconds": 1},
                  "/v0/item/2.json": {"action": "trickle_head", "seconds": 1},
                  "/v0/item/3.json": {"body": item_body(3)}}
        # Redirects that take 1.2 seconds each, each well within the limit,
        # ending in a good answer: the clock runs from the first request,
        # across the redirects, and is up in the third request.
        routes["/v0/item/4.json"] = {"status": 302, "headers": {"Location": "/r/1"},
                                     "delay_ms": 1200}
        for hop in (1, 2, 3):
            routes["/r/%d" % hop] = {"status": 302, "headers": {"Location": "/r/%d" % (hop + 1)},
                                     "delay_ms": 1200}
        routes["/r/4"] = {"body": item_body(4), "delay_ms": 1200}
        body_timeout = "response body timeout: not received in full within %d seconds" % self.LIMIT
        head_timeout = 'Get "%s": request timeout: no answer within %d seconds'
        limit = ["--fetch-limit", self.LIMIT]
        results = {}

        def run_on(http2):
            with FakeAPI({"routes": routes, "http2": http2}) as api:
                results[http2] = [run(api, *limit, "item", 1, timeout=60),
                                  run(api, *limit, "item", 2, timeout=60),
                                  run(api, *limit, "item", 4, timeout=60),
                                  run(api, *limit, "items", 1, 2, 3, timeout=60)]

        threads = [threading.Thread(target=run_on, args=(h2,)) for h2 in (True, False)]
        for t in threads:
            t.start()
        for t in threads:
            t.join(120)
        for http2 in (True, False):
            with self.subTest(http2=http2):
                body, head, redirected, items = results[http2]
                self.assertEqual(body, (1, "", "Error: %s\n" % body_timeout))
                self.assertEqual(head, (1, "", "Error: %s\n" % (head_timeout % (item_url(2),
                                                                               self.LIMIT))))
                self.assertEqual(redirected, (1, "", "Error: %s\n" % (
                    head_timeout % (API + "/r/2", self.LIMIT))))
                # Beside fetches that fail at the limit, another one succeeds.
                self.assertEqual(items[1], "error 1: %s\nerror 2: %s\nok 3 3\n" % (
                    body_timeout, head_timeout % (item_url(2), self.LIMIT)))


class BodyBudgetTest(unittest.TestCase):
    """The budget of the bodies held at once, made small through the driver's
    --body-budget (1 MiB here); the program's 256 MiB are checked by the
    memory test of tests/e2e/list_test.py."""

    BUDGET = 1 << 20
    TEXT = "response bodies held at once exceed 1 MiB"

    def test_bodies_held_at_once_stay_within_the_budget(self):
        routes = {"/v0/item/%d.json" % i: {"body_size": 900000} for i in range(1, 6)}
        routes["/v0/item/8.json"] = {"body_size": self.BUDGET + 1}
        routes["/v0/item/9.json"] = {"body_size": self.BUDGET + 1, "gzip": True}
        routes["/v0/item/10.json"] = {"body_size": self.BUDGET}
        # Each sends 600 kB and then holds it, stalled, for two seconds: two
        # such bodies cannot be held at once.
        for i in range(11, 16):
            routes["/v0/item/%d.json" % i] = {"body_size": 900000, "action": "stall_body",
                                              "partial_bytes": 600000, "seconds": 2}
        budget = ["--body-budget", self.BUDGET]
        null_item = '{\n  "id": 0,\n  "type": ""\n}\n'
        for http2 in (True, False):
            with self.subTest(http2=http2), FakeAPI({"routes": routes, "http2": http2}) as api:
                for item_id in (8, 9):
                    self.assertEqual(run(api, *budget, "item", item_id),
                                     (1, "", "Error: %s\n" % self.TEXT))
                self.assertEqual(run(api, *budget, "item", 10), (0, null_item, ""))
                # One after another, each body's bytes go back once it is decoded.
                status, out, err = run(api, *budget, "each", 1, 2, 3, 4, 5)
                self.assertEqual((status, out), (0, "".join("ok %d 0\n" % i for i in range(1, 6))))
                # At once, all but one at most fail on the budget; with the
                # program's budget every one fails on its stall instead.
                ids = range(11, 16)
                status, out, _ = run(api, *budget, "items", *ids)
                lines = out.splitlines()
                self.assertEqual(status, 1)
                self.assertEqual(len(lines), 5, out)
                over = [line for line in lines if line.endswith(": " + self.TEXT)]
                self.assertGreaterEqual(len(over), 4, out)
                status, out, _ = run(api, "items", *ids)
                self.assertEqual(status, 1)
                self.assertNotIn("exceed", out)
                self.assertEqual(len(out.splitlines()), 5, out)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit("usage: http_e2e_test.py path/to/fetch_driver [unittest args]")
    DRIVER = os.path.abspath(sys.argv.pop(1))
    unittest.main()
