#!/usr/bin/python3
"""Self-test of the fake API: drives it with the curl command line tool (and a
small raw HTTP/2 client where curl cannot show a detail) through the proxy,
so the end-to-end tests of quire can trust what the service does."""

import gzip
import json
import os
import signal
import socket
import ssl
import subprocess
import tempfile
import unittest

import h2.connection
import h2.events
import h2.settings

from support import certs, items
from support.harness import SERVICE, FakeAPI, service_env

API = "https://hacker-news.firebaseio.com"
H2 = ("--http2",)
H1 = ("--http1.1",)


def curl(api, *args, timeout=60):
    """Runs curl through the fake proxy; returns (exit status, stdout, stderr)."""
    return api.run("curl", ["-sS", "--max-time", "30", "--proxy", api.proxy_url,
                            "--cacert", api.ca_file, *args], timeout=timeout)


def get(api, path, *args):
    status, out, err = curl(api, *args, API + path)
    if status != 0:
        raise AssertionError("curl %s failed with %d: %s" % (path, status, err.decode()))
    return out


class ProtocolTest(unittest.TestCase):
    def test_alpn_choice_and_logged_requests(self):
        cases = [  # (config http2, curl flag, version curl reports, alpn logged)
            (True, H2, b"2", "h2"),
            (True, H1, b"1.1", "http/1.1"),
            (False, H2, b"1.1", "http/1.1"),
        ]
        for http2, flag, version, alpn in cases:
            with self.subTest(http2=http2, flag=flag), FakeAPI(
                    {"http2": http2, "routes": {"/v0/topstories.json": {"body": "[3,1,2]"}}}) as api:
                out = get(api, "/v0/topstories.json", *flag, "-H", "Referer: https://r.example/",
                          "-w", "\n%{http_version}")
                self.assertEqual(out, b"[3,1,2]\n" + version)
                (connect,) = api.connects()
                self.assertEqual(connect["target"], "hacker-news.firebaseio.com:443")
                (tls,) = api.events("tls")
                self.assertEqual((tls["alpn"], tls["sni"]), (alpn, "hacker-news.firebaseio.com"))
                (req,) = api.requests()
                self.assertEqual((req["alpn"], req["method"], req["path"], req["conn"]),
                                 (alpn, "GET", "/v0/topstories.json", connect["conn"]))
                self.assertEqual(req["headers"]["referer"], "https://r.example/")
                self.assertTrue(req["headers"]["user-agent"].startswith("curl/"))

    def test_one_connection_serves_many_requests(self):
        for flag in (H2, H1):
            with self.subTest(flag=flag), FakeAPI({"items": {"count": 4}}) as api:
                urls = [API + "/v0/item/%d.json" % i for i in range(1, 5)]
                status, out, err = curl(api, *flag, *urls)
                self.assertEqual(status, 0, err)
                self.assertEqual(len(api.connects()), 1)
                self.assertEqual({r["conn"] for r in api.requests()}, {api.connects()[0]["conn"]})
                self.assertEqual(api.paths(), ["/v0/item/%d.json" % i for i in range(1, 5)])

    def test_delays_reorder_completions_on_one_h2_connection(self):
        config = {"routes": {"/v0/item/1.json": {"body": "1", "delay_ms": 1500},
                             "/v0/item/2.json": {"body": "2"}}}
        with FakeAPI(config) as api:
            out = get(api, "/v0/item/1.json", *H2, "--parallel", "-w", " done %{url_effective}\n",
                      API + "/v0/item/2.json")
            self.assertEqual(out.decode().split("\n")[:2],
                             ["2 done " + API + "/v0/item/2.json",
                              "1 done " + API + "/v0/item/1.json"])
            self.assertEqual(len(api.connects()), 1)
            # Each answer is logged after its last byte is sent, which may be
            # just after curl has read it and ended.
            responses = [e for e in api.events_once_logged("response", 2) if e["event"] == "response"]
            self.assertEqual([e["path"] for e in responses], ["/v0/item/2.json", "/v0/item/1.json"])

    def test_max_streams_is_advertised(self):
        for configured, advertised in ((None, 100), (7, 7)):
            config = {} if configured is None else {"max_streams": configured}
            with self.subTest(max_streams=configured), FakeAPI(config) as api:
                self.assertEqual(raw_h2_settings(api)[h2.settings.SettingCodes.MAX_CONCURRENT_STREAMS],
                                 advertised)

    def test_h2_body_respects_a_small_flow_control_window(self):
        window = 1000
        with FakeAPI({"routes": {"/v0/w.json": {"body_size": 20000}}}) as api:
            client = RawH2(api, {h2.settings.SettingCodes.INITIAL_WINDOW_SIZE: window})
            try:
                sid = client.conn.get_next_available_stream_id()
                client.conn.send_headers(sid, [(":method", "GET"), (":path", "/v0/w.json"),
                                               (":scheme", "https"),
                                               (":authority", "hacker-news.firebaseio.com")],
                                         end_stream=True)
                client.tls.sendall(client.conn.data_to_send())
                body = b""
                for event in client.events():  # h2 raises on a frame beyond the window
                    if isinstance(event, h2.events.DataReceived):
                        body += event.data
                        self.assertLessEqual(len(event.data), window)
                        client.conn.acknowledge_received_data(event.flow_controlled_length, sid)
                    elif isinstance(event, h2.events.StreamEnded):
                        break
            finally:
                client.close()
            self.assertEqual(body, b" " * 19996 + b"null")

    def test_absolute_form_plain_request(self):
        with FakeAPI({"routes": {"/v0/plain.json": {"body": "\"plain\""}}}) as api:
            out = get(api, "/v0/plain.json")  # the same route through the tunnel
            status, plain, err = api.run("curl", ["-sS", "--max-time", "30", "--proxy",
                                                  api.proxy_url,
                                                  "http://hacker-news.firebaseio.com/v0/plain.json"])
            self.assertEqual((status, plain, out), (0, b"\"plain\"", b"\"plain\""), err)
            plain_req = api.requests()[-1]
            self.assertEqual((plain_req["alpn"], plain_req["path"], plain_req["url"]),
                             ("plain", "/v0/plain.json",
                              "http://hacker-news.firebaseio.com/v0/plain.json"))

    def test_proxy_authorization(self):
        cases = [  # (curl extra args, succeeds, logged authorization)
            ((), False, None),
            (("--proxy-user", "user:wrong"), False, "Basic dXNlcjp3cm9uZw=="),
            (("--proxy-user", "user:pass"), True, "Basic dXNlcjpwYXNz"),
        ]
        for extra, succeeds, logged in cases:
            with self.subTest(extra=extra), FakeAPI({"proxy_auth": "user:pass"}) as api:
                status, out, err = curl(api, *extra, "-w", "%{http_connect}",
                                        API + "/v0/item/1.json")
                self.assertEqual(status == 0, succeeds, err)
                if not succeeds:
                    self.assertIn(b"407", out + err)
                self.assertEqual(api.connects()[-1]["proxy_authorization"], logged)
                self.assertEqual(len(api.requests()), 1 if succeeds else 0)


