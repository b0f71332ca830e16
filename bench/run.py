#!/usr/bin/python3
"""quire's benchmark: `list` and `view` over a simulated network next to the
curl tool, start-up next to a trivial program, and the micro-benchmarks.

    PYTHONPATH=tests /usr/bin/python3 bench/run.py build/release/quire [--runs 5] [--rtt 0,50] ...

The table goes to standard output and to bench/results.md. README.md beside
this file describes the network model and the targets.
"""

import argparse
import datetime
import os
import platform
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))

import direct
import measure
import micro
import network_cases as nc
import pool
import report
from measure import Network
from startup import measure_startup

LIST_SIZES = (30, 100, 500)
# What make release builds for this machine, before it is stripped into the
# archive (the same bytes).
STATIC = os.path.join(os.path.dirname(HERE), "build", "static-x86_64", "quire-stripped")


def parse_args():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("binary", help="the quire executable (Release build)")
    p.add_argument("--bench-dir", help="where json_bench, strip_html_bench, bench_hello and bench_rusage are "
                   "(default: BINARY's directory/bench)")
    p.add_argument("--runs", type=int, default=5, help="measured runs per network case")
    p.add_argument("--warmup", type=int, default=1, help="runs dropped before those")
    p.add_argument("--rtt", default="0,50", help="round-trip times in ms, comma-separated")
    p.add_argument("--max-streams", type=int, default=100, help="the h2 server's stream limit")
    p.add_argument("--no-gzip", action="store_true", help="serve bodies uncompressed")
    p.add_argument("--no-curl", action="store_true", help="leave out the curl peer")
    p.add_argument("--tcp-handshake", action="store_true",
                   help="direct route: also run the RTT cases with TCP's handshake charged")
    p.add_argument("--only", choices=("network", "direct", "pool", "startup", "micro"),
                   action="append",
                   help="run only these parts (repeatable)")
    p.add_argument("--static", default=STATIC,
                   help="the static release binary to measure beside BINARY (start-up, direct "
                   "route at RTT 0), when it exists (default: %(default)s)")
    p.add_argument("--out", default=os.path.join(HERE, "results.md"), help="Markdown file")
    return p.parse_args()


def git_commit():
    try:
        out = subprocess.run(["git", "-C", HERE, "rev-parse", "--short", "HEAD"],
                             capture_output=True, text=True, check=True).stdout.strip()
        dirty = subprocess.run(["git", "-C", HERE, "status", "--porcelain", "--", "../src"],
                               capture_output=True, text=True).stdout.strip()
        return out + (" (src/ modified)" if dirty else "")
    except (OSError, subprocess.CalledProcessError):
        return "unknown"


def cpu_model():
    try:
        with open("/proc/cpuinfo", encoding="utf-8") as f:
            for line in f:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or "unknown"


def run_network(args, rtts):
    rows = []
    for http2 in (True, False):
        net = Network(http2, args.max_streams, not args.no_gzip, rtts)
        try:
            for rtt in rtts:
                for n in LIST_SIZES:
                    case = nc.Case("list", n, rtt, http2, args.max_streams)
                    print("  %s" % case.title, file=sys.stderr, flush=True)
                    quire = nc.run_case(case, lambda c: nc.quire_list(net, args.binary, c),
                                        args.runs, args.warmup)
                    curl = None if args.no_curl else nc.best_curl_list(net, case, args.runs,
                                                                       args.warmup)
                    rows.append((case, quire, curl))
            if http2:
                for rtt in rtts:
                    if rtt == 0:
                        continue
                    case = nc.Case("view", 0, rtt, True, args.max_streams)
                    print("  %s" % case.title, file=sys.stderr, flush=True)
                    quire = nc.run_case(case, lambda c: nc.quire_view(net, args.binary, c),
                                        args.runs, args.warmup)
                    curl = None if args.no_curl else nc.run_case(
                        case, lambda c: nc.curl_view(net, c), args.runs, args.warmup)
                    rows.append((case, quire, curl))
        finally:
            net.close()
    return rows


