#!/usr/bin/python3
"""Faults of the service, the network and the proxy, end to end.

Run as: PYTHONPATH=tests /usr/bin/python3 tests/e2e/fault_matrix_test.py PATH-OF-QUIRE [--route direct]

Every fault is tried where it can strike: the main fetch of `list` (its id
list) and of `view` (its item), and the secondary fetches (the items of a
list, the replies that `view` shows). A failed main fetch ends the run with
status 1, nothing on standard output and one "Error: ..." line on standard
error; a failed secondary fetch leaves its story or reply out without a word
and the run ends with status 0. Every run ends: a stall is cut off by the
client's 30-second limit, a trickle (a byte or an interim head every five
seconds, which no stall limit catches) by its 60-second limit on a whole
fetch. The runs go side by side, so that the stalls and trickles take a
minute in all, not many.

The cells that other tests hold already are left out here (COVERED):
list_test.py checks the id list over HTTP/2 against an HTML 503, an empty
204, a cut body, a reset, the three TLS faults and ten redirects, the
items against a reset and an HTML 500, and proxy credentials for list;
view_test.py checks the item against a reset, a bad Location and broken
gzip, and the replies against a reset, over both protocols. The HTTPS
client's limits are also checked through its own driver in
tests/http/http_e2e_test.py.
"""

import base64
import concurrent.futures
import contextlib
import socket
import threading
import unittest

from support import e2e
from support.e2e import API, FakeAPI, list_text, route_json

QUIRE = e2e.binary()

STALL = 45  # the service's stalls outlast the client's 30-second limit
TRICKLE = 5  # seconds between the pieces of a trickle: never a stall
LIMIT = 64 << 20

USER, SECRET = "reader", "Pa55-w0rd:XyZ"
# The password in every form it takes on the way (the wrong one of the tests
# too): as written, percent-encoded in the proxy URL, in the Basic header.
SECRET_FORMS = (b"Pa55-w0rd", base64.b64encode(("%s:%s" % (USER, SECRET)).encode()))

# Fixtures of the secondary fetches: a list [1, N, 3] (N = 2000 + K for
# fault K), a story with the replies [11, N, 13] (N = 4000 + K).
ONE = {"by": "ann", "id": 1, "score": 5, "time": 1622538300, "title": "One", "type": "story"}
THREE = {"by": "cat", "id": 3, "score": 7, "time": 1622538000, "title": "Three", "type": "story",
         "url": "https://example.com/3"}
REPLY_11 = {"by": "ann", "id": 11, "text": "first", "type": "comment"}
REPLY_13 = {"by": "cat", "id": 13, "text": "<i>third</i>", "type": "comment"}
FIXED_ROUTES = {"/v0/item/%d.json" % item["id"]: route_json(item)
                for item in (ONE, THREE, REPLY_11, REPLY_13)}
REPLIES_TEXT = ("\n--- STORY ---\nReplies\n\nBy:  | Score: 0\n\nComments (3):\n"
                ">> ann: first\n>> cat: third\n")

ITEM_BODY = route_json({"id": 5, "title": "Padded", "type": "story"})["body"] + " " * 4000
IDS_BODY = "[1, 2, 3]" + " " * 4000


def deep(levels, inner=""):
    return "[" * levels + inner + "]" * levels


def redirects(first, prefix, count, final=None):
    """Routes where first answers with a redirect to prefix1, prefix1 to
    prefix2 and so on: count redirects in all; the path they end at gets
    final, when given."""
    routes = {first: {"status": 302, "headers": {"Location": prefix + "1"}}}
    for i in range(1, count):
        routes[prefix + str(i)] = {"status": (301, 303, 307, 308)[i % 4],
                                   "headers": {"Location": prefix + str(i + 1)}}
    if final is not None:
        routes[prefix + str(count)] = final
    return routes