class BodyTest(unittest.TestCase):
    def test_gzip_is_real_gzip_of_the_body(self):
        body = '{"id": 1, "title": "caf\u00e9"}'
        for flag in (H2, H1):
            with self.subTest(flag=flag), FakeAPI(
                    {"routes": {"/v0/item/1.json": {"body": body, "gzip": True}}}) as api:
                raw = get(api, "/v0/item/1.json", *flag, "-H", "Accept-Encoding: gzip")
                self.assertEqual(gzip.decompress(raw), body.encode())
                self.assertEqual(get(api, "/v0/item/1.json", *flag, "--compressed"), body.encode())

    def test_broken_gzip_fails_to_decode(self):
        for flag in (H2, H1):
            with self.subTest(flag=flag), FakeAPI(
                    {"routes": {"/v0/item/1.json": {"body": "null" * 100, "broken_gzip": True}}}) as api:
                status, _, err = curl(api, *flag, "--compressed", API + "/v0/item/1.json")
                self.assertEqual(status, 61, err)  # bad content encoding

    def test_exact_bytes_status_and_headers(self):
        route = {"status": 503, "headers": {"X-Fake": "yes", "Content-Type": "text/html"},
                 "body_b64": "PGh0bWw+/wA="}  # "<html>", 0xff, 0x00
        for flag in (H2, H1):
            with self.subTest(flag=flag), FakeAPI({"routes": {"/v0/item/1.json": route}}) as api:
                with tempfile.NamedTemporaryFile() as head:
                    out = get(api, "/v0/item/1.json", *flag, "-D", head.name, "-w", "%{http_code}")
                    lines = head.read().lower().split(b"\r\n")
                self.assertEqual(out, b"<html>\xff\x00503")
                self.assertIn(b"x-fake: yes", lines)
                self.assertIn(b"content-type: text/html", lines)

    def test_route_lists_answer_in_turn_and_default_route(self):
        config = {"routes": {"/v0/x.json": [{"body": "1"}, {"body": "2"}]},
                  "default": {"status": 500, "body": "\"gone\""}}
        with FakeAPI(config) as api:
            answers = [get(api, "/v0/x.json", "-w", " %{http_code}") for _ in range(3)]
            self.assertEqual(answers, [b"1 200", b"2 200", b"2 200"])
            self.assertEqual(get(api, "/v0/other.json", "-w", " %{http_code}"), b"\"gone\" 500")
        with FakeAPI({}) as api:
            self.assertEqual(get(api, "/v0/item/1.json", "-w", " %{http_code}"), b"null 404")

    def test_redirects_relative_and_to_plain_http(self):
        config = {"routes": {
            "/v0/a.json": {"status": 301, "headers": {"Location": "b.json"}},
            "/v0/b.json": {"status": 307, "headers": {
                "Location": "http://hacker-news.firebaseio.com/v0/c.json"}},
            "/v0/c.json": {"body": "[7]"}}}
        for flag in (H2, H1):
            with self.subTest(flag=flag), FakeAPI(config) as api:
                out = get(api, "/v0/a.json", *flag, "-L", "--referer", ";auto")
                self.assertEqual(out, b"[7]")
                reqs = api.requests()
                self.assertEqual([(r["alpn"], r["path"]) for r in reqs],
                                 [(reqs[0]["alpn"], "/v0/a.json"), (reqs[0]["alpn"], "/v0/b.json"),
                                  ("plain", "/v0/c.json")])
                self.assertEqual(reqs[1]["headers"]["referer"], API + "/v0/a.json")

    def test_huge_generated_body_is_streamed(self):
        size = 65 * 1024 * 1024 + 3
        for flag, extra in ((H2, {}), (H1, {}), (H1, {"gzip": True})):
            with self.subTest(flag=flag, extra=extra), FakeAPI(
                    {"routes": {"/v0/big.json": dict(body_size=size, **extra)}}) as api, \
                    tempfile.NamedTemporaryFile() as out:
                get(api, "/v0/big.json", *flag, "--compressed", "-o", out.name)
                self.assertEqual(os.path.getsize(out.name), size)
                with open(out.name, "rb") as f:
                    start = f.read(16)
                    f.seek(-8, os.SEEK_END)
                    end = f.read()
                self.assertEqual((start, end), (b" " * 16, b"    null"))


