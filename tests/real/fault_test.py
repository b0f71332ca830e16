#!/usr/bin/python3
"""quire against a real nginx whose connections break: cut (FIN, no TLS
close_notify), reset (RST) or stalled by fault_relay.py, at the moments a
network or a server breaks them: on accept, inside the TLS handshake, after
it, after an answer's head, inside its body, between two answers; over
HTTP/2 and HTTP/1.1. Over HTTP/2 the relay also resets single streams
(RST_STREAM) while the connection carries on.

Each run has a relay of its own on 127.0.0.N:443 and sees the API host
there (netns.with_hosts), so that runs can go side by side: the stalls all
at once (half a minute in all), the others a few at a time. Every run ends
within its time limit, and:

- a run whose main fetch (the id list of `list`, the item of `view`) fails
  ends with status 1, nothing on standard output and one error line of the
  right kind: a request error 'Error: Get "URL": ...' while no head has
  arrived, a read error after it ("unexpected EOF" for a body cut short);
- a run whose secondary fetches fail (the stories of `list`, the replies
  of `view`) ends with status 0 and prints exactly what the same command
  prints through the fake service, less the stories or replies that failed.
- a secondary answer that came in whole before its connection broke (over
  HTTP/2, its stream not yet ended) is taken as it is, not requested again;
  one whose reused connection broke before its answer was whole, before or
  after its head, is fetched again once on a new connection: the run prints
  exactly what the fake service's run prints.

Every relay must have met its fault: a case that tested nothing fails.

Run as: PYTHONPATH=tests /usr/bin/python3 tests/real/fault_test.py PATH-OF-QUIRE   (as root; skips with 77 otherwise)
"""

import concurrent.futures
import os
import re
import subprocess
import sys
import tempfile
import unittest

from support import harness, netns, origins
from support.fault_relay import Fault, Relay

DATA = {"count": 40, "seed": 11}
LIST = ("list", "-n", "12")
VIEW = ("view", "1")  # story 1 of the generated data has eight replies
URLS = {LIST: "https://%s/v0/topstories.json" % netns.API_HOST,
        VIEW: "https://%s/v0/item/1.json" % netns.API_HOST}
ORIGIN_PORT = 8443
BODY_OFFSET = 8  # body bytes passed on before a fault inside a body
QUICK_LIMIT = 60  # seconds for a run without a stall, on a busy machine too
STALL_LIMIT = 90  # well above the client's 30-second stall limits
QUICK_WORKERS = 4  # runs without a stall at once (the stalls all go at once)

BODY_STALLED = "Error: response body stalled: no data received for 30 seconds\n"
REQUEST_STALLED = "request stalled: no data received for 30 seconds"


class Case:
    """One run: command, protocol (None: the relay passes TLS through),
    fault, and what must come of it:
      "reference"  the reference output, status 0
      "request"    a request error; `text` the cause, when it is known
      "read"       a read error; `text` the whole line, when it is known
      "resent"     the reference output, status 0: the answer struck was
                   requested again (over HTTP/2, where the relay reads the
                   paths, exactly twice)
      "skipped"    status 0, the reference less some stories or replies: at
                   least one when a stream reset struck after a secondary
                   answer's head (that fetch cannot have succeeded), maybe
                   none when the fault struck between answers (a request that
                   found its reused connection gone may go again on a new one)
    """

    def __init__(self, args, protocol, fault, outcome, text=None):
        self.args, self.protocol, self.fault = args, protocol, fault
        self.outcome, self.text = outcome, text

    @property
    def limit(self):
        return STALL_LIMIT if self.fault and self.fault.action == "stall" else QUICK_LIMIT

    def __str__(self):
        return "%s %s: %s" % (" ".join(self.args), self.protocol or "TLS passed through",
                              self.fault or "no fault")


