"""The network cases: `quire list`, `quire view` and the curl peer, run over the
latency relay, each case several times, summarised by medians.

Round-trip floors (what a client cannot beat under the relay's model, see
README.md):
  list over HTTP/2       1 (CONNECT) + 1 (TLS 1.3) + 1 (id list)
                         + one per wave of at most max_streams item requests
  list over HTTP/1.1     3 for the id list as above, then 3 more for the
                         items, each on a connection of its own opened at once
  view with five replies 1 + 1 + 1 (item) + 5 (one reply after another)
"""

import json
import math
import re
import statistics

import bench_data
from measure import API, clean_env, run_child

VIEW_REPLIES_SHOWN = 5
# The caps of curl's --parallel-max tried in each list case; the best one is
# the comparison.
CURL_CAPS = (16, 32, 50, 100, 300)
STORY_LINE = re.compile(rb"^\d+\. ", re.M)
REPLY_LINE = re.compile(rb"^>> ", re.M)


class Sample:
    def __init__(self, ok, wall, cpu, rss_kib, net, rtt_ms, started):
        self.ok, self.wall, self.cpu, self.rss_kib = ok, wall, cpu, rss_kib
        self.conns, self.requests = net.counts()
        self.service_cpu, self.relay_cpu = net.harness_cpu(rtt_ms)
        # From the spawn to the first CONNECT at the relay: the client's own
        # start-up before its first byte reaches the network.
        self.to_connect = net.first_connect(rtt_ms, started)


class CaseResult:
    """The medians of one case's measured runs."""

    def __init__(self, case, samples):
        self.case = case
        self.samples = samples
        good = [s for s in samples if s.ok] or samples
        self.failed_runs = sum(not s.ok for s in samples)
        self.wall = statistics.median(s.wall for s in good)
        self.cpu = statistics.median(s.cpu for s in good)
        self.rss_kib = statistics.median(s.rss_kib for s in good)
        self.conns = statistics.median(s.conns for s in good)
        self.requests = statistics.median(s.requests for s in good)
        self.conns_range = (min(s.conns for s in good), max(s.conns for s in good))
        self.service_cpu = statistics.median(s.service_cpu for s in good)
        self.relay_cpu = statistics.median(s.relay_cpu for s in good)
        delays = [s.to_connect for s in good if s.to_connect is not None]
        self.to_connect = statistics.median(delays) if delays else None

    @property
    def floor(self):
        """The round-trip floor in seconds, or None at RTT 0."""
        return self.case.floor_rtts * self.case.rtt_ms / 1000.0 if self.case.rtt_ms else None

    @property
    def ratio(self):
        return self.wall / self.floor if self.floor else None

    @property
    def harness_ratio(self):
        """Wall time over the floor plus the fake service's CPU time. The
        service is one single-threaded process and most of its work lies on
        the critical path, so floor + service CPU estimates what an ideal
        client could reach here (an estimate: work that overlaps a network
        wait can take it below 1)."""
        if not self.floor:
            return None
        return self.wall / (self.floor + self.service_cpu)


class Case:
    def __init__(self, command, n, rtt_ms, http2, max_streams):
        self.command, self.n, self.rtt_ms, self.http2 = command, n, rtt_ms, http2
        if command == "view":
            self.floor_rtts = 3 + VIEW_REPLIES_SHOWN
        elif http2:
            self.floor_rtts = 3 + max(1, math.ceil(n / max_streams))
        else:
            self.floor_rtts = 6

    @property
    def proto(self):
        return "h2" if self.http2 else "http/1.1"

    @property
    def title(self):
        what = "list -n %d" % self.n if self.command == "list" else "view (5 replies)"
        return "%s, %s, RTT %g ms" % (what, self.proto, self.rtt_ms)


def quire_list(net, binary, case):
    net.mark(case.rtt_ms)
    r = run_child([binary, "list", "-n", str(case.n)], net.quire_env(case.rtt_ms))
    ok = r.status == 0 and len(STORY_LINE.findall(r.stdout)) == case.n
    return Sample(ok, r.wall, r.cpu, r.rss_kib, net, case.rtt_ms, r.started)


def quire_view(net, binary, case):
    net.mark(case.rtt_ms)
    r = run_child([binary, "view", str(bench_data.VIEW_ID)], net.quire_env(case.rtt_ms))
    ok = r.status == 0 and len(REPLY_LINE.findall(r.stdout)) == VIEW_REPLIES_SHOWN
    return Sample(ok, r.wall, r.cpu, r.rss_kib, net, case.rtt_ms, r.started)


def curl_list(net, case, cap=100):
    """The generic peer: one curl for the id list, then one curl that fetches
    the items in parallel (at most cap at once) over the same relay and CA
    bundle. The glue between the two (reading the ids) is not counted."""
    common = ["curl", "-q", "-sS", "--proxy", net.proxy(case.rtt_ms), "--cacert", net.ca_file,
              "--http2", "--compressed"]
    env = clean_env()
    net.mark(case.rtt_ms)
    first = run_child(common + [API + "/v0/topstories.json"], env)
    ok = first.status == 0
    ids = json.loads(first.stdout)[:case.n] if ok else []
    second = run_child(common + ["--parallel", "--parallel-max", str(cap), "-w", "\n%{http_code}\n"]
                       + [API + "/v0/item/%d.json" % i for i in ids], env)
    ok = ok and second.status == 0 and second.stdout.split(b"\n").count(b"200") == case.n
    return Sample(ok, first.wall + second.wall, first.cpu + second.cpu,
                  max(first.rss_kib, second.rss_kib), net, case.rtt_ms, first.started)


def curl_view(net, case):
    """The calibration for view: one curl fetching the item and its first
    five replies one after another on one connection, the same round trips
    as `view` without having to read the item first."""
    ids = [bench_data.VIEW_ID] + bench_data.view_story()["kids"][:VIEW_REPLIES_SHOWN]
    net.mark(case.rtt_ms)
    r = run_child(["curl", "-q", "-sS", "--proxy", net.proxy(case.rtt_ms), "--cacert", net.ca_file,
                   "--http2", "--compressed", "-w", "\n%{http_code}\n"]
                  + [API + "/v0/item/%d.json" % i for i in ids], clean_env())
    ok = r.status == 0 and r.stdout.split(b"\n").count(b"200") == len(ids)
    return Sample(ok, r.wall, r.cpu, r.rss_kib, net, case.rtt_ms, r.started)


def best_curl_list(net, case, runs, warmup):
    """curl_list at each of CURL_CAPS: the CaseResult with the lowest median
    wall time, its cap in .cap."""
    results = []
    for cap in CURL_CAPS:
        r = run_case(case, lambda c, cap=cap: curl_list(net, c, cap), runs, warmup)
        r.cap = cap
        results.append(r)
    return min(results, key=lambda r: r.wall)


def run_case(case, program, runs, warmup):
    """Runs program(case) warmup + runs times; the warm-up runs are dropped."""
    samples = [program(case) for _ in range(warmup + runs)]
    return CaseResult(case, samples[warmup:])
