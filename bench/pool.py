"""HTTP/1.1 only: `list -n 500` where the origin offers no h2, on the direct
route at several round trips, through squid intercepting TLS (ssl_bump:
HTTP/1.1 to the client) and through a CONNECT proxy (tinyproxy), inside the
private namespace of the direct route.

    direct, RTT r:   client --> [latency_relay.py --tcp] --> nginx (HTTP/1.1, TLS 1.3)
    squid ssl_bump:  client --> squid (bumps, HTTP/1.1) --> nginx
    CONNECT proxy:   client --> tinyproxy (tunnel) --> nginx

Beside quire, curl as a user would script it (one process for the id list,
one with `--parallel --parallel-max C --http1.1` for the items) at each cap C
of CAPS, trusting the test CA alone (`--cacert`, an empty `--capath`), so that
it pays no per-connection cost for a large bundle. Each row runs quire and
every curl cap in turn, run by run, so that the machine's load falls on all.
The connections and requests per connection are nginx's: what quire opened
on the direct route and through the tunnel, what squid opened through squid.
"""

import json
import os
import statistics
import sys
import tempfile

from support import netns, proxies

import direct
import measure
import network_cases as nc

N = 500
CAPS = (16, 32, 50, 100, 300)
ROWS = (  # (title, route, rtt ms)
    ("direct, RTT 0", "direct", 0),
    ("direct, RTT 50 ms", "direct", 50),
    ("direct, RTT 100 ms", "direct", 100),
    ("through squid ssl_bump", "squid", 0),
    ("through a CONNECT proxy to an HTTP/1.1 origin", "connect", 0),
)


class PoolNetwork(direct.DirectNetwork):
    """The direct route's nginx without h2, and the proxies in front of it."""

    def __init__(self):
        super().__init__()
        self.route = None
        self.proxy = None
        self.empty = tempfile.mkdtemp(prefix="capath-", dir=self.dir)

    def use(self, route, rtt):
        if (route, rtt) == (self.route, self.rtt):
            return
        self.close()
        saved = direct.NGINX_CONF
        direct.NGINX_CONF = saved.replace(" ssl http2;", " ssl;")
        try:
            self.use_rtt(rtt)
        finally:
            direct.NGINX_CONF = saved
        if route == "squid":
            ca_key = os.path.join(os.path.dirname(self.ca_file), "ca.key")
            self.proxy = proxies.squid_bump(self.dir, self.ca_file, ca_key,
                                            name="squid-%d" % os.getpid()).start()
        elif route == "connect":
            # Room for curl's largest cap: beyond its limit tinyproxy makes
            # connections wait for a minute.
            self.proxy = proxies.tinyproxy(self.dir, name="tinyproxy-%d" % os.getpid(),
                                           max_clients=2 * max(CAPS)).start()
        self.route = route

    def env(self):
        env = measure.clean_env()
        env["TZ"] = "UTC"
        if self.proxy:
            env["HTTPS_PROXY"] = self.proxy.url
        return env

    def close(self):
        if self.proxy:
            self.proxy.stop()
            self.proxy = None
        self.route = None
        super().close()


class Mark:
    def __init__(self, rtt):
        self.rtt_ms, self.handshake = rtt, False


def quire_run(net, binary, rtt):
    net.mark(Mark(rtt))
    r = measure.run_child([binary, "list", "-n", str(N)], net.env())
    ok = r.status == 0 and len(nc.STORY_LINE.findall(r.stdout)) == N
    return ok, r.wall, net.counts()


def curl_run(net, rtt, cap):
    common = ["curl", "-q", "-sS", "--http1.1", "--compressed", "--cacert", net.ca_file,
              "--capath", net.empty]
    if net.proxy:
        common += ["--proxy", net.proxy.url]
    env = measure.clean_env()
    net.mark(Mark(rtt))
    first = measure.run_child(common + [direct.API + "/v0/topstories.json"], env)
    ok = first.status == 0 and first.stdout.startswith(b"[")
    ids = json.loads(first.stdout)[:N] if ok else []
    second = measure.run_child(
        common + ["--parallel", "--parallel-max", str(cap), "-w", "\n%{http_code}\n"]
        + [direct.API + "/v0/item/%d.json" % i for i in ids], env)
    ok = ok and second.status == 0 and second.stdout.split(b"\n").count(b"200") == N
    return ok, first.wall + second.wall, net.counts()


def run_pool(binary, runs, warmup, rows=ROWS):
    """[(title, quire samples, {cap: curl samples})]; a sample is (ok, wall,
    (connections, requests)). A row that cannot run is (title, why, None)."""
    net = PoolNetwork()
    results = []
    try:
        for title, route, rtt in rows:
            print("  list -n %d, HTTP/1.1, %s" % (N, title), file=sys.stderr, flush=True)
            if route == "squid" and not os.path.exists(proxies.CERTGEN):
                results.append((title, "squid-openssl is not installed", None))
                continue
            net.use(route, rtt)
            quire, curl = [], {cap: [] for cap in CAPS}
            for i in range(warmup + runs):
                q = quire_run(net, binary, rtt)
                c = {cap: curl_run(net, rtt, cap) for cap in CAPS}
                if i >= warmup:
                    quire.append(q)
                    for cap in CAPS:
                        curl[cap].append(c[cap])
            results.append((title, quire, curl))
    finally:
        net.close()
    return results


def _median_ms(samples):
    return statistics.median(wall for _, wall, _ in samples) * 1000


def _shape(samples):
    conns = statistics.median(c for _, _, (c, _) in samples)
    requests = statistics.median(r for _, _, (_, r) in samples)
    return conns, requests / conns if conns else 0


def table(results):
    lines = ["| `list -n %d`, HTTP/1.1 | quire ms | quire conns | requests per conn | "
             "curl ms at 50 conns | curl best ms (cap) | quire / curl best | all ok |" % N,
             "|---|---|---|---|---|---|---|---|"]
    for title, quire, curl in results:
        if curl is None:
            lines.append("| %s | not run: %s |||||||" % (title, quire))
            continue
        best = min(CAPS, key=lambda cap: _median_ms(curl[cap]))
        conns, per = _shape(quire)
        ok = all(s[0] for s in quire) and all(s[0] for cap in CAPS for s in curl[cap])
        lines.append("| %s | %.0f | %g | %.1f | %.0f | %.0f (%d) | %.2f | %s |" % (
            title, _median_ms(quire), conns, per, _median_ms(curl[50]), _median_ms(curl[best]),
            best, _median_ms(quire) / _median_ms(curl[best]), "yes" if ok else "NO"))
    return "\n".join(lines)


def targets(results, Target):
    """quire faster than curl at its best cap, on every row."""
    goals = []
    for title, quire, curl in results:
        if curl is None:
            continue
        best = min(_median_ms(curl[cap]) for cap in CAPS)
        ratio = _median_ms(quire) / best
        goals.append(Target("`list -n %d` HTTP/1.1, %s: quire / curl at its best cap < 1.00"
                            % (N, title), "%.2f" % ratio, ratio < 1.0))
    return goals


if __name__ == "__main__":
    netns.enter()
    if len(sys.argv) < 2:
        sys.exit("usage: %s QUIRE [RUNS [ROUTE]]  (ROUTE: direct, squid or connect)"
                 % sys.argv[0])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    chosen = [row for row in ROWS if len(sys.argv) < 4 or row[1] == sys.argv[3]]
    found = run_pool(os.path.abspath(sys.argv[1]), runs, 1, chosen)
    print(table(found))
