#!/usr/bin/python3
"""`quire view` end to end, against the fake API over HTTP/2 and HTTP/1.1.

Run as: PYTHONPATH=tests /usr/bin/python3 tests/e2e/view_test.py PATH-OF-QUIRE [--route direct]
"""

import base64
import concurrent.futures
import unittest

from support import e2e, realdata
from support.e2e import API, PROTOCOLS, FakeAPI, item_json, route_json

QUIRE = e2e.binary()

STORY = {"by": "alice", "id": 8863, "kids": list(range(101, 108)), "score": 42,
         "text": "First paragraph.<p>Second paragraph.", "time": 1175714200,
         "title": "Example title", "type": "story"}
ERIN = "Lorem <i>ipsum</i> dolor sit amet, " * 8  # 224 bytes once converted
REPLIES = {
    101: route_json({"by": "bob", "id": 101, "parent": 8863, "text": "Agreed.", "type": "comment"}),
    102: {"status": 500, "body": "<html>Internal error</html>"},
    103: route_json({"by": "carol", "id": 103, "type": "comment",
                     "text": "See <a href=\"https:&#x2F;&#x2F;example.com&#x2F;\" "
                             "rel=\"nofollow\">this link text</a>"}),
    104: route_json({"by": "dave", "id": 104, "type": "comment"}),
    105: route_json({"by": "erin", "id": 105, "type": "comment", "text": ERIN}),
}
EXAMPLE_TEXT = ("\n--- STORY ---\nExample title\n\nFirst paragraph.\n\nSecond paragraph.\n"
                "\nBy: alice | Score: 42\n\nComments (7):\n>> bob: Agreed.\n"
                ">> carol: See this link text\n>> dave: \n"
                ">> erin: " + ("Lorem ipsum dolor sit amet, " * 8)[:200] + "...\n")
EXAMPLE_JSON = """{
  "id": 8863,
  "type": "story",
  "by": "alice",
  "time": 1175714200,
  "text": "First paragraph.\\u003cp\\u003eSecond paragraph.",
  "kids": [
    101,
    102,
    103,
    104,
    105,
    106,
    107
  ],
  "score": 42,
  "title": "Example title"
}
"""


def routes_of(item, replies=None, **extra):
    routes = {"/v0/item/%d.json" % item["id"]: route_json(item, **extra)}
    for rid, route in (replies or {}).items():
        routes["/v0/item/%d.json" % rid] = dict(route, **extra)
    return routes