class FaultTest(unittest.TestCase):
    def test_actions_fail_the_transfer_where_they_should(self):
        body = "[" + ",".join(str(i) for i in range(1000)) + "]"
        # A body cut off over HTTP/1.1 ends the TLS stream without close_notify:
        # the curl tool of Debian 12 (7.88) reports a partial file (18), that
        # of Debian 13 (8.14) the missing close_notify, a receive error (56).
        # Over HTTP/2 the code depends on what curl was doing when the cut
        # came; 8.14 may be writing, and reports a send error (55).
        cut_h1 = {18, 56}
        cases = [  # (route, curl flag, curl exit statuses, body bytes that arrive)
            ({"action": "reset"}, H1, {52, 56}, 0),
            ({"action": "reset"}, H2, {92}, 0),
            ({"action": "stall_head", "seconds": 0.5}, H1, {52, 56}, 0),
            ({"action": "stall_head", "seconds": 0.5}, H2, {92}, 0),
            ({"action": "cut", "partial_bytes": 100}, H1, cut_h1, 100),
            ({"action": "cut", "partial_bytes": 100}, H2, {16, 18, 55, 56, 92}, 100),
            ({"action": "reset_body"}, H2, {92}, len(body) // 2),
            ({"action": "stall_body", "seconds": 0.5, "partial_bytes": 10}, H1, cut_h1, 10),
            ({"action": "stall_body", "seconds": 0.5, "partial_bytes": 10}, H2, {92}, 10),
        ]
        for route, flag, statuses, arrived in cases:
            with self.subTest(route=route, flag=flag), FakeAPI(
                    {"routes": {"/v0/f.json": dict(body=body, **route)}}) as api:
                status, out, err = curl(api, *flag, "-w", "\n%{size_download}",
                                        API + "/v0/f.json")
                self.assertIn(status, statuses, err)
                self.assertEqual(int(out.rsplit(b"\n", 1)[1]), arrived)
                self.assertEqual(len(api.requests()), 1)

    def test_tls_modes(self):
        cases = [  # (mode, extra curl args, curl exit status)
            ("ok", (), 0),
            ("untrusted", (), 60),
            ("wrong_host", (), 60),
            ("tls11_only", (), 35),
            # The server really speaks TLS 1.1: a client that allows it gets through.
            ("tls11_only", ("--tlsv1.1", "--tls-max", "1.1", "--ciphers", "DEFAULT:@SECLEVEL=0"), 0),
        ]
        for mode, extra, expected in cases:
            with self.subTest(mode=mode, extra=extra), FakeAPI({"tls": mode}) as api:
                status, _, err = curl(api, *H1, *extra, API + "/v0/item/1.json")
                self.assertEqual(status, expected, err)
                if expected:
                    self.assertEqual(api.requests(), [])
                else:
                    self.assertEqual(len(api.requests()), 1)
                    if mode == "tls11_only":
                        self.assertEqual(api.events("tls")[0]["version"], "TLSv1.1")

    def test_origin_serves_directly_with_a_given_ca(self):
        # Listening as the API host itself (an ephemeral port here; 443 in a
        # test's namespace), the server certificate signed by a CA of the
        # caller's, which the ready line names as the one to trust.
        with tempfile.TemporaryDirectory() as ca_dir:
            ca = certs.make_ca(ca_dir)
            config = {"origin": "127.0.0.1:0", "ca": {"cert": ca[0], "key": ca[1]},
                      "routes": {"/v0/topstories.json": {"body": "[3,1,2]"}}}
            for flag, alpn in ((H2, "h2"), (H1, "http/1.1")):
                with self.subTest(flag=flag), FakeAPI(config) as api:
                    self.assertEqual(api.ca_file, ca[0])
                    port = int(api.origin.rsplit(":", 1)[1])
                    url = "https://hacker-news.firebaseio.com:%d/v0/topstories.json" % port
                    status, out, err = api.run("curl", [
                        "-sS", "--max-time", "30", *flag, "--cacert", ca[0], "--noproxy", "*",
                        "--resolve", "hacker-news.firebaseio.com:%d:127.0.0.1" % port, url])
                    self.assertEqual((status, out), (0, b"[3,1,2]"), err)
                    self.assertEqual(api.connects(), [])
                    (accept,) = api.events("accept")
                    self.assertEqual(accept["local"], api.origin)
                    (request,) = api.requests()
                    self.assertEqual((request["conn"], request["alpn"]), (accept["conn"], alpn))


class ItemsTest(unittest.TestCase):
    def test_generated_data_is_consistent_and_deterministic(self):
        gen = items.Generator({"count": 40, "seed": 3})
        for kind in ("top", "new", "best"):
            self.assertEqual(sorted(gen.story_ids(kind)), list(range(1, 41)))
        self.assertIsNone(gen.story_ids("xyz"))
        stories = [gen.item(i) for i in range(1, 41)]
        self.assertEqual({s["type"] for s in stories}, {"story", "job"})
        self.assertTrue(any("text" in s and "url" not in s for s in stories))
        kids = [k for s in stories for k in s.get("kids", [])]
        self.assertEqual(len(kids), len(set(kids)))
        for s in stories:
            for k in s.get("kids", []):
                self.assertEqual(gen.item(k)["parent"], s["id"])
        texts = " ".join(gen.item(k).get("text", "") for k in kids)
        for html in ("<p>", "<i>", "&#x27;", "<a href="):
            self.assertIn(html, texts)
        self.assertIsNone(gen.item(0))
        self.assertIsNone(gen.item(40 * 9 + 1))
        self.assertNotEqual(items.Generator({"count": 40, "seed": 4}).item(1), stories[0])

    def test_service_serves_the_generated_data(self):
        config = {"items": {"count": 12, "seed": 5},
                  "routes": {"/v0/item/3.json": {"delay_ms": 1}}}
        with FakeAPI(config) as api:
            gen = api.data()
            self.assertEqual(json.loads(get(api, "/v0/beststories.json")), gen.story_ids("best"))
            for i in (1, 3, gen.item(1).get("kids", [13])[0]):
                self.assertEqual(json.loads(get(api, "/v0/item/%d.json" % i)), gen.item(i))
            self.assertEqual(get(api, "/v0/item/9999.json", "-w", " %{http_code}"), b"null 404")
            self.assertEqual(get(api, "/v0/xyzstories.json", "-w", " %{http_code}"), b"null 404")


class LifecycleTest(unittest.TestCase):
    def test_stops_on_stdin_close_and_on_sigterm(self):
        with FakeAPI({}) as api:
            proc = api.proc
        self.assertEqual(proc.returncode, 0)  # stopped by stdin closing, not killed

        with tempfile.NamedTemporaryFile("w", suffix=".json") as config:
            config.write("{}")
            config.flush()
            proc = subprocess.Popen([*SERVICE, "--config", config.name], env=service_env(),
                                    stdin=subprocess.DEVNULL, stdout=subprocess.PIPE)
            try:
                ready = json.loads(proc.stdout.readline())
                self.assertTrue(os.path.exists(ready["ca_file"]))
                proc.send_signal(signal.SIGTERM)
                self.assertEqual(proc.wait(timeout=10), 0)
                self.assertFalse(os.path.exists(os.path.dirname(ready["ca_file"])))
            finally:
                proc.kill()
                proc.wait()
                proc.stdout.close()


class RawH2:
    """A bare HTTP/2 client through the proxy, for details curl does not show."""

    def __init__(self, api, settings=None):
        port = int(api.proxy_url.rsplit(":", 1)[1])
        sock = socket.create_connection(("127.0.0.1", port), timeout=10)
        sock.sendall(b"CONNECT hacker-news.firebaseio.com:443 HTTP/1.1\r\n"
                     b"Host: hacker-news.firebaseio.com:443\r\n\r\n")
        reply = b""
        while b"\r\n\r\n" not in reply:
            chunk = sock.recv(1)
            if not chunk:
                raise AssertionError("proxy closed the connection: %r" % reply)
            reply += chunk
        assert reply.startswith(b"HTTP/1.1 200"), reply
        context = ssl.create_default_context(cafile=api.ca_file)
        context.set_alpn_protocols(["h2"])
        self.tls = context.wrap_socket(sock, server_hostname="hacker-news.firebaseio.com")
        self.conn = h2.connection.H2Connection()
        if settings:
            self.conn.local_settings = h2.settings.Settings(client=True, initial_values=settings)
        self.conn.initiate_connection()
        self.tls.sendall(self.conn.data_to_send())

    def events(self):
        """Yields events as they arrive; a protocol violation by the server raises."""
        while True:
            self.tls.sendall(self.conn.data_to_send())  # e.g. window updates
            data = self.tls.recv(65536)
            if not data:
                raise AssertionError("server closed the connection")
            yield from self.conn.receive_data(data)

    def close(self):
        self.tls.close()


def raw_h2_settings(api):
    """The settings the service's first SETTINGS frame carries."""
    client = RawH2(api)
    try:
        for event in client.events():
            if isinstance(event, h2.events.RemoteSettingsChanged):
                return {code: change.new_value for code, change in event.changed_settings.items()}
    finally:
        client.close()


if __name__ == "__main__":
    unittest.main()
