#!/usr/bin/python3
"""What reaches standard output, end to end: on a terminal, text from the
service has its controls written out visibly; into a pipe or a file every
byte goes as received; a pipe whose reader has gone ends the run quietly;
output that cannot be written is an error.

Run as: PYTHONPATH=tests /usr/bin/python3 tests/e2e/output_test.py PATH-OF-QUIRE [--route direct]
"""

import fcntl
import json
import os
import signal
import subprocess
import time
import unittest

from support import e2e
from support.e2e import FakeAPI, route_json

QUIRE = e2e.binary()

# Titles, authors and URLs are printed as received (a title's "&#27;" stays
# as written); item and reply texts are decoded first, so "&#27;[" becomes a
# real escape sequence and "&#x9d;" the C1 control U+009D.
STORY = {"id": 1, "type": "story\x1b[5m", "title": "Title \x1b]0;pwned\x07 &#27;[2J",
         "by": "ev\u202eil", "url": "https://example.com/\u009b31m", "score": 3,
         "text": "Line&#27;[2J<p>Back\rspace &#x9d;end", "kids": [2]}
REPLY = {"id": 2, "type": "comment", "by": "r\x1b[1m", "text": "&#27;[31mred\u2066"}
LISTED = {"id": 1, "type": "story", "title": "A\x1b[2Jb\u009b", "by": "c\rd\u202e",
          "url": "https://x.example/\u202e\x1b[0m", "score": 1, "time": 0}
ROUTES = {"/v0/item/1.json": route_json(STORY), "/v0/item/2.json": route_json(REPLY),
          "/v0/topstories.json": route_json([3]), "/v0/item/3.json": route_json(LISTED)}

VIEW_RAW = ("\n--- STORY\x1b[5M ---\nTitle \x1b]0;pwned\x07 &#27;[2J\n"
            "\nLine\x1b[2J\n\nBack\rspace \u009dend\n"
            "\nURL: https://example.com/\u009b31m\n"
            "\nBy: ev\u202eil | Score: 3\n"
            "\nComments (1):\n>> r\x1b[1m: \x1b[31mred\u2066\n")
VIEW_SHOWN = ("\n--- STORY\\x1b[5M ---\nTitle \\x1b]0;pwned\\x07 &#27;[2J\n"
              "\nLine\\x1b[2J\n\nBack\\x0dspace \\u009dend\n"
              "\nURL: https://example.com/\\u009b31m\n"
              "\nBy: ev\\u202eil | Score: 3\n"
              "\nComments (1):\n>> r\\x1b[1m: \\x1b[31mred\\u2066\n")
LIST_RAW = ("\n--- Hacker News: TOP STORIES ---\n1. A\x1b[2Jb\u009b\n"
            "   1 points by c\rd\u202e | 1970-01-01 00:00:00\n"
            "   https://x.example/\u202e\x1b[0m\n\n")
LIST_SHOWN = ("\n--- Hacker News: TOP STORIES ---\n1. A\\x1b[2Jb\\u009b\n"
              "   1 points by c\\x0dd\\u202e | 1970-01-01 00:00:00\n"
              "   https://x.example/\\u202e\\x1b[0m\n\n")


def drives_a_terminal(data):
    """The controls a terminal acts on: C0 but line feed and tab, DEL, C1
    (as UTF-8), and the bidirectional overrides and isolates."""
    text = data.decode("utf-8", "replace")
    return [c for c in text if (ord(c) < 0x20 and c not in "\n\t") or 0x7f <= ord(c) <= 0x9f
            or 0x202a <= ord(c) <= 0x202e or 0x2066 <= ord(c) <= 0x2069]


def finish(test, proc):
    """(exit status, standard error) of proc once it has ended; a failure of
    test when it does not end within a minute."""
    try:
        _, err = proc.communicate(timeout=60)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.communicate()
        test.fail("the run did not end")
    return proc.returncode, err


