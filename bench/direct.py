"""The direct route: quire and curl reaching the API host by its name on port
443, with no proxy and the system trust store, inside a private network and
mount namespace (tests/support/netns.py).

    hacker-news.firebaseio.com -> 127.0.0.1 (/etc/hosts in the namespace)
    RTT 0:   client --> nginx on 127.0.0.1:443
    RTT > 0: client --> latency_relay.py --tcp on 127.0.0.1:443 ==(RTT/2 each way)==> nginx

nginx (TLS 1.3, h2, the benchmark's bodies gzip-compressed beforehand and
served by gzip_static) stands for the API's front end. The test CA is added to
a copy of /etc/ssl/certs (its hashed directory and ca-certificates.crt) that
is mounted over the real one, so neither client is told about it.

Round-trip floors (the relay cannot delay TCP's handshake, see
latency_relay.py): TLS 1.3 1, id list 1, one per wave of at most 100 items;
view: TLS 1.3 1, the item 1, five replies one after another 5.
"""

import gzip
import json
import math
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))

from support import certs, netns

import bench_data
import measure
import network_cases as nc
import report

API = "https://" + netns.API_HOST
ORIGIN = ("127.0.0.1", 8443)
STREAMS_PER_WAVE = 100  # the client's streams per connection

NGINX_CONF = """
worker_processes 1;
daemon off;
pid {dir}/nginx.pid;
error_log {dir}/error.log warn;
events {{ worker_connections 4096; }}
http {{
  log_format bench '$connection $status $request_uri';
  access_log {dir}/access.log bench;
  client_body_temp_path {dir}/tmp;
  proxy_temp_path {dir}/tmp;
  fastcgi_temp_path {dir}/tmp;
  uwsgi_temp_path {dir}/tmp;
  scgi_temp_path {dir}/tmp;
  default_type application/json;
  gzip_static on;
  keepalive_requests 100000;
  server {{
    listen {host}:{port} ssl http2;
    server_name {name};
    ssl_certificate {cert};
    ssl_certificate_key {key};
    ssl_protocols TLSv1.3;
    root {dir}/www;
  }}
}}
"""


def unavailable():
    """Why the direct route cannot run here, or None."""
    if os.geteuid() != 0:
        return "needs root for a private network and mount namespace"
    for tool in ("unshare", "nginx", "curl"):
        if not any(os.access(os.path.join(d, tool), os.X_OK)
                   for d in os.environ.get("PATH", "/usr/bin:/usr/sbin").split(":") + ["/usr/sbin"]):
            return "no %s" % tool
    probe = subprocess.run(["unshare", "--net", "--mount", "--", "true"], capture_output=True,
                           timeout=30)
    if probe.returncode != 0:
        return "cannot create a network and mount namespace: %s" % (
            probe.stderr.decode(errors="replace").strip() or "unshare failed")
    return None


class DirectCase(nc.Case):
    def __init__(self, command, n, rtt_ms, handshake=False):
        super().__init__(command, n, rtt_ms, True, STREAMS_PER_WAVE)
        self.handshake = handshake  # the relay charges TCP's handshake (one more RTT)
        if command == "view":
            self.floor_rtts = 2 + nc.VIEW_REPLIES_SHOWN
        else:
            self.floor_rtts = 2 + math.ceil(n / STREAMS_PER_WAVE)
        self.floor_rtts += 1 if handshake else 0

    @property
    def title(self):
        what = "list -n %d" % self.n if self.command == "list" else "view (5 replies)"
        return "direct %s, RTT %g ms%s" % (what, self.rtt_ms,
                                           ", TCP handshake charged" if self.handshake else "")


