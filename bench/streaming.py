"""`list -n 30` against HTTP/2 servers that stream their answers (nginx with
gzip on, h2o with compression on), on the direct route and through
tinyproxy, at zero added latency: the spread of many runs, beside the curl
tool fetching the same 30 items with --parallel --http2 --compressed.

    PYTHONPATH=tests /usr/bin/python3 bench/streaming.py build/release/quire [--runs 50]

Runs itself in a private network and mount namespace (tests/support/netns.py;
needs root): the API host is 127.0.0.1 and the test CA sits in the system
trust store. The servers are those of tests/support/origins.py, serving the
fake service's generated data. A run that lost a wake-up shows as an outlier
(one second with a periodic poll, a hang without one), so the table gives
min, median, 90th percentile and max in milliseconds and how many runs took
more than three times the fastest.
"""

import argparse
import os
import shutil
import subprocess
import sys
import time

from support import items, netns, origins
from support.origins import clean_env

DATA = {"count": 100, "seed": 3}
RUN_SECONDS = 60


def timed(argv, env):
    start = time.perf_counter()
    proc = subprocess.run(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                          timeout=RUN_SECONDS)
    elapsed = time.perf_counter() - start
    if proc.returncode != 0:
        raise RuntimeError("%s failed: %s" % (argv[0], proc.stderr.decode(errors="replace")))
    return elapsed


def spread(values):
    v = sorted(values)
    ms = lambda x: "%.0f" % (x * 1000)  # noqa: E731
    slow = sum(1 for x in v if x > 3 * v[0])
    return "| %s | %s | %s | %s | %d of %d |" % (ms(v[0]), ms(v[len(v) // 2]),
                                                 ms(v[int(len(v) * 0.9)]), ms(v[-1]), slow, len(v))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("quire")
    parser.add_argument("--runs", type=int, default=50)
    parser.add_argument("--no-curl", action="store_true")
    args = parser.parse_args()
    quire = os.path.abspath(args.quire)
    for tool in ("nginx", "h2o", "tinyproxy", "openssl") + (() if args.no_curl else ("curl",)):
        if shutil.which(tool) is None:
            sys.exit("%s is not installed" % tool)

    netns.map_hosts()
    tls = origins.Certificates()
    site = origins.write_site(os.path.join(netns.workdir(), "site"), DATA)
    top = items.Generator(DATA).story_ids("top")[:30]
    urls = ["https://%s/v0/item/%d.json" % (netns.API_HOST, i) for i in top]
    curl = ["curl", "-s", "--parallel", "--parallel-max", "100", "--http2", "--compressed"]
    for url in urls:
        curl += ["-o", "/dev/null", url]

    print("`list -n 30`, %d runs per case, zero added latency; ms" % args.runs)
    print()
    print("| origin | route | client | min | median | p90 | max | runs > 3x min |")
    print("|---|---|---|---|---|---|---|---|")
    with origins.TinyProxy() as proxy:
        for name, server in (("nginx", origins.Nginx(site, tls, gzip=True)),
                             ("h2o", origins.H2o(site, tls, compress=True))):
            with server:
                for route, extra in (("direct", {}), ("proxy", {"HTTPS_PROXY": proxy.url})):
                    env = clean_env(extra)
                    clients = [("quire", [quire, "list", "-n", "30"])]
                    if not args.no_curl:
                        clients.append(("curl, 30 items", curl))
                    for client, argv in clients:
                        timed(argv, env)  # warm-up
                        runs = [timed(argv, env) for _ in range(args.runs)]
                        print("| %s | %s | %s %s" % (name, route, client, spread(runs)),
                              flush=True)


if __name__ == "__main__":
    netns.enter()
    main()
