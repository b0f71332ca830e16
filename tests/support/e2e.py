"""Shared pieces of the end-to-end tests of quire.

Each test file is run as `python3 FILE PATH-OF-QUIRE [--route direct]`, with
the tests directory on PYTHONPATH;
binary() takes the path from the command line. With `--route direct` the file
runs in a network namespace of its own (netns.py; skipped with
status 77 where none can be made) where the API host is the fake service on
127.0.0.1:443 and the test CA sits in the system trust store: the route of a
user without a proxy. FakeAPI is the harness's, on the route chosen; tests
that only make sense through a proxy, or whose subject no route can change,
are marked with proxy_route_only. The expected-output helpers write the text and JSON
forms of stories from plain dicts, for tests over generated data; the tests
over small fixtures spell their expected output out literally instead.
"""

import json
import os
import pty
import select
import subprocess
import sys
import time
import unittest

from support import harness, netns

API = "https://hacker-news.firebaseio.com"
PROTOCOLS = (("h2", {"http2": True}), ("http/1.1", {"http2": False}))
# The Item fields in output order, with the JSON value each is left out for.
FIELDS = (("id", None), ("deleted", False), ("type", None), ("by", ""), ("time", 0),
          ("text", ""), ("dead", False), ("parent", 0), ("poll", 0), ("kids", []),
          ("url", ""), ("score", 0), ("title", ""), ("parts", []), ("descendants", 0))


ROUTE = "proxy"


def binary():
    global ROUTE
    usage = "usage: %s PATH-OF-QUIRE [--route proxy|direct]" % sys.argv[0]
    if len(sys.argv) < 2 or not os.access(sys.argv[1], os.X_OK):
        sys.exit(usage)
    if sys.argv[2:3] == ["--route"]:
        if sys.argv[3:4] not in (["proxy"], ["direct"]):
            sys.exit(usage)
        ROUTE = sys.argv[3]
        if ROUTE == "direct":
            netns.enter()  # runs this script again inside, with the same arguments
            netns.map_hosts()
        del sys.argv[2:4]
    return os.path.abspath(sys.argv.pop(1))


class FakeAPI(harness.FakeAPI):
    """The fake service on the route this run tests."""

    def __init__(self, config=None, **kwargs):
        kwargs.setdefault("route", ROUTE)
        super().__init__(config, **kwargs)


def proxy_route_only(why):
    """Marks a test that runs on the proxy route only, saying why."""
    def mark(test):
        def run(self, *args, **kwargs):
            if ROUTE != "proxy":
                self.skipTest(why)
            return test(self, *args, **kwargs)
        run.__name__, run.__doc__ = test.__name__, test.__doc__
        return run
    return mark


def main():
    unittest.main(argv=sys.argv[:1], verbosity=2)


def local_time(seconds, offset_hours=0):
    return time.strftime("%Y-%m-%d %H:%M:%S", time.gmtime(seconds + offset_hours * 3600))


def list_text(kind, stories, offset_hours=0):
    """The text form of list for stories (dicts as the service sends them)."""
    out = "\n--- Hacker News: %s STORIES ---\n" % kind
    for n, s in enumerate(stories, 1):
        out += "%d. %s\n   %d points by %s | %s\n" % (
            n, s.get("title", ""), s.get("score", 0), s.get("by", ""),
            local_time(s.get("time", 0), offset_hours))
        if s.get("url"):
            out += "   %s\n" % s["url"]
        out += "\n"
    return out


def item_json(items):
    """The indented JSON form of one item dict or a list of them, with its line break."""
    def record(item):
        ordered = {}
        for key, zero in FIELDS:
            value = item.get(key, 0 if key == "id" else "" if key == "type" else zero)
            if zero is None or value != zero:
                ordered[key] = value
        return ordered

    value = [record(i) for i in items] if isinstance(items, list) else record(items)
    text = json.dumps(value, indent=2, ensure_ascii=False)
    # <, > and & never occur in JSON's own syntax, so replacing them everywhere
    # touches only the insides of strings, as the program's writer does.
    for raw, escaped in (("<", "\\u003c"), (">", "\\u003e"), ("&", "\\u0026"),
                         ("\u2028", "\\u2028"), ("\u2029", "\\u2029")):
        text = text.replace(raw, escaped)
    return text + "\n"


def run_in_terminal(api, binary, args, timeout=60):
    """Runs binary with a pseudo-terminal as standard output; returns
    (exit status, output with the terminal's CR LF turned back into LF)."""
    master, slave = pty.openpty()
    try:
        proc = subprocess.Popen(api.command(binary, args), stdin=subprocess.DEVNULL, stdout=slave,
                                stderr=subprocess.DEVNULL, env=api.env())
    finally:
        os.close(slave)
    out, deadline = b"", time.monotonic() + timeout
    try:
        while True:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([master], [], [], left)[0]:
                proc.kill()
                raise AssertionError("%s ran longer than %ss" % (binary, timeout))
            try:
                data = os.read(master, 65536)
            except OSError:  # EIO: every writer of the terminal has gone
                break
            if not data:
                break
            out += data
        return proc.wait(timeout=timeout), out.replace(b"\r\n", b"\n")
    finally:
        os.close(master)
        if proc.poll() is None:
            proc.kill()
            proc.wait()


def route_json(value, **extra):
    """A route answering with value as compact JSON."""
    return dict(body=json.dumps(value, ensure_ascii=False), **extra)