class DirectNetwork:
    """nginx for the API host, and (RTT > 0) a TCP relay in front of it; the
    same counting interface as measure.Network."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="quire-bench-direct-")
        os.chmod(self.dir, 0o755)  # nginx's workers read the bodies as www-data
        os.makedirs(os.path.join(self.dir, "tmp"))
        self.ca_file, self.cert, self.key = certs.make_certificates(self.dir, "ok",
                                                                    [netns.API_HOST])
        for path, text in bench_data.bodies().items():
            target = os.path.join(self.dir, "www", path.lstrip("/"))
            os.makedirs(os.path.dirname(target), exist_ok=True)
            data = text.encode("utf-8")
            with open(target, "wb") as f:
                f.write(data)
            with open(target + ".gz", "wb") as f:
                f.write(gzip.compress(data, mtime=0))
        netns.map_hosts()
        netns.trust_ca(self.ca_file)
        self.nginx = self.relay = None
        self.rtt = self.handshake = None
        self.log_offset = 0
        self.cpu_mark = (0.0, 0.0)
        self.trace_offset = 0

    @property
    def trace(self):
        return os.path.join(self.dir, "trace.txt")

    def use_rtt(self, rtt, handshake=False):
        """Sets the network up for rtt (restarting what differs); with
        handshake the relay charges TCP's handshake too."""
        if (rtt, handshake) == (self.rtt, self.handshake):
            return
        self.close()
        port = 443 if rtt == 0 else ORIGIN[1]
        conf = os.path.join(self.dir, "nginx.conf")
        with open(conf, "w", encoding="ascii") as f:
            f.write(NGINX_CONF.format(dir=self.dir, host=ORIGIN[0], port=port,
                                      name=netns.API_HOST, cert=self.cert, key=self.key))
        self.nginx = netns.Server(["nginx", "-p", self.dir, "-c", conf, "-e", "stderr"],
                                  port=port).start()
        if rtt:
            self.relay = measure.Relay("%s:%d" % ORIGIN, rtt, self.trace,
                                       ["--tcp", "--listen", "127.0.0.1:443"]
                                       + (["--handshake"] if handshake else []))
        self.rtt, self.handshake = rtt, handshake

    def _nginx_pids(self):
        master = self.nginx.proc.pid
        pids = [master]
        for entry in os.listdir("/proc"):
            if entry.isdigit():
                try:
                    with open("/proc/%s/stat" % entry, encoding="ascii") as f:
                        if int(f.read().rsplit(")", 1)[1].split()[1]) == master:
                            pids.append(int(entry))
                except (OSError, ValueError, IndexError):
                    pass
        return pids

    def _harness_cpu(self):
        server = sum(measure.cpu_seconds(p) for p in self._nginx_pids())
        relay = measure.cpu_seconds(self.relay.proc.pid) if self.relay else 0.0
        return server, relay

    def _log_size(self):
        try:
            return os.path.getsize(os.path.join(self.dir, "access.log"))
        except OSError:
            return 0

    def mark(self, case):
        self.use_rtt(case.rtt_ms, case.handshake)
        time.sleep(0.05)  # the previous run's connections close
        self.log_offset = self._log_size()
        try:
            self.trace_offset = os.path.getsize(self.trace)
        except OSError:
            self.trace_offset = 0
        self.cpu_mark = self._harness_cpu()

    def harness_cpu(self, rtt):
        now = self._harness_cpu()
        return now[0] - self.cpu_mark[0], now[1] - self.cpu_mark[1]

    def counts(self):
        """(connections, requests) in nginx's log since mark()."""
        time.sleep(0.01)  # nginx writes the line as the request ends
        conns, requests = set(), 0
        with open(os.path.join(self.dir, "access.log"), "rb") as f:
            f.seek(self.log_offset)
            for line in f:
                if line.endswith(b"\n"):
                    conns.add(line.split()[0])
                    requests += 1
        return len(conns), requests

    def first_connect(self, rtt, since):
        """Seconds from `since` to the first connection the relay accepted,
        or None (no relay at RTT 0)."""
        if not self.relay:
            return None
        return measure.first_traced_connect(self.trace, self.trace_offset, since)

    def close(self):
        if self.relay:
            self.relay.close()
            self.relay = None
        if self.nginx:
            self.nginx.stop()
            self.nginx = None
        self.rtt = None


def _env():
    env = measure.clean_env()  # no proxy, no SSL_CERT_FILE or SSL_CERT_DIR
    env["TZ"] = "UTC"
    return env


def quire_run(net, binary, case):
    net.mark(case)
    if case.command == "view":
        r = measure.run_child([binary, "view", str(bench_data.VIEW_ID)], _env())
        ok = r.status == 0 and len(nc.REPLY_LINE.findall(r.stdout)) == nc.VIEW_REPLIES_SHOWN
    else:
        r = measure.run_child([binary, "list", "-n", str(case.n)], _env())
        ok = r.status == 0 and len(nc.STORY_LINE.findall(r.stdout)) == case.n
    return nc.Sample(ok, r.wall, r.cpu, r.rss_kib, net, case.rtt_ms, r.started)