# Faults of one answer: (name, routes for the faulty path P and its helper
# paths under Q, the standard error of a failed main fetch, where "{url}" is
# the URL of P and a trailing "..." leaves the client's own wording open).
# The routes are a function of P, Q and the body P should carry.
ANSWER_FAULTS = [
    ("reset before the head", lambda p, q, body: {p: {"action": "reset"}},
     'Error: Get "{url}": ...'),
    ("body cut short",
     lambda p, q, body: {p: {"body": body, "action": "cut", "partial_bytes": 40}},
     "Error: unexpected EOF\n"),
    ("broken gzip", lambda p, q, body: {p: {"body": body, "broken_gzip": True}},
     "Error: gzip: invalid data\n"),
    ("HTML 503 page",
     lambda p, q, body: {p: {"status": 503, "body": "<html><b>Service Unavailable</b></html>"}},
     "Error: invalid character '<' looking for beginning of value\n"),
    ("empty 204", lambda p, q, body: {p: {"status": 204}},
     "Error: unexpected end of JSON input\n"),
    ("body over 64 MiB", lambda p, q, body: {p: {"body_size": LIMIT + 1}},
     "Error: response body exceeds 64 MiB\n"),
    ("ten redirects", lambda p, q, body: redirects(p, q, 10),
     'Error: Get "{q}10": stopped after 10 redirects\n'),
    ("redirect loop",
     lambda p, q, body: {p: {"status": 307, "headers": {"Location": q}},
                         q: {"status": 307, "headers": {"Location": p}}},
     'Error: Get "{p}": stopped after 10 redirects\n'),
    ("bad Location",
     lambda p, q, body: {p: {"status": 301, "headers": {"Location": "/v0/%zz"}}},
     'Error: Get "{url}": failed to parse Location header "/v0/%zz": '
     'invalid URL escape "%zz"\n'),
    ("10001 levels of nesting", lambda p, q, body: {p: {"body": deep(10001)}},
     "Error: invalid character '[' exceeded max depth\n"),
]
# Fault -> the fetches and protocols where another test checks it already.
COVERED = {
    "reset before the head": {"list h2", "view h2", "view http/1.1", "items h2",
                              "items http/1.1", "replies h2", "replies http/1.1"},
    "body cut short": {"list h2"},
    "broken gzip": {"view h2"},
    "HTML 503 page": {"list h2"},
    "empty 204": {"list h2"},
    "ten redirects": {"list h2"},
    "bad Location": {"view h2"},
}
STALL_FAULTS = [
    ("stall before the head",
     lambda p, q, body: {p: {"action": "stall_head", "seconds": STALL}},
     'Error: Get "{url}": request stalled: no data received for 30 seconds\n'),
    ("stall inside the body",
     lambda p, q, body: {p: {"body": body, "action": "stall_body", "seconds": STALL,
                             "partial_bytes": 40}},
     "Error: response body stalled: no data received for 30 seconds\n"),
    ("trickle inside the body",
     lambda p, q, body: {p: {"body": body, "action": "trickle", "seconds": TRICKLE}},
     "Error: response body timeout: not received in full within 60 seconds\n"),
    ("trickle of interim heads",
     lambda p, q, body: {p: {"action": "trickle_head", "seconds": TRICKLE}},
     'Error: Get "{url}": request timeout: no answer within 60 seconds\n'),
]

# Bodies that are not JSON, by where the reader meets the fault: (body, as
# bytes when it is no UTF-8, error text); the id list reads the even rows,
# the item the odd ones.
INVALID_JSON = [
    ("[1, 2,]", "invalid character ']' looking for beginning of value"),
    ('{"id": 1, 7: 2}', "invalid character '7' looking for beginning of object key string"),
    ("[\x01]", "invalid character '\\x01' looking for beginning of value"),
    ('{"id" 1}', "invalid character '1' after object key"),
    ("[1 2]", "invalid character '2' after array element"),
    ('{"id": 1 "by": "x"}', "invalid character '\"' after object key:value pair"),
    ("[1] [2]", "invalid character '[' after top-level value"),
    ('{"title": "a\tb"}', "invalid character '\\t' in string literal"),
    ('["\\q"]', "invalid character 'q' in string escape code"),
    ('{"title": "\\u12G4"}', "invalid character 'G' in \\u hexadecimal character escape"),
    ("[-x]", "invalid character 'x' in numeric literal"),
    ('{"id": 1.}', "invalid character '}' after decimal point in numeric literal"),
    ("[1e+]", "invalid character ']' in exponent of numeric literal"),
    ('{"dead": tru}', "invalid character '}' in literal true (expecting 'e')"),
    ("[nUll]", "invalid character 'U' in literal null (expecting 'u')"),
    ('{"deleted": falsy}', "invalid character 'y' in literal false (expecting 'e')"),
    (b"\xff", "invalid character '\u00ff' looking for beginning of value"),
    (b"\x9b[2J", "invalid character '\\x9b' looking for beginning of value"),
    ('{"kids": [1, 2', "unexpected end of JSON input"),
    (" \t\r\n ", "unexpected end of JSON input"),
]