class ViewTest(unittest.TestCase):
    def run_ok(self, api, args):
        status, out, err = api.run(QUIRE, args)
        self.assertEqual((status, err.decode()), (0, ""), out)
        return out

    def test_story_with_replies(self):
        for (protocol, config), gzip in zip(PROTOCOLS, (False, True)):
            routes = routes_of(STORY, REPLIES, gzip=gzip)
            with self.subTest(protocol=protocol), FakeAPI(dict(config, routes=routes)) as api:
                self.assertEqual(self.run_ok(api, ["view", "8863"]).decode(), EXAMPLE_TEXT)
                wanted = ["/v0/item/%d.json" % i for i in (8863, 101, 102, 103, 104, 105)]
                self.assertEqual(api.paths(), wanted)
                self.assertEqual({r["alpn"] for r in api.requests()}, {protocol})
                # One fetch at a time: each request follows the previous answer.
                order = [(e["event"], e["path"])
                         for e in api.events_once_logged("response", len(wanted))
                         if e["event"] in ("request", "response")]
                self.assertEqual(order, [(kind, p) for p in wanted
                                         for kind in ("request", "response")])

    def test_replies_when_the_first_connection_closes(self):
        # The item comes over the run's first connection, a tunnel through
        # the proxy. Over HTTP/1.1 its answer closes it,
        # so the replies need another connection (through the proxy, on that
        # route), which they then share.
        routes = routes_of(STORY, REPLIES)
        routes["/v0/item/8863.json"] = route_json(STORY, headers={"Connection": "close"})
        with FakeAPI({"http2": False, "routes": routes}) as api:
            self.assertEqual(self.run_ok(api, ["view", "8863"]).decode(), EXAMPLE_TEXT)
            self.assertEqual(api.paths(), ["/v0/item/%d.json" % i
                                           for i in (8863, 101, 102, 103, 104, 105)])
            self.assertEqual(len(api.connections()), 2)

    def test_json_form_makes_one_request(self):
        for protocol, config in PROTOCOLS:
            with self.subTest(protocol=protocol), \
                    FakeAPI(dict(config, routes=routes_of(STORY, REPLIES))) as api:
                self.assertEqual(self.run_ok(api, ["view", "8863", "--json"]).decode(),
                                 EXAMPLE_JSON)
                self.assertEqual(api.paths(), ["/v0/item/8863.json"])

    @e2e.proxy_route_only("output only: the route does not change it")
    def test_items_without_replies(self):
        cases = [  # (item as sent, text form)
            ({"by": "acme", "id": 1, "score": 1, "title": "Acme is hiring", "type": "job",
              "url": "https://example.com/jobs?x=1&y=<2>"},
             "\n--- JOB ---\nAcme is hiring\n\nURL: https://example.com/jobs?x=1&y=<2>\n"
             "\nBy: acme | Score: 1\n"),
            ({"by": "zed", "id": 1, "parent": 7, "type": "comment",
              "text": "It&#x27;s <i>fine</i> &amp; <b>good</b>"},
             "\n--- COMMENT ---\n\n\nIt's fine & good\n\nBy: zed | Score: 0\n"),
            ({"by": "b", "id": 1, "score": 3, "title": "Bare", "type": "story", "kids": []},
             "\n--- STORY ---\nBare\n\nBy: b | Score: 3\n"),
            ({"id": 1, "type": "ÉvÉnement", "title": "Mixed"},
             "\n--- ÉVÉNEMENT ---\nMixed\n\nBy:  | Score: 0\n"),
            (None, "\n---  ---\n\n\nBy:  | Score: 0\n"),
        ]
        for item, text in cases:
            route = route_json(item)
            with self.subTest(item=item), FakeAPI({"routes": {"/v0/item/1.json": route}}) as api:
                self.assertEqual(self.run_ok(api, ["view", "1"]).decode(), text)
                self.assertEqual(self.run_ok(api, ["view", "1", "--json"]).decode(),
                                 item_json(item or {}))
                self.assertEqual(api.paths(), ["/v0/item/1.json"] * 2)

    @e2e.proxy_route_only("output only: the route does not change it")
    def test_reply_excerpts_are_cut_between_characters_at_200_bytes(self):
        texts = {201: "x" * 200, 202: "y" * 201, 203: "a" + "é" * 100,
                 204: "<p>Hi<p>there", 205: "<i>" + "z" * 200 + "</i>", 206: "never fetched"}
        replies = {rid: route_json({"by": "u%d" % rid, "id": rid, "text": t, "type": "comment"})
                   for rid, t in texts.items()}
        story = {"id": 1, "kids": list(texts), "title": "T", "type": "story"}
        expected = ("\n--- STORY ---\nT\n\nBy:  | Score: 0\n\nComments (6):\n".encode()
                    + b">> u201: " + b"x" * 200 + b"\n"
                    + b">> u202: " + b"y" * 200 + b"...\n"
                    + b">> u203: a" + "é".encode() * 99 + b"...\n"  # a whole character less
                    + b">> u204: \n\nHi\n\nthere\n"
                    + b">> u205: " + b"z" * 200 + b"\n")
        with FakeAPI({"routes": routes_of(story, replies)}) as api:
            self.assertEqual(self.run_ok(api, ["view", "1"]), expected)
            self.assertEqual(len(api.requests()), 6)

    @e2e.proxy_route_only("output only: the route does not change it")
    def test_only_the_first_five_of_many_replies_are_fetched(self):
        story = {"id": 5, "kids": list(range(11, 23)), "title": "Busy", "type": "story"}
        with FakeAPI({"routes": routes_of(story)}) as api:  # every reply: 404 null
            out = self.run_ok(api, ["view", "5"]).decode()
            self.assertEqual(out, "\n--- STORY ---\nBusy\n\nBy:  | Score: 0\n\nComments (12):\n"
                             + ">> : \n" * 5)
            self.assertEqual(api.paths(), ["/v0/item/%d.json" % i for i in (5, 11, 12, 13, 14, 15)])

    def test_every_reply_failing_leaves_the_header_alone(self):
        story = {"id": 5, "kids": [6, 7], "title": "Quiet", "type": "story"}
        failing = {6: {"action": "reset"}, 7: {"body": "[]"}}
        for protocol, config in PROTOCOLS:
            with self.subTest(protocol=protocol), \
                    FakeAPI(dict(config, routes=routes_of(story, failing))) as api:
                self.assertEqual(self.run_ok(api, ["view", "5"]).decode(),
                                 "\n--- STORY ---\nQuiet\n\nBy:  | Score: 0\n\nComments (2):\n")
                # The reset request may be sent once more on a new connection
                # when it died on a reused one; nothing else is repeated.
                paths = api.paths()
                self.assertEqual([p for p in paths if p != "/v0/item/6.json"],
                                 ["/v0/item/5.json", "/v0/item/7.json"])
                self.assertIn(paths.count("/v0/item/6.json"), (1, 2))

    @e2e.proxy_route_only("output only: the route does not change it")
    def test_id_forms(self):
        cases = [  # (arguments after view, requested path)
            (["+8863"], "/v0/item/8863.json"),
            (["008863"], "/v0/item/8863.json"),
            (["--", "-5"], "/v0/item/-5.json"),
            (["0"], "/v0/item/0.json"),
            (["9223372036854775807"], "/v0/item/9223372036854775807.json"),
        ]
        for args, path in cases:
            with self.subTest(args=args), FakeAPI({}) as api:
                self.assertEqual(self.run_ok(api, ["view", "--json", *args]).decode(),
                                 item_json({}))
                self.assertEqual(api.paths(), [path])

    def test_failed_item_fetch(self):
        url = API + "/v0/item/8863.json"
        cases = [  # (route, standard error, or its beginning when it ends with "...")
            ({"body": "{\"score\": 12.5}"}, "Error: json: cannot unmarshal number 12.5 ...Item.score"),
            ({"body": "{\"time\": 1e9}"}, "Error: json: cannot unmarshal number 1e9 ...Item.time"),
            ({"body": "{\"id\": \"8863\"}"}, "Error: json: cannot unmarshal string ...Item.id"),
            ({"body": "[1]"}, "Error: json: cannot unmarshal array ..."),
            ({"body_b64": "77u/bnVsbA=="},  # a byte order mark, then null
             "Error: invalid character '\u00ef' looking for beginning of value\n"),
            ({"body": "{\"id\": 1,}"},
             "Error: invalid character '}' looking for beginning of object key string\n"),
            ({"body": "{\"id\": 1", "gzip": True}, "Error: unexpected end of JSON input\n"),
            ({"action": "reset"}, 'Error: Get "%s": ...' % url),
            ({"status": 302, "headers": {"Location": "http://[::1"}},
             'Error: Get "%s": failed to parse Location header "http://[::1": ...' % url),
        ]
        for protocol, config in PROTOCOLS:
            for route, expected in cases:
                for mode in ([], ["--json"]):
                    with self.subTest(protocol=protocol, route=route, mode=mode), \
                            FakeAPI(dict(config, routes={"/v0/item/8863.json": route})) as api:
                        status, out, err = api.run(QUIRE, ["view", "8863", *mode])
                        self.assertEqual((status, out), (1, b""), err)
                        text = err.decode()
                        head, dots, tail = expected.partition("...")
                        if dots:
                            self.assertTrue(text.startswith(head), text)
                            self.assertIn(tail, text)
                            self.assertEqual(text.count("\n"), 1, text)
                            self.assertTrue(text.endswith("\n"), text)
                        else:
                            self.assertEqual(text, expected)
                        self.assertEqual(api.paths(), ["/v0/item/8863.json"])

    def test_body_errors_after_the_head_are_read_errors(self):
        body = route_json(STORY)["body"]
        cases = [  # (protocol config, route): each fails while the body is read
            (PROTOCOLS[0][1], {"body": body, "broken_gzip": True}),
            (PROTOCOLS[1][1], {"body": body, "broken_gzip": True}),
            (PROTOCOLS[0][1], {"body": body, "action": "reset_body"}),
        ]
        for config, route in cases:
            with self.subTest(config=config, route=route), \
                    FakeAPI(dict(config, routes={"/v0/item/8863.json": route})) as api:
                status, out, err = api.run(QUIRE, ["view", "8863"])
                self.assertEqual((status, out), (1, b""), err)
                self.assertTrue(err.startswith(b"Error: ") and err.endswith(b"\n"), err)
                self.assertNotIn(b"Get ", err)  # not a request error: the head had come

    def test_redirected_item(self):
        routes = {"/v0/item/8863.json": {"status": 302,
                                         "headers": {"Location": API + "/v0/item/9.json"}},
                  "/v0/item/9.json": route_json({"id": 9, "title": "Moved", "type": "story"})}
        for protocol, config in PROTOCOLS:
            with self.subTest(protocol=protocol), FakeAPI(dict(config, routes=routes)) as api:
                self.assertEqual(self.run_ok(api, ["view", "8863"]).decode(),
                                 "\n--- STORY ---\nMoved\n\nBy:  | Score: 0\n")
                second = api.requests()[1]
                self.assertEqual(second["path"], "/v0/item/9.json")
                self.assertEqual(second["headers"].get("referer"), API + "/v0/item/8863.json")