def curl_run(net, case):
    """curl as a user would script it: one process for the id list, one for
    the items with --parallel; for view one process fetching the story and
    its five replies one after another (one connection)."""
    common = ["curl", "-q", "-sS", "--http2", "--compressed"]
    net.mark(case)
    if case.command == "view":
        ids = [bench_data.VIEW_ID] + bench_data.view_story()["kids"][:nc.VIEW_REPLIES_SHOWN]
        r = measure.run_child(common + ["-w", "\n%{http_code}\n"]
                              + [API + "/v0/item/%d.json" % i for i in ids], _env())
        ok = r.status == 0 and r.stdout.split(b"\n").count(b"200") == len(ids)
        return nc.Sample(ok, r.wall, r.cpu, r.rss_kib, net, case.rtt_ms, r.started)
    first = measure.run_child(common + [API + "/v0/topstories.json"], _env())
    ok = first.status == 0 and first.stdout.startswith(b"[")
    wall, cpu, rss = first.wall, first.cpu, first.rss_kib
    if case.n:
        ids = json.loads(first.stdout)[:case.n] if ok else []
        second = measure.run_child(
            common + ["--parallel", "--parallel-max", "100", "-w", "\n%{http_code}\n"]
            + [API + "/v0/item/%d.json" % i for i in ids], _env())
        ok = ok and second.status == 0 and second.stdout.split(b"\n").count(b"200") == case.n
        wall, cpu, rss = wall + second.wall, cpu + second.cpu, max(rss, second.rss_kib)
    return nc.Sample(ok, wall, cpu, rss, net, case.rtt_ms, first.started)


CASES = (("list", 0, 0), ("list", 30, 0), ("view", 0, 0),
         ("list", 30, 50), ("list", 500, 50), ("view", 0, 50))


def run_direct(binary, runs, warmup, with_curl=True, rtts=(0, 50), handshake=False):
    """[(case, quire CaseResult, curl CaseResult or None)], cases interleaved:
    quire and curl take turns run by run, so that a change in the machine's
    load falls on both. With handshake the cases with a round trip run once
    more with TCP's handshake charged."""
    net = DirectNetwork()
    rows = []
    cases = [DirectCase(command, n, rtt) for command, n, rtt in CASES if rtt in rtts]
    if handshake:
        cases += [DirectCase(command, n, rtt, True) for command, n, rtt in CASES
                  if rtt and rtt in rtts]
    try:
        for case in cases:
            print("  %s" % case.title, file=sys.stderr, flush=True)
            quire, curl = [], []
            for i in range(warmup + runs):
                q = quire_run(net, binary, case)
                c = curl_run(net, case) if with_curl else None
                if i >= warmup:
                    quire.append(q)
                    curl.append(c)
            rows.append((case, nc.CaseResult(case, quire),
                         nc.CaseResult(case, curl) if with_curl else None))
    finally:
        net.close()
    return rows


def run_static(dynamic, static, runs, warmup):
    """[(case, dynamic CaseResult, static CaseResult)] for the RTT 0 cases
    and list -n 500 at RTT 0 (where the C library's allocator shows): the
    dynamic build and the static release binary in turn, same server."""
    net = DirectNetwork()
    rows = []
    try:
        for command, n, rtt in [c for c in CASES if c[2] == 0] + [("list", 500, 0)]:
            case = DirectCase(command, n, rtt)
            print("  %s, static beside dynamic" % case.title, file=sys.stderr, flush=True)
            samples = {dynamic: [], static: []}
            for i in range(warmup + runs):
                for binary in (dynamic, static):
                    sample = quire_run(net, binary, case)
                    if i >= warmup:
                        samples[binary].append(sample)
            rows.append((case, nc.CaseResult(case, samples[dynamic]),
                         nc.CaseResult(case, samples[static])))
    finally:
        net.close()
    return rows


def static_table(rows):
    out = ["| case | dynamic wall ms | static wall ms | dynamic CPU ms | static CPU ms "
           "| static ÷ dynamic (wall, CPU) | good runs (dynamic, static) |",
           "|---|---|---|---|---|---|---|"]
    for case, dyn, sta in rows:
        out.append("| %s | %s | %s | %s | %s | %.2f, %.2f | %d/%d, %d/%d |" % (
            case.title, report.spread([s.wall for s in report.good_samples(dyn)]),
            report.spread([s.wall for s in report.good_samples(sta)]),
            report.spread([s.cpu for s in report.good_samples(dyn)]),
            report.spread([s.cpu for s in report.good_samples(sta)]),
            sta.wall / dyn.wall, sta.cpu / dyn.cpu,
            len(dyn.samples) - dyn.failed_runs, len(dyn.samples),
            len(sta.samples) - sta.failed_runs, len(sta.samples)))
    return "\n".join(out)