class TerminalTest(unittest.TestCase):
    @e2e.proxy_route_only("output only: the route does not change it")
    def test_controls_are_visible_on_a_terminal_and_kept_in_a_pipe(self):
        cases = [  # (arguments, output into a pipe, output on a terminal)
            (["view", "1"], VIEW_RAW, VIEW_SHOWN),
            (["list"], LIST_RAW, LIST_SHOWN),
        ]
        with FakeAPI({"routes": ROUTES}) as api:
            for args, raw, shown in cases:
                with self.subTest(args=args):
                    status, out, err = api.run(QUIRE, args)
                    self.assertEqual((status, err), (0, b""))
                    self.assertEqual(out.decode(), raw)
                    status, out = e2e.run_in_terminal(api, QUIRE, args)
                    self.assertEqual(status, 0)
                    self.assertEqual(out.decode(), shown)
                    self.assertEqual(drives_a_terminal(out), [])

    @e2e.proxy_route_only("output only: the route does not change it")
    def test_json_on_a_terminal_carries_no_raw_controls(self):
        # The JSON writer escapes C0 controls itself; on a terminal C1 and
        # the bidirectional controls are escaped too, which keeps the value.
        with FakeAPI({"routes": ROUTES}) as api:
            for args in (["view", "1", "--json"], ["list", "--json"]):
                with self.subTest(args=args):
                    status, piped, err = api.run(QUIRE, args)
                    self.assertEqual((status, err), (0, b""))
                    self.assertNotEqual(drives_a_terminal(piped), [])  # kept in a pipe
                    status, shown = e2e.run_in_terminal(api, QUIRE, args)
                    self.assertEqual(status, 0)
                    self.assertEqual(drives_a_terminal(shown), [])
                    self.assertEqual(json.loads(shown), json.loads(piped))


class ClosedOutputTest(unittest.TestCase):
    """A reader that goes away (quire list | head -n 1) ends the run at the
    next write, killed by SIGPIPE as Unix programs are, without a word on
    standard error; with SIGPIPE ignored that write fails, and the run ends
    there with the error and status 1."""

    BROKEN = (1, b"Error: write /dev/stdout: Broken pipe\n")

    def start(self, api, args, ignore_sigpipe=False):
        read_end, write_end = os.pipe()
        kwargs = {}
        if ignore_sigpipe:
            kwargs = dict(restore_signals=False,
                          preexec_fn=lambda: signal.signal(signal.SIGPIPE, signal.SIG_IGN))
        proc = subprocess.Popen(api.command(QUIRE, args), stdin=subprocess.DEVNULL,
                                stdout=write_end, stderr=subprocess.PIPE, env=api.env(), **kwargs)
        os.close(write_end)
        return proc, read_end


    def test_reader_gone_before_any_output(self):
        config = {"items": {"count": 30}}
        for ignore, ending in ((False, (-signal.SIGPIPE, b"")), (True, self.BROKEN)):
            for args in (["list", "-n", "30"], ["list", "--json"], ["view", "1"]):
                with self.subTest(args=args, sigpipe_ignored=ignore), FakeAPI(config) as api:
                    proc, read_end = self.start(api, args, ignore)
                    os.close(read_end)
                    self.assertEqual(finish(self, proc), ending)
                    if args[0] == "view":  # no reply is fetched after the failed write
                        self.assertEqual(api.paths(), ["/v0/item/1.json"])

    def test_reader_gone_after_the_first_line_of_view(self):
        # The replies answer late, so the reader is gone before their lines.
        story = {"id": 1, "type": "story", "title": "T", "kids": [2, 3, 4, 5, 6, 7]}
        routes = {"/v0/item/1.json": route_json(story)}
        for i in range(2, 8):
            routes["/v0/item/%d.json" % i] = route_json(
                {"id": i, "by": "u%d" % i, "text": "reply"}, delay_ms=1000)
        for ignore, ending in ((False, (-signal.SIGPIPE, b"")), (True, self.BROKEN)):
            with self.subTest(sigpipe_ignored=ignore), FakeAPI({"routes": routes}) as api:
                proc, read_end = self.start(api, ["view", "1"], ignore)
                with os.fdopen(read_end, "rb") as reader:
                    self.assertEqual(reader.readline(), b"\n")
                # Ended at the first line written after the reader left: the
                # first reply's at the latest, before any other is fetched.
                self.assertEqual(finish(self, proc), ending)
                self.assertIn(api.paths(), (["/v0/item/1.json"],
                                            ["/v0/item/1.json", "/v0/item/2.json"]))