def main():
    args = parse_args()
    args.binary = os.path.abspath(args.binary)
    bench_dir = args.bench_dir or os.path.join(os.path.dirname(args.binary), "bench")
    parts = set(args.only or ("network", "direct", "pool", "startup", "micro"))
    direct_note = None
    if parts & {"direct", "pool"}:
        direct_note = direct.unavailable()
        if direct_note is None:
            # The whole run moves into a private network and mount namespace
            # (this script again, from the top); the proxy route runs there
            # as well as outside.
            direct.netns.enter()
        else:
            parts -= {"direct", "pool"}
            print("run.py: the direct route is left out: %s" % direct_note, file=sys.stderr)
    rtts = [float(x) if "." in x else int(x) for x in args.rtt.split(",")]
    static = os.path.abspath(args.static) if os.access(args.static, os.X_OK) else None
    if static is None:
        print("run.py: no static release binary at %s (make release); measuring the dynamic "
              "build alone" % args.static, file=sys.stderr)
    if not os.access(args.binary, os.X_OK):
        sys.exit("run.py: %s is not an executable; build it first (make build)" % args.binary)

    launcher = os.path.join(bench_dir, "bench_rusage")
    rss_note = ""
    if os.access(launcher, os.X_OK):
        measure.LAUNCHER = launcher
    else:
        rss_note = (" %s was not found: peak RSS below this harness's own (about 20 MB) "
                    "cannot be seen." % launcher)
        print("run.py:" + rss_note, file=sys.stderr)

    started = time.monotonic()
    load_before = os.getloadavg()
    sections = []
    rows, direct_rows, startup, micro_results = [], [], None, {}

    if "network" in parts:
        print("network cases (%d runs after %d warm-up each):" % (args.runs, args.warmup),
              file=sys.stderr, flush=True)
        rows = run_network(args, rtts)
        sections.append("## List and view over the simulated network\n\n"
                        "%d runs per case (after %d dropped warm-up runs): wall and CPU "
                        "time as min / median / max, the rest medians; ratios of medians. "
                        "The server's stream limit is %d; bodies %s. "
                        "Floor = RTT × round trips (see README.md). "
                        "curl (list): one process for the id list, one for the items with "
                        "`--parallel --parallel-max C --http2`, at the best C of %s (shown "
                        "beside it); curl (view): one process "
                        "fetching the same six items one after another.%s\n\n%s"
                        % (args.runs, args.warmup, args.max_streams,
                           "uncompressed" if args.no_gzip else "gzip-compressed",
                           ", ".join(map(str, nc.CURL_CAPS)), rss_note,
                           report.network_table(rows)))

    if "direct" in parts:
        print("direct route (%d runs after %d warm-up each, quire and curl in turn):"
              % (args.runs, args.warmup), file=sys.stderr, flush=True)
        direct_rows = direct.run_direct(args.binary, args.runs, args.warmup, not args.no_curl,
                                        rtts, args.tcp_handshake)
        sections.append("## The direct route\n\n"
                        "No proxy: the API host resolves to 127.0.0.1 in a private network "
                        "namespace; nginx (TLS 1.3, h2, gzip) answers on port 443 (RTT 0) or "
                        "behind the TCP latency relay (RTT 50); both clients use the system "
                        "trust store. %d runs per case after %d warm-up runs, quire and curl in "
                        "turn. Floor = RTT × round trips (TLS 1.3, the id list, one per wave "
                        "of 100 items; view: TLS 1.3 and six fetches one after another). curl: "
                        "one process for the id list and one with `--parallel` for the items; "
                        "for view one process fetching the six items one after another.\n\n%s"
                        % (args.runs, args.warmup, direct.table(direct_rows)))
    elif direct_note:
        sections.append("## The direct route\n\nNot run: %s." % direct_note)

    pool_rows = []
    if "pool" in parts:
        print("HTTP/1.1 origin, list -n %d (%d runs after %d warm-up each, quire and curl at "
              "each cap in turn):" % (pool.N, args.runs, args.warmup), file=sys.stderr, flush=True)
        pool_rows = pool.run_pool(args.binary, args.runs, args.warmup)
        sections.append("## An HTTP/1.1 origin\n\n"
                        "nginx offering HTTP/1.1 only (TLS 1.3, gzip) in the direct route's "
                        "namespace: direct at RTT 0, 50 and 100 ms (the TCP latency relay), "
                        "through squid intercepting TLS (ssl_bump) and through tinyproxy's "
                        "CONNECT tunnels. %d runs per row after %d warm-up runs; medians. "
                        "curl: one process for the id list and one with `--parallel "
                        "--parallel-max C --http1.1` for the items, C in %s, trusting the test "
                        "CA alone; the best C per row. Connections and requests per connection "
                        "as nginx counted them (through squid: squid's own).\n\n%s"
                        % (args.runs, args.warmup, ", ".join(map(str, pool.CAPS)),
                           pool.table(pool_rows)))
    elif direct_note:
        sections.append("## An HTTP/1.1 origin\n\nNot run: %s." % direct_note)

    static_rows = []
    if static and "direct" in parts:
        print("direct route, the static release binary beside the dynamic build:",
              file=sys.stderr, flush=True)
        static_rows = direct.run_static(args.binary, static, args.runs, args.warmup)
        sections.append("## The static release binary beside the dynamic build\n\n"
                        "`%s` (%.2f MB) and `%s` in turn, on the direct route at RTT 0 as "
                        "above; %d runs each after %d warm-up runs; wall and CPU time as "
                        "min / median / max, ratios of medians.\n\n%s"
                        % (static, os.path.getsize(static) / 1e6, args.binary, args.runs,
                           args.warmup, direct.static_table(static_rows)))

    if "startup" in parts:
        print("start-up", file=sys.stderr, flush=True)
        startup, tool = measure_startup(args.binary, os.path.join(bench_dir, "bench_hello"),
                                        static=static)
        sections.append("## Start-up without network\n\n" + report.startup_table(startup, tool))

    if "micro" in parts:
        print("micro-benchmarks", file=sys.stderr, flush=True)
        for program in ("json_bench", "strip_html_bench"):
            path = os.path.join(bench_dir, program)
            if os.access(path, os.X_OK):
                micro_results.update(micro.run_micro(path))
            else:
                print("  %s not found; skipped" % path, file=sys.stderr)
        sections.append("## Micro-benchmarks\n\nMedians of 7 repetitions, and the best one. "
                        "MB = 10^6 bytes; MB/s (CPU) is bytes per CPU second, as Google "
                        "Benchmark counts it. Targets are judged on the medians.\n\n"
                        + report.micro_table(micro_results.values()))

    goals = report.targets(rows, startup, micro_results, args.max_streams)
    goals += direct.targets(direct_rows, report.Target)
    goals += pool.targets(pool_rows, report.Target)
    if static:
        goals += direct.static_targets(static_rows, startup, os.path.getsize(static),
                                       report.Target)
    load_after = os.getloadavg()
    head = ("# quire benchmark results\n\n"
            "- when: %s; took %.0f s\n- commit: %s\n- binary: %s\n- machine: %s, %d cores; "
            "load average %.2f before, %.2f after\n- command: `PYTHONPATH=tests /usr/bin/python3 bench/run.py %s`\n"
            % (datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC"),
               time.monotonic() - started, git_commit(), args.binary, cpu_model(),
               os.cpu_count() or 0, load_before[0], load_after[0], " ".join(sys.argv[1:])))
    text = "\n\n".join([head, "## Targets\n\n" + report.targets_table(goals)] + sections) + "\n"
    print(text)
    with open(args.out, "w", encoding="utf-8") as f:
        f.write(text)


if __name__ == "__main__":
    main()
