#!/usr/bin/python3
"""`quire list` end to end, against the fake API over HTTP/2 and HTTP/1.1.

Run as: PYTHONPATH=tests /usr/bin/python3 tests/e2e/list_test.py PATH-OF-QUIRE [--route direct]
"""

import os
import resource
import subprocess
import sys
import tempfile
import unittest

from support import e2e
from support.items import Generator
from support.e2e import API, PROTOCOLS, FakeAPI, item_json, list_text, route_json

QUIRE = e2e.binary()

FIRST = {"by": "someuser", "descendants": 2, "id": 8863, "kids": [9001, 9002], "score": 120,
         "time": 1622538300, "title": "First <b>title</b> &amp; more", "type": "story",
         "url": "https://example.com/first?a=1&b=2"}
SECOND = {"by": "otheruser", "id": 2, "score": 7, "time": 1622537981, "title": "Second title",
          "type": "story"}
TWO_STORIES = {"/v0/topstories.json": route_json([8863, 2]),
               "/v0/item/8863.json": route_json(FIRST), "/v0/item/2.json": route_json(SECOND)}

EXPECTED_TEXT = """
--- Hacker News: TOP STORIES ---
1. First <b>title</b> &amp; more
   120 points by someuser | 2021-06-01 09:05:00
   https://example.com/first?a=1&b=2

2. Second title
   7 points by otheruser | 2021-06-01 08:59:41

"""
EXPECTED_JSON = """[
  {
    "id": 8863,
    "type": "story",
    "by": "someuser",
    "time": 1622538300,
    "kids": [
      9001,
      9002
    ],
    "url": "https://example.com/first?a=1\\u0026b=2",
    "score": 120,
    "title": "First \\u003cb\\u003etitle\\u003c/b\\u003e \\u0026amp; more",
    "descendants": 2
  },
  {
    "id": 2,
    "type": "story",
    "by": "otheruser",
    "time": 1622537981,
    "score": 7,
    "title": "Second title"
  }
]
"""
HEADER_ONLY = "\n--- Hacker News: TOP STORIES ---\n"