@contextlib.contextmanager
def failing_proxy(answer):
    """A proxy on 127.0.0.1 that reads one request head per connection and
    sends answer (bytes; nothing when empty) before closing it."""
    server = socket.socket()
    server.bind(("127.0.0.1", 0))
    server.listen(16)

    def serve():
        while True:
            try:
                conn, _ = server.accept()
            except OSError:
                return
            with conn:
                conn.settimeout(10)
                data = b""
                try:
                    while b"\r\n\r\n" not in data:
                        chunk = conn.recv(4096)
                        if not chunk:
                            break
                        data += chunk
                    if answer:
                        conn.sendall(answer)
                except OSError:
                    pass

    thread = threading.Thread(target=serve, daemon=True)
    thread.start()
    try:
        yield "http://%s:%s@127.0.0.1:%d" % (USER, SECRET.replace(":", "%3A"),
                                             server.getsockname()[1])
    finally:
        server.close()


def refused_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]  # closed again: nobody listens there


class Case:
    """One run of quire and what it must give."""

    def __init__(self, name, api, args, stdout, stderr, status=None, env=None, timeout=60):
        self.name, self.api, self.args, self.env = name, api, args, env
        self.stdout, self.stderr, self.timeout = stdout, stderr, timeout
        self.status = status if status is not None else (0 if stdout else 1)

    def run(self):
        return self.api.run(QUIRE, self.args, env=self.env, timeout=self.timeout)


def main_fetch(target, k):
    """Where the faulty answer of a main fetch is: list's id list (kind mK)
    or view's item (id 1000 + K). Returns the arguments, the faulty path P,
    the prefix Q of its helper paths and the body P carries when it has one."""
    if target == "list":
        return ["list", "-t", "m%d" % k], "/v0/m%dstories.json" % k, "/v0/to/m%d/r" % k, IDS_BODY
    return ["view", str(1000 + k)], "/v0/item/%d.json" % (1000 + k), "/v0/to/v%d/r" % k, ITEM_BODY


def main_fetch_case(name, api, target, k, stderr, timeout=60):
    args, p, q, _ = main_fetch(target, k)
    stderr = stderr.replace("{url}", API + p).replace("{p}", p).replace("{q}", q)
    return Case("%s: %s" % (target, name), api, args, b"", stderr, timeout=timeout)


def main_fetch_routes(target, k, make):
    _, p, q, body = main_fetch(target, k)
    return make(p, q, body)


def secondary_case(name, api, target, k, timeout=60):
    """The faulty answer is list's second item (kind sK) or view's second
    reply (story 3000 + K): it is left out without a word."""
    if target == "list":
        args, out = ["list", "-t", "s%d" % k], list_text("S%d" % k, [ONE, THREE])
    else:
        args, out = ["view", str(3000 + k)], REPLIES_TEXT
    return Case("%s: %s" % ("list items" if target == "list" else "view replies", name), api,
                args, out.encode(), "",
                timeout=timeout)