class FailedWriteTest(unittest.TestCase):
    """Output that cannot be written ends the run with one error line and
    status 1, after the fetches made so far: a full disk, a standard output
    the caller closed (which no socket of the program may take over). A
    closed standard input changes nothing; a full non-blocking output is
    waited on; a closed standard error leaves
    the status of a failing run as it is."""

    STORY = {"id": 1, "type": "story", "title": "T", "by": "a", "score": 2, "time": 0,
             "kids": [2, 3]}
    ROUTES = {"/v0/topstories.json": route_json([1, 2, 3]),
              "/v0/item/1.json": route_json(STORY),
              "/v0/item/2.json": route_json({"id": 2, "type": "story", "title": "U", "by": "b"}),
              "/v0/item/3.json": route_json({"id": 3, "type": "story", "title": "V", "by": "c"})}
    LIST_PATHS = ["/v0/topstories.json", "/v0/item/1.json", "/v0/item/2.json", "/v0/item/3.json"]
    CASES = [  # (arguments, the requests made before the output fails)
        (["list", "-n", "3"], LIST_PATHS),
        (["list", "--json"], LIST_PATHS),
        (["view", "1"], ["/v0/item/1.json"]),
        (["view", "1", "--json"], ["/v0/item/1.json"]),
    ]

    def run_with(self, api, args, stdout=subprocess.PIPE, closed=()):
        """(status, stdout, stderr) of a run with the descriptors in closed
        closed; a closed stream reads as b""."""
        def close():
            for fd in closed:
                os.close(fd)
        proc = subprocess.run(api.command(QUIRE, args), stdin=subprocess.DEVNULL, stdout=stdout,
                              stderr=subprocess.PIPE, env=api.env(), timeout=60,
                              preexec_fn=close if closed else None)
        return (proc.returncode, b"" if 1 in closed else proc.stdout or b"",
                b"" if 2 in closed else proc.stderr)

    @unittest.skipUnless(os.path.exists("/dev/full"), "needs /dev/full")
    def test_a_full_disk(self):
        for args, paths in self.CASES:
            with self.subTest(args=args), FakeAPI({"routes": self.ROUTES}) as api, \
                    open("/dev/full", "wb") as full:
                self.assertEqual(self.run_with(api, args, stdout=full),
                                 (1, b"", b"Error: write /dev/stdout: No space left on device\n"))
                self.assertEqual(sorted(api.paths()), sorted(paths))

    def test_a_closed_standard_output(self):
        for args, paths in self.CASES:
            with self.subTest(args=args), FakeAPI({"routes": self.ROUTES}) as api:
                self.assertEqual(self.run_with(api, args, closed=(1,)),
                                 (1, b"", b"Error: write /dev/stdout: Bad file descriptor\n"))
                self.assertEqual(sorted(api.paths()), sorted(paths))

    def test_a_full_non_blocking_output_is_waited_on(self):
        config = {"items": {"count": 30}}
        with FakeAPI(config) as api:
            whole = api.run(QUIRE, ["list", "-n", "30", "--json"])[1]
            read_end, write_end = os.pipe()
            fcntl.fcntl(write_end, fcntl.F_SETPIPE_SZ, 4096)
            self.assertGreater(len(whole), 4096)
            os.set_blocking(write_end, False)
            proc = subprocess.Popen(api.command(QUIRE, ["list", "-n", "30", "--json"]),
                                    stdin=subprocess.DEVNULL, stdout=write_end,
                                    stderr=subprocess.PIPE, env=api.env())
            os.close(write_end)
            time.sleep(0.5)  # long enough for the pipe to fill; the run must wait
            with os.fdopen(read_end, "rb") as reader:
                out = reader.read()
            self.assertEqual(finish(self, proc), (0, b""))
            self.assertEqual(out, whole)

    def test_a_closed_standard_input(self):
        with FakeAPI({"routes": self.ROUTES}) as api:
            for args, _ in self.CASES:
                with self.subTest(args=args):
                    status, out, err = self.run_with(api, args, closed=(0,))
                    self.assertEqual((status, err), (0, b""))
                    self.assertNotEqual(out, b"")
                    self.assertEqual(out, api.run(QUIRE, args)[1])

    def test_a_closed_standard_error_on_a_failing_fetch(self):
        routes = {"/v0/topstories.json": {"body": "<html>503</html>"},
                  "/v0/item/1.json": {"action": "reset"}}
        with FakeAPI({"routes": routes}) as api:
            for args in (["list"], ["view", "1"], ["view", "1", "--json"]):
                with self.subTest(args=args):
                    self.assertEqual(self.run_with(api, args, closed=(2,)), (1, b"", b""))

if __name__ == "__main__":
    e2e.main()