class RealCommentsTest(unittest.TestCase):
    """Every real comment of the shared data, viewed by its own id (whole)
    and as one of the first five replies of an item of the test's own (cut
    to an excerpt): its text is the plain text that Python's HTML parser
    finds in it, and the output is valid UTF-8."""

    @e2e.proxy_route_only("output only: the route does not change it")
    def test_every_real_comment_shows_its_whole_text(self):
        folder = realdata.directory()
        if folder is None:
            self.skipTest("no real data: looked for " + realdata.WHERE)
        comments = realdata.comments(folder)
        self.assertGreater(len(comments), 0, folder)
        routes = {"/v0/item/%d.json" % record["id"]: {"body_b64": base64.b64encode(raw).decode()}
                  for record, raw in comments}
        # Parents 1, 2, ... of five replies each; no comment id is that small.
        parents = [[record for record, _ in comments[i:i + 5]]
                   for i in range(0, len(comments), 5)]
        for n, replies in enumerate(parents, 1):
            routes["/v0/item/%d.json" % n] = route_json(
                {"id": n, "type": "story", "title": "Replies",
                 "kids": [r["id"] for r in replies]})

        def line_of(record):
            return ">> %s: %s\n" % (record.get("by", ""),
                                    realdata.excerpt(realdata.plain_text(record.get("text", ""))))

        cases = []  # (id viewed, the comments it shows, what the output must begin with, exact)
        for record, _ in comments:
            text = record.get("text", "")
            head = "\n--- COMMENT ---\n\n"
            if text:
                head += "\n" + realdata.plain_text(text) + "\n"
            head += "\nBy: %s | Score: 0\n" % record.get("by", "")
            cases.append((record["id"], [record["id"]], head, False))
        for n, replies in enumerate(parents, 1):
            cases.append((n, [r["id"] for r in replies],
                          "\n--- STORY ---\nReplies\n\nBy:  | Score: 0\n\nComments (%d):\n"
                          % len(replies) + "".join(line_of(r) for r in replies), True))

        with FakeAPI({"routes": routes}) as api:
            def view(case):
                status, out, err = api.run(QUIRE, ["view", str(case[0])])
                return case, status, out, err

            wrong, invalid, shown = [], [], {}
            with concurrent.futures.ThreadPoolExecutor(max_workers=6) as pool:
                for (item, ids, want, exact), status, out, err in pool.map(view, cases):
                    self.assertEqual((status, err), (0, b""), item)
                    try:
                        text = out.decode("utf-8")
                    except UnicodeDecodeError:
                        invalid.append((item, ids))
                        continue
                    shown[item] = text
                    if text != want if exact else not text.startswith(want):
                        wrong.append((item, ids))
        # (the id viewed, the comments it shows) of each view that failed
        self.assertEqual({"invalid UTF-8": invalid, "not the comments' text": wrong},
                         {"invalid UTF-8": [], "not the comments' text": []})
        if 40852024 in shown:  # an escaped "<" before a link, in a hiring post
            self.assertIn("a team of <10 engineers", shown[40852024])

if __name__ == "__main__":
    e2e.main()