def secondary_routes(target, k, make):
    faulty = (2000 if target == "list" else 4000) + k
    if target == "list":
        routes = {"/v0/s%dstories.json" % k: route_json([1, faulty, 3])}
    else:
        routes = {"/v0/item/%d.json" % (3000 + k): route_json(
            {"id": 3000 + k, "kids": [11, faulty, 13], "title": "Replies", "type": "story"})}
    faulty_routes = make("/v0/item/%d.json" % faulty, "/v0/to/s%s%d/r" % (target, k), ITEM_BODY)
    if target == "list":
        # The list's items share one connection over HTTP/2, and a fault may
        # take the whole connection down: the faulty item answers last, once
        # the others have had their answers.
        path = "/v0/item/%d.json" % faulty
        faulty_routes[path] = dict(faulty_routes[path], delay_ms=2000)
    routes.update(faulty_routes)
    return routes


class FaultMatrixTest(unittest.TestCase):
    def check(self, case, result):
        status, out, err = result
        if case.stderr.endswith("..."):
            head = case.stderr[:-3]
            self.assertTrue(err.decode(errors="replace").startswith(head), err)
            self.assertEqual(err.count(b"\n"), 1, err)
            self.assertTrue(err.endswith(b"\n"), err)
        else:
            self.assertEqual(err.decode(errors="replace"), case.stderr)
        self.assertEqual(out, case.stdout)
        self.assertEqual(status, case.status)
        for secret in SECRET_FORMS:
            self.assertNotIn(secret, out + err)
        # An error line carries nothing that could drive a terminal.
        shown = err.decode("utf-8", "replace")
        self.assertEqual([c for c in shown if (ord(c) < 0x20 and c != "\n") or 0x7f <= ord(c) <= 0x9f
                          or 0x202a <= ord(c) <= 0x202e or 0x2066 <= ord(c) <= 0x2069], [], err)

    def run_all(self, cases):
        """Runs the cases side by side and checks each."""
        # Enough workers for every stall and trickle at once.
        with concurrent.futures.ThreadPoolExecutor(max_workers=40) as pool:
            futures = [(case, pool.submit(case.run)) for case in cases]
            for case, future in futures:
                with self.subTest(case.name):
                    self.check(case, future.result())

    def test_faults(self):
        with contextlib.ExitStack() as stack:
            cases = []
            cases += self.answer_cases(stack)
            cases += self.json_cases(stack)
            cases += self.transport_cases(stack)
            # The long ones go first, so that the rest runs beside them.
            cases.sort(key=lambda c: -c.timeout)
            self.run_all(cases)

    def answer_cases(self, stack):
        """Every answer fault at every fetch, over HTTP/2; the stalls, the cut
        body and the reset also over HTTP/1.1, where they look different.
        Cells held by other tests are left out."""
        cases = []
        faults = [(f, 60) for f in ANSWER_FAULTS] + [(f, 120) for f in STALL_FAULTS]
        for http2 in (True, False):
            protocol = "h2" if http2 else "http/1.1"
            for k, ((name, make, stderr), timeout) in enumerate(faults):
                if not http2 and name not in ("reset before the head", "body cut short",
                                              "stall before the head", "stall inside the body",
                                              "trickle inside the body",
                                              "trickle of interim heads"):
                    continue
                # A service of its own for each fault, so that no fault (a
                # 64 MiB body) slows down the answers of another.
                routes = dict(FIXED_ROUTES)
                for target in ("list", "view"):
                    routes.update(main_fetch_routes(target, k, make))
                    routes.update(secondary_routes(target, k, make))
                api = stack.enter_context(FakeAPI({"routes": routes, "http2": http2}))
                label = "%s over %s" % (name, protocol)
                covered = COVERED.get(name, set())
                for target, secondary in (("list", "items"), ("view", "replies")):
                    if "%s %s" % (target, protocol) not in covered:
                        cases.append(main_fetch_case(label, api, target, k, stderr, timeout))
                    if "%s %s" % (secondary, protocol) not in covered:
                        cases.append(secondary_case(label, api, target, k, timeout))
        # Redirects up to the limit, and nesting up to the limit, still succeed.
        item = {"id": 7, "title": "Arrived", "type": "story"}
        routes = redirects("/v0/item/1.json", "/v0/hop", 9, route_json(item))
        routes["/v0/item/2.json"] = {"body": '{"id": 7, "title": "Arrived", "type": "story", '
                                             '"x": %s}' % deep(9999)}
        api = stack.enter_context(FakeAPI({"routes": routes}))
        for item_id in ("1", "2"):
            cases.append(Case("view: success after nine redirects / 10000 levels", api,
                              ["view", item_id], b"\n--- STORY ---\nArrived\n\nBy:  | Score: 0\n",
                              ""))
        return cases

    def json_cases(self, stack):
        routes = dict(FIXED_ROUTES)
        cases_of = []
        for k, (body, text) in enumerate(INVALID_JSON):
            target = ("list", "view")[k % 2]
            route = ({"body_b64": base64.b64encode(body).decode()} if isinstance(body, bytes)
                     else {"body": body})
            routes.update(main_fetch_routes(target, k, lambda p, q, _, r=route: {p: r}))
            cases_of.append(lambda api, k=k, target=target, text=text, body=body: main_fetch_case(
                "invalid JSON %r" % body, api, target, k, "Error: %s\n" % text))
        api = stack.enter_context(FakeAPI({"routes": routes}))
        return [make(api) for make in cases_of]

    def transport_cases(self, stack):
        """Faults of the connection: no answer is ever obtained, so every fetch
        is a main fetch that fails. The password of the proxy never shows.
        The direct route has the TLS faults only."""
        cases = []
        top, item = API + "/v0/topstories.json", API + "/v0/item/1.json"
        request_error = {"list": 'Error: Get "%s": ...' % top, "view": 'Error: Get "%s": ...' % item}
        args = {"list": ["list"], "view": ["view", "1"]}

        def add(name, api, env=None, targets=("list", "view")):
            for target in targets:
                cases.append(Case("%s: %s" % (target, name), api, args[target], b"",
                                  request_error[target], env=env))

        for mode in ("untrusted", "wrong_host", "tls11_only"):
            add("TLS " + mode, stack.enter_context(FakeAPI({"tls": mode})), targets=("view",))
        if e2e.ROUTE == "proxy":
            self.proxy_cases(stack, cases, add)
        return cases

    def proxy_cases(self, stack, cases, add):
        plain = stack.enter_context(FakeAPI({}))
        with_password = "http://%s:%s@" % (USER, SECRET.replace(":", "%3A"))
        add("refused connection", plain,
            plain.env({"HTTPS_PROXY": with_password + "127.0.0.1:%d" % refused_port()}))
        for name, answer in (("proxy answers 502", b"HTTP/1.1 502 Bad Gateway\r\n"
                                                   b"Content-Length: 0\r\n\r\n"),
                             ("proxy closes the connection", b""),
                             ("proxy speaks no HTTP", b"\x00\xffnonsense\r\n\r\n")):
            proxy = stack.enter_context(failing_proxy(answer))
            add(name, plain, plain.env({"HTTPS_PROXY": proxy}))

        # Through a proxy that wants credentials: none, wrong ones, right ones
        # (then the fetch works), and right ones in front of a bad certificate.
        story = {"id": 1, "title": "Authorized", "type": "story"}
        config = {"proxy_auth": "%s:%s" % (USER, SECRET),
                  "routes": {"/v0/item/1.json": route_json(story)}}
        auth = stack.enter_context(FakeAPI(config))
        host = auth.proxy_url[len("http://"):]
        add("proxy without credentials", auth, targets=("view",))
        add("proxy with a wrong password", auth,
            auth.env({"HTTPS_PROXY": "http://%s:%s@%s" % (USER, "Pa55-w0rd%3AXyz", host)}),
            targets=("view",))
        cases.append(Case("view: proxy with credentials", auth, ["view", "1"],
                          b"\n--- STORY ---\nAuthorized\n\nBy:  | Score: 0\n", "",
                          env=auth.env({"HTTPS_PROXY": with_password + host})))
        bad_tls = stack.enter_context(FakeAPI(dict(config, tls="untrusted")))
        add("TLS failure behind an authenticated proxy", bad_tls,
            bad_tls.env({"HTTPS_PROXY": with_password + bad_tls.proxy_url[len("http://"):]}))


if __name__ == "__main__":
    e2e.main()