def main_fetch_cases():
    cases = []
    for args in (LIST, VIEW):
        for action in ("cut", "reset"):
            cases.append(Case(args, None, Fault(action, "accept"), "request"))
        for action in ("cut", "reset", "stall"):
            cases.append(Case(args, None, Fault(action, "hello"), "request"))
        for protocol in ("h2", "http/1.1"):
            for action in ("cut", "reset"):
                cases.append(Case(args, protocol, Fault(action, "handshake"), "request"))
            cases.append(Case(args, protocol, Fault("stall", "handshake"), "request",
                              REQUEST_STALLED))
            for at in ("head", "body"):
                for action, text in (("cut", "Error: unexpected EOF\n"), ("reset", None),
                                     ("stall", BODY_STALLED)):
                    fault = Fault(action, at, response=1, offset=BODY_OFFSET)
                    cases.append(Case(args, protocol, fault, "read", text))
    return cases


def secondary_fetch_cases():
    cases = []
    for protocol in ("h2", "http/1.1"):
        for args in (LIST, VIEW):
            cases.append(Case(args, protocol, None, "reference"))
            # Between the main answer and the first secondary one.
            for action in ("cut", "reset"):
                cases.append(Case(args, protocol, Fault(action, "after", response=1), "skipped"))
        cases.append(Case(LIST, protocol, Fault("stall", "after", response=1), "skipped"))
        # Inside the secondary answers, the first story's or the second
        # reply's, on the connection the main answer opened.
        for action in ("cut", "reset"):
            cases.append(Case(LIST, protocol, Fault(action, "head", response=2), "resent"))
        cases.append(Case(LIST, protocol, Fault("cut", "body", 2, BODY_OFFSET), "resent"))
        cases.append(Case(VIEW, protocol, Fault("cut", "head", response=3), "resent"))
        cases.append(Case(VIEW, protocol, Fault("reset", "body", 3, BODY_OFFSET), "resent"))
    for args, action, response in ((LIST, "cut", 2), (VIEW, "reset", 3)):
        cases.append(Case(args, "h2", Fault(action, "end", response), "reference"))
    cases.append(Case(LIST, "h2", Fault("reset_stream", "head", response=2), "skipped"))
    cases.append(Case(VIEW, "h2", Fault("reset_stream", "body", 3, BODY_OFFSET), "skipped"))
    return cases


def stream_reset_cases():
    """RST_STREAM for the main answer's stream, with its head or a few body
    bytes in the same write: a read error, whatever the batching."""
    cases = []
    for args in (LIST, VIEW):
        for at in ("head", "body"):
            cases.append(Case(args, "h2", Fault("reset_stream", at, 1, BODY_OFFSET), "read"))
    return cases


def blocks(text, args):
    """The output of a command as (its fixed head, the stories or replies)."""
    if args[0] == "list":
        end = text.find(" ---\n") + len(" ---\n")
        head, rest = text[:end], text[end:]
        parts = [re.sub(r"^\d+\. ", "", p) for p in re.split(r"(?m)^(?=\d+\. )", rest) if p]
        numbers = [int(n) for n in re.findall(r"(?m)^(\d+)\. ", rest)]
        if numbers != list(range(1, len(parts) + 1)):
            raise AssertionError("stories numbered %s" % numbers)
        return head, parts
    head, mark, rest = text.partition("\n>> ")
    parts = re.split(r"(?m)^(?=>> )", ">> " + rest) if mark else []
    return head + mark[:1], [p for p in parts if p]


def is_subsequence(part, whole):
    it = iter(whole)
    return all(any(p == w for w in it) for p in part)


class FaultTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        netns.map_hosts()
        cls.tls = origins.Certificates()
        site = origins.write_site(tempfile.mkdtemp(prefix="site-", dir=netns.workdir()), DATA)
        cls.origin = origins.Nginx(site, cls.tls, port=ORIGIN_PORT).start()
        cls.env = {k: v for k, v in os.environ.items() if k.lower() not in harness.STRIPPED}
        cls.env["TZ"] = "UTC"
        with harness.FakeAPI({"items": dict(DATA, gzip=True)}) as api:
            cls.expected = {}
            for args in URLS:
                status, out, err = api.run(QUIRE, list(args), timeout=60)
                assert (status, err) == (0, b""), (args, status, err)
                cls.expected[args] = out.decode()
        assert len(blocks(cls.expected[LIST], LIST)[1]) == 12
        assert len(blocks(cls.expected[VIEW], VIEW)[1]) == 5
        # The stalls wait side by side while the other runs go a few at a
        # time; the tests below judge them by group.
        cls.groups = {"main": main_fetch_cases(), "secondary": secondary_fetch_cases(),
                      "stream reset": stream_reset_cases()}
        cases = [c for group in cls.groups.values() for c in group]
        stalls = [c for c in cases if c.limit == STALL_LIMIT]
        with concurrent.futures.ThreadPoolExecutor(len(stalls)) as stall_pool, \
                concurrent.futures.ThreadPoolExecutor(QUICK_WORKERS) as quick_pool:
            runs = [(stall_pool if c in stalls else quick_pool).submit(cls.run_case, n, c)
                    for n, c in enumerate(cases)]
            cls.results = {id(c): run.result() for c, run in zip(cases, runs)}

    @classmethod
    def tearDownClass(cls):
        cls.origin.stop()

    @classmethod
    def run_case(cls, number, case):
        address = "127.0.0.%d" % (10 + number)
        relay = Relay((address, 443), ("127.0.0.1", ORIGIN_PORT), case.fault,
                      tls=(cls.tls.cert, cls.tls.key) if case.protocol else None,
                      alpn=case.protocol or "h2")
        with relay:
            try:
                proc = subprocess.run(netns.with_hosts([QUIRE, *case.args], address),
                                      capture_output=True, env=cls.env, timeout=case.limit)
            except subprocess.TimeoutExpired:
                return relay, None
        return relay, proc

    def check(self, case, relay, proc):
        self.assertIsNotNone(proc, "ran longer than %d s" % case.limit)
        if case.fault:
            self.assertGreaterEqual(relay.hits, 1, "the fault never struck")
        out, err = proc.stdout.decode(), proc.stderr.decode(errors="replace")
        reference = self.expected[case.args]
        if case.outcome in ("reference", "resent", "skipped"):
            self.assertEqual((proc.returncode, err), (0, ""))
            if case.outcome in ("reference", "resent"):
                self.assertEqual(out, reference)
                if case.protocol == "h2" and case.fault and case.fault.at != "after":
                    self.assertIsNotNone(relay.struck_path)
                    self.assertEqual(relay.paths.count(relay.struck_path),
                                     2 if case.outcome == "resent" else 1,
                                     "the answer struck was not requested as often as it must")
                return
            head, parts = blocks(out, case.args)
            ref_head, ref_parts = blocks(reference, case.args)
            self.assertEqual(head, ref_head)
            self.assertTrue(is_subsequence(parts, ref_parts),
                            "not the reference less some entries:\n" + out)
            if case.fault.action == "reset_stream":
                self.assertLess(len(parts), len(ref_parts), "a broken answer was shown")
            return
        self.assertEqual((proc.returncode, out), (1, ""), err)
        self.assertRegex(err, r"^Error: [^\n]+\n\Z")
        request_prefix = 'Error: Get "%s": ' % URLS[case.args]
        if case.outcome == "request":
            self.assertTrue(err.startswith(request_prefix), err)
            if case.text:
                self.assertEqual(err, request_prefix + case.text + "\n")
        else:
            self.assertFalse(err.startswith('Error: Get "'), "a request error after the head")
            if case.text:
                self.assertEqual(err, case.text)

    def check_group(self, name):
        for case in self.groups[name]:
            with self.subTest(case=str(case)):
                self.check(case, *self.results[id(case)])

    def test_main_fetch_fails_with_the_error_of_its_moment(self):
        self.check_group("main")

    def test_secondary_fetches_are_fetched_again_or_left_out(self):
        self.check_group("secondary")

    # libcurl 7.88 drops an HTTP/2 answer's head that arrives together with
    # RST_STREAM for its stream; the client still reports the read error.
    def test_stream_reset_after_the_head_is_a_read_error(self):
        self.check_group("stream reset")


if __name__ == "__main__":
    netns.enter()
    QUIRE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