def static_targets(rows, startup, size, Target):
    """The static release binary: no slower than the dynamic build on any
    row (medians), and under 10 MB."""
    pairs = []  # (row, dynamic median, static median, every run good)
    for case, dyn, sta in rows:
        good = dyn.failed_runs == 0 and sta.failed_runs == 0
        pairs.append(("direct `%s` at RTT 0, wall" % _command(case), dyn.wall, sta.wall, good))
        pairs.append(("direct `%s` at RTT 0, CPU" % _command(case), dyn.cpu, sta.cpu, good))
    by_label = {r.label: r.median for r in startup or []}
    for label in ("--help", '__complete ""'):
        d, s = by_label.get("quire " + label), by_label.get("static quire " + label)
        if d and s:
            pairs.append(("start-up of `%s`" % label, d, s, True))
    slower = ["%s (%.2f vs %.2f ms)" % (what, s * 1e3, d * 1e3)
              for what, d, s, ok in pairs if s > d or not ok]
    return [Target("static binary no slower than the dynamic build on any row",
                   "%d of %d rows no slower%s" % (len(pairs) - len(slower), len(pairs),
                                                  "; slower: " + "; ".join(slower)
                                                  if slower else ""),
                   bool(pairs) and not slower),
            Target("static binary under 10 MB", "%.2f MB" % (size / 1e6), size < 10e6)]


def table(rows):
    out = ["| case | program | wall ms min / median / max | CPU ms min / median / max "
           "| floor ms | × floor | × curl (wall) | × curl (CPU) | peak RSS MB | connections "
           "| requests | good runs | nginx CPU ms | relay CPU ms | spawn to first connection ms |",
           "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|"]
    for case, quire, curl in rows:
        for program, r in (("quire", quire), ("curl", curl)):
            if r is None:
                continue
            good = report.good_samples(r)
            conns = "%d" % r.conns_range[0] if r.conns_range[0] == r.conns_range[1] else \
                "%d-%d" % r.conns_range
            vs_wall = vs_cpu = ""
            if program == "quire" and curl:
                vs_wall, vs_cpu = "%.2f" % (r.wall / curl.wall), "%.2f" % (r.cpu / curl.cpu)
            out.append("| %s | %s | %s | %s | %s | %s | %s | %s | %.1f | %s | %d | %s | %.0f | %.0f "
                       "| %s |" % (
                           case.title, program, report.spread([s.wall for s in good]),
                           report.spread([s.cpu for s in good]),
                           "n/a" if not r.floor else "%.0f" % (r.floor * 1000),
                           "n/a" if not r.ratio else "%.2f" % r.ratio, vs_wall, vs_cpu,
                           r.rss_kib * 1024 / 1e6, conns, r.requests,
                           "%d/%d" % (len(r.samples) - r.failed_runs, len(r.samples)),
                           r.service_cpu * 1000, r.relay_cpu * 1000,
                           "n/a" if r.to_connect is None else "%.1f" % (r.to_connect * 1000)))
    return "\n".join(out)


def _command(case):
    return "list -n %d" % case.n if case.command == "list" else "view"


def targets(rows, Target):
    """The direct route's targets as report.Target objects."""
    out = []
    for case, quire, curl in rows:
        if case.rtt_ms == 0 and quire and curl:
            wall, cpu = quire.wall / curl.wall, quire.cpu / curl.cpu
            out.append(Target(
                "direct `%s` at RTT 0: wall and CPU ≤ 0.6× curl's" % _command(case),
                "wall %.2f× (%.1f vs %.1f ms), CPU %.2f× (%.1f vs %.1f ms)%s" % (
                    wall, quire.wall * 1e3, curl.wall * 1e3, cpu, quire.cpu * 1e3,
                    curl.cpu * 1e3, "" if not quire.failed_runs else
                    ", %d failed runs" % quire.failed_runs),
                quire.failed_runs == 0 and wall <= 0.6 and cpu <= 0.6))
        elif case.rtt_ms and quire and not case.handshake:
            limit = {("list", 30): 1.2, ("list", 500): 1.25, ("view", 0): 1.1}.get(
                (case.command, case.n))
            if limit is None:
                continue
            out.append(Target(
                "direct `%s` at RTT %g ms: ≤ %.2f× floor (%d RTTs)"
                % (_command(case), case.rtt_ms, limit, case.floor_rtts),
                "%.2f× (%.0f ms of %.0f ms), %d connection(s)%s" % (
                    quire.ratio, quire.wall * 1e3, quire.floor * 1e3, quire.conns_range[1],
                    "" if not quire.failed_runs else ", %d failed runs" % quire.failed_runs),
                quire.failed_runs == 0 and quire.ratio <= limit))
    return out