class ListTest(unittest.TestCase):
    def run_ok(self, api, args, env=None):
        status, out, err = api.run(QUIRE, args, env=env)
        self.assertEqual((status, err.decode()), (0, ""), out)
        return out.decode()

    def test_text_and_json_forms(self):
        cases = [  # (arguments, expected standard output)
            (["list", "-n", "2"], EXPECTED_TEXT),
            (["list", "--number", "10"], EXPECTED_TEXT),  # more than the list holds
            (["list"], EXPECTED_TEXT),
            (["list", "-n", "2", "--json"], EXPECTED_JSON),
            (["list", "--json", "-n=7"], EXPECTED_JSON),
        ]
        for protocol, config in PROTOCOLS:
            for args, expected in cases:
                with self.subTest(protocol=protocol, args=args), \
                        FakeAPI(dict(config, routes=TWO_STORIES)) as api:
                    self.assertEqual(self.run_ok(api, args), expected)
                    requests = api.requests()
                    self.assertEqual(requests[0]["path"], "/v0/topstories.json")
                    self.assertEqual(sorted(r["path"] for r in requests[1:]),
                                     ["/v0/item/2.json", "/v0/item/8863.json"])
                    self.assertEqual({r["alpn"] for r in requests}, {protocol})
                    for r in requests:
                        self.assertEqual(r["headers"].get("accept-encoding"), "gzip")
                        self.assertTrue(r["headers"].get("user-agent", "").startswith("quire/"))
                        self.assertEqual(r["method"], "GET")
                    if protocol == "h2":  # every fetch shares the one connection
                        self.assertEqual(len(api.connections()), 1)

    def test_items_fetched_concurrently_and_printed_in_ranking_order(self):
        # Every answer waits two seconds, far longer than the client needs to
        # send all its requests, and the first-ranked items answer last. A
        # client that waited for each answer before asking for the next could
        # not have sent more than one item request before the first answer
        # went out. Over h2 every request goes out at once; over HTTP/1.1 a
        # pool of connections carries them, its size set by the id list's
        # quick answer before any item showed how slow they are.
        count = 30
        ids = list(range(1, count + 1))
        config = {"items": {"count": count, "seed": 7, "gzip": True},
                  "routes": {"/v0/topstories.json": route_json(ids)}}
        for i in ids:
            config["routes"]["/v0/item/%d.json" % i] = {"delay_ms": 2000 + (count - i) * 20,
                                                        "gzip": True}
        for protocol, extra in PROTOCOLS:
            with self.subTest(protocol=protocol), FakeAPI(dict(config, **extra)) as api:
                stories = [api.data().item(i) for i in ids]
                out = self.run_ok(api, ["list", "-n", str(count)])
                self.assertEqual(out, list_text("TOP", stories))
                events = [e for e in api.events() if e.get("path", "").startswith("/v0/item/")]
                first_answer = next(n for n, e in enumerate(events) if e["event"] == "response")
                if protocol == "h2":
                    self.assertEqual(first_answer, count)
                    self.assertEqual(len(api.connections()), 1)
                else:
                    self.assertGreater(first_answer, 1)

    @e2e.proxy_route_only("the proxy's delay before each tunnel shows the order")
    def test_item_connections_over_http1_open_together(self):
        # Once the id list has shown HTTP/1.1, the pool's connections are all
        # opened at once, none waiting to see whether another turns out to
        # multiplex. The proxy takes a while to open each tunnel, so a wait
        # for one would put its handshake before the other connections. The
        # id list's answer takes longer than a tunnel: a connection per item
        # pays, and the pool is one per item.
        count = 20
        data = Generator({"count": count, "seed": 3})
        with FakeAPI({"items": {"count": count, "seed": 3}, "http2": False,
                      "connect_delay_ms": 300,
                      "routes": {"/v0/topstories.json": route_json(data.story_ids("top"),
                                                                   delay_ms=2000)}}) as api:
            self.run_ok(api, ["list", "-n", str(count)])
            kinds = [e["event"] for e in api.events() if e["event"] in ("connect", "tls")]
            connects = kinds.count("connect")
            self.assertGreaterEqual(connects, count)
            self.assertEqual(kinds[:2], ["connect", "tls"])  # the id list's
            self.assertEqual(kinds[2:connects + 1], ["connect"] * (connects - 1))

    def test_more_items_than_file_descriptors_over_http1(self):
        # Over HTTP/1.1 each concurrent item wants a connection of its own.
        # With room for fewer sockets than items, the rest wait for a free
        # connection instead of failing (which would drop them silently).
        count = 150
        config = {"items": {"count": count, "seed": 5}, "http2": False}
        with FakeAPI(config) as api:
            stories = [api.data().item(i) for i in api.data().story_ids("top")[:count]]
            limit = (64, resource.getrlimit(resource.RLIMIT_NOFILE)[1])
            proc = subprocess.run(
                api.command(QUIRE, ["list", "-n", str(count)]), env=api.env(), capture_output=True,
                timeout=120, preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_NOFILE, limit))
            self.assertEqual((proc.returncode, proc.stderr), (0, b""))
            self.assertEqual(proc.stdout.decode(), list_text("TOP", stories))
            self.assertLessEqual(len(api.connections()), 64)

    def test_huge_items_stay_within_the_memory_budget(self):
        # 500 items of 70 MB of white space each, more than an answer may
        # have: they all fail and are left out. Each used to be held up to
        # its 64 MiB at once, some 32 GB in all; the bodies held together
        # now stay within the client's budget, and the run's peak resident
        # memory well under 512 MB.
        if os.environ.get("QUIRE_SANITIZE"):
            self.skipTest("a sanitizer's own memory would be measured (QUIRE_SANITIZE=%s)"
                          % os.environ["QUIRE_SANITIZE"])
        count = 500
        routes = {"/v0/topstories.json": route_json(list(range(1, count + 1)))}
        for protocol, extra in PROTOCOLS:
            with self.subTest(protocol=protocol), FakeAPI(
                    dict(extra, routes=routes, default={"body_size": 70_000_000})) as api, \
                    tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
                proc = subprocess.Popen(api.command(QUIRE, ["list", "-n", str(count)]),
                                        env=api.env(), stdout=out, stderr=err)
                try:
                    _, status, usage = os.wait4(proc.pid, 0)
                finally:
                    proc.returncode = 0  # reaped here: Popen must not wait for it again
                out.seek(0)
                err.seek(0)
                self.assertEqual((os.waitstatus_to_exitcode(status), err.read()), (0, b""))
                self.assertEqual(out.read().decode(), HEADER_ONLY)
                peak = usage.ru_maxrss * 1024  # reported in KiB
                print("list -n %d of 70 MB items over %s: peak RSS %d MiB"
                      % (count, protocol, peak >> 20), file=sys.stderr)
                self.assertLess(peak, 512 * 10**6)

    @e2e.proxy_route_only("output only: the route does not change it")
    def test_generated_front_page_in_another_time_zone(self):
        config = {"items": {"count": 60, "seed": 11}}
        for kind, args in (("TOP", []), ("NEW", ["-t", "new"]), ("BEST", ["--type", "best"])):
            with self.subTest(kind=kind), FakeAPI(config) as api:
                data = api.data()
                stories = [data.item(i) for i in data.story_ids(kind.lower())[:25]]
                out = self.run_ok(api, ["list", "-n", "25", *args],
                                  env=api.env({"TZ": "XYZ-9"}))  # nine hours east of UTC
                self.assertEqual(out, list_text(kind, stories, offset_hours=9))
                self.assertEqual(len(api.requests()), 26)

    def test_failed_items_are_left_out_and_numbering_closes_the_gap(self):
        routes = {"/v0/topstories.json": route_json([11, 12, 13, 14, 15]),
                  "/v0/item/11.json": route_json(SECOND),
                  "/v0/item/12.json": {"status": 500, "body": "<html>oops</html>"},
                  "/v0/item/13.json": {"action": "reset"},
                  "/v0/item/14.json": {"body": "null", "status": 404},
                  "/v0/item/15.json": route_json({"id": 15, "score": 2.5})}
        text = list_text("TOP", [SECOND]) + "2. \n   0 points by  | 1970-01-01 00:00:00\n\n"
        for protocol, config in PROTOCOLS:
            for args, expected in ((["list"], text),
                                   (["list", "--json"], item_json([SECOND, {}]))):
                with self.subTest(protocol=protocol, args=args), \
                        FakeAPI(dict(config, routes=routes)) as api:
                    self.assertEqual(self.run_ok(api, args), expected)
                    # Every path is asked for once, the reset item too, over
                    # HTTP/2: a stream reset before its answer is not sent
                    # again. Over HTTP/1.1 the reset item may be on a reused
                    # connection of the pool: libcurl sends a request whose
                    # reused connection died unanswered again on a new one,
                    # and the client a fetch whose reused connection broke,
                    # once; the others are asked for once.
                    paths = api.paths()
                    if protocol == "http/1.1":
                        self.assertLessEqual(paths.count("/v0/item/13.json"), 3)
                        paths = [p for p in paths if p != "/v0/item/13.json"]
                        paths.append("/v0/item/13.json")
                    self.assertEqual(sorted(paths), sorted(routes))

    @e2e.proxy_route_only("output only: the route does not change it")
    def test_nothing_to_list(self):
        cases = [  # (id list route, item route, arguments, item requests)
            (route_json([1, 2]), route_json(SECOND), ["-n", "0"], 0),
            ({"body": "[]"}, route_json(SECOND), [], 0),
            ({"body": " null "}, route_json(SECOND), [], 0),
            (route_json([1, 2]), {"body": "{"}, [], 2),  # every item fails
        ]
        for stories, item, args, item_requests in cases:
            for mode, expected in (([], HEADER_ONLY), (["--json"], "[]\n")):
                with self.subTest(stories=stories, item=item, args=args, mode=mode), \
                        FakeAPI({"routes": {"/v0/topstories.json": stories},
                                 "default": item}) as api:
                    self.assertEqual(self.run_ok(api, ["list", *args, *mode]), expected)
                    self.assertEqual(api.paths()[0], "/v0/topstories.json")
                    self.assertEqual(len(api.paths()), 1 + item_requests)

    @e2e.proxy_route_only("output only: the route does not change it")
    def test_story_kind_is_passed_on_and_upper_cased(self):
        cases = [  # (--type value, requested path, header word)
            ("best", "/v0/beststories.json", "BEST"),
            ("BeSt", "/v0/BeStstories.json", "BEST"),
            ("xyz", "/v0/xyzstories.json", "XYZ"),
            ("", "/v0/stories.json", ""),
            ("über", "/v0/%C3%BCberstories.json", "ÜBER"),
            ("straße", "/v0/stra%C3%9Festories.json", "STRAßE"),  # ß has no simple upper case
        ]
        for kind, path, word in cases:
            with self.subTest(kind=kind), FakeAPI({}) as api:  # every path: 404 null
                out = self.run_ok(api, ["list", "-t", kind])
                self.assertEqual(out, "\n--- Hacker News: %s STORIES ---\n" % word)
                self.assertEqual(api.paths(), [path])

    @e2e.proxy_route_only("output only: the route does not change it")
    def test_negative_number_is_refused_before_any_request(self):
        with FakeAPI({"routes": TWO_STORIES}) as api:
            status, out, err = api.run(QUIRE, ["list", "-n", "-3"])
            self.assertEqual((status, out), (1, b""))
            self.assertTrue(err.startswith(
                b'Error: invalid argument "-3" for "-n, --number" flag: must not be negative\n'), err)
            self.assertEqual(api.events(), [])

    @e2e.proxy_route_only("output only: the route does not change it")
    def test_control_characters_are_made_inert_on_a_terminal_only(self):
        story = dict(SECOND, title="Red \x1b[31malert\x07", by="e\u202evil")
        routes = {"/v0/topstories.json": route_json([2]), "/v0/item/2.json": route_json(story)}
        with FakeAPI({"routes": routes}) as api:
            self.assertEqual(self.run_ok(api, ["list"]), list_text("TOP", [story]))
            status, out = e2e.run_in_terminal(api, QUIRE, ["list"])
            self.assertEqual(status, 0)
            self.assertEqual(out.decode(), list_text("TOP", [dict(
                story, title="Red \\x1b[31malert\\x07", by="e\\u202evil")]))

    def test_failed_id_list_fetch(self):
        top = API + "/v0/topstories.json"
        chain = {"/v0/r%d.json" % i: {"status": 302, "headers": {"Location": "/v0/r%d.json" % (i + 1)}}
                 for i in range(1, 10)}
        first = {"status": 301, "headers": {"Location": "r1.json"}}
        cases = [  # (config, standard error, or its beginning when it ends with "...")
            ({"routes": {"/v0/topstories.json": {"status": 503, "body": "<html>busy</html>"}}},
             "Error: invalid character '<' looking for beginning of value\n"),
            ({"routes": {"/v0/topstories.json": {"status": 204}}},
             "Error: unexpected end of JSON input\n"),
            ({"routes": {"/v0/topstories.json": {"body": "{\"error\": \"denied\"}"}}},
             "Error: json: cannot unmarshal object ..."),
            ({"routes": {"/v0/topstories.json": {"body": "[1, 2.5]"}}},
             "Error: json: cannot unmarshal number 2.5 ..."),
            ({"routes": {"/v0/topstories.json": {"body": "[1,2,3]", "action": "cut"}}},
             "Error: unexpected EOF\n"),
            ({"routes": {"/v0/topstories.json": {"action": "reset"}}},
             'Error: Get "%s": ...' % top),
            ({"tls": "untrusted"}, 'Error: Get "%s": ...' % top),
            ({"tls": "wrong_host"}, 'Error: Get "%s": ...' % top),
            ({"tls": "tls11_only"}, 'Error: Get "%s": ...' % top),
            ({"routes": dict(chain, **{"/v0/topstories.json": first})},
             'Error: Get "/v0/r10.json": stopped after 10 redirects\n'),
        ]
        for config, expected in cases:
            for mode in ([], ["--json"]):
                with self.subTest(config=config, mode=mode), FakeAPI(config) as api:
                    status, out, err = api.run(QUIRE, ["list", *mode])
                    self.assertEqual((status, out), (1, b""), err)
                    if expected.endswith("..."):
                        self.assertTrue(err.decode().startswith(expected[:-3]), err)
                        self.assertTrue(err.endswith(b"\n") and err.count(b"\n") == 1, err)
                    else:
                        self.assertEqual(err.decode(), expected)
                    self.assertFalse([p for p in api.paths() if p.startswith("/v0/item/")])

    def test_nine_redirects_are_followed_with_referer(self):
        routes = {"/v0/r%d.json" % i: {"status": 307, "headers": {"Location": "r%d.json" % (i + 1)}}
                  for i in range(1, 9)}
        routes["/v0/topstories.json"] = {"status": 308, "headers": {"Location": "/v0/r1.json"}}
        routes["/v0/r9.json"] = route_json([2])
        routes["/v0/item/2.json"] = route_json(SECOND)
        for protocol, config in PROTOCOLS:
            with self.subTest(protocol=protocol), FakeAPI(dict(config, routes=routes)) as api:
                self.assertEqual(self.run_ok(api, ["list"]), list_text("TOP", [SECOND]))
                requests = api.requests()
                self.assertEqual([r["path"] for r in requests[:10]],
                                 ["/v0/topstories.json"] + ["/v0/r%d.json" % i for i in range(1, 10)])
                self.assertNotIn("referer", requests[0]["headers"])
                for before, after in zip(requests[:9], requests[1:10]):
                    self.assertEqual(after["headers"].get("referer"), API + before["path"])

    @e2e.proxy_route_only("proxy variables")
    def test_proxy_variables_and_authorization(self):
        routes = {"/v0/topstories.json": route_json([2]), "/v0/item/2.json": route_json(SECOND)}
        for protocol, extra in PROTOCOLS:
            with self.subTest(protocol=protocol), \
                    FakeAPI(dict(extra, routes=routes, proxy_auth="reader:s3cr%t")) as api:
                with_auth = api.proxy_url.replace("http://", "http://reader:s3cr%25t@")
                env = api.env()
                del env["HTTPS_PROXY"]
                cases = [  # (variables, succeeds)
                    ({"HTTPS_PROXY": with_auth}, True),
                    ({"https_proxy": with_auth}, True),
                    ({"HTTPS_PROXY": "", "https_proxy": with_auth}, True),
                    ({"HTTPS_PROXY": with_auth.replace("s3cr%25t", "wrong-s3cr%25t")}, False),
                    ({"HTTPS_PROXY": api.proxy_url}, False),
                ]
                for variables, succeeds in cases:
                    status, out, err = api.run(QUIRE, ["list"], env=dict(env, **variables))
                    self.assertEqual(status, 0 if succeeds else 1, (variables, err))
                    self.assertNotIn(b"s3cr", out + err)
                    if succeeds:
                        self.assertEqual(out.decode(), list_text("TOP", [SECOND]))
                    else:
                        self.assertTrue(err.startswith(b'Error: Get "%s/v0/topstories.json": '
                                                       % API.encode()), err)
                authorizations = {c["proxy_authorization"] for c in api.connects()}
                self.assertIn("Basic cmVhZGVyOnMzY3IldA==", authorizations)  # reader:s3cr%t


if __name__ == "__main__":
    e2e.main()
