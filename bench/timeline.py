#!/usr/bin/python3
"""Where the time of one run goes: runs a program once over the latency relay
with tracing on and prints the relay's view of it, bursts of chunks merged.

    PYTHONPATH=tests /usr/bin/python3 bench/timeline.py [--rtt 50] [--http1] PROGRAM ARGS...

e.g. `bench/timeline.py build/release/quire list -n 30`. With --direct (root) the
program reaches nginx by the API's host name in a private namespace, no proxy,
through the relay's TCP mode (see direct.py); --handshake charges TCP's
handshake there. Each line is a burst
of chunks of one kind (gap under --merge-ms): its start and end in ms since
the process started, the kind, the number of chunks, bytes and connections:
  c>  read from the client        >s  written to the server (RTT/2 later)
  s>  read from the server        >c  written to the client (RTT/2 later)
"client" after a c> burst is how long the client took to send it since the
last bytes it was given (its own work: start-up, TLS, parsing, scheduling);
"server" after an s> burst is the same for the fake service.
"""

import argparse
import os
import signal
import time

import direct
import measure

WRITES = {"c>": ">s", "s>": ">c"}  # what a read answers: the last write to that side


def read_trace(path, start, end):
    events = []
    if not os.path.exists(path):  # no relay (the direct route at RTT 0)
        return events
    with open(path, encoding="ascii") as f:
        for line in f:
            t, conn, kind, size = line.split()
            t = float(t)
            if start <= t <= end:
                events.append((t - start, int(conn), kind, int(size)))
    return events


def bursts(events, merge):
    out = []
    for t, conn, kind, size in events:
        last = out[-1] if out else None
        if last and last["kind"] == kind and t - last["end"] <= merge:
            last["end"] = t
            last["chunks"] += 1
            last["bytes"] += size
            last["conns"].add(conn)
        else:
            out.append({"kind": kind, "start": t, "end": t, "chunks": 1, "bytes": size,
                        "conns": {conn}})
    return out


def print_timeline(events, wall, merge):
    last_write = {">c": 0.0, ">s": None}  # the process starts with nothing to answer
    for b in bursts(events, merge):
        note = ""
        if b["kind"] in WRITES:
            prior = last_write[{"c>": ">c", "s>": ">s"}[b["kind"]]]
            if prior is not None:
                who = "client" if b["kind"] == "c>" else "server"
                note = "%s %.1f ms" % (who, (b["start"] - prior) * 1000)
        if b["kind"] in last_write:
            last_write[b["kind"]] = b["end"]
        conns = sorted(b["conns"])
        span = "%d" % conns[0] if len(conns) == 1 else "%d conns" % len(conns)
        print("%8.1f %8.1f  %-7s %5d chunks %8d B  %-9s %s" % (
            b["start"] * 1000, b["end"] * 1000, b["kind"], b["chunks"], b["bytes"], span, note))
    print("%8.1f           exit" % (wall * 1000))


def main():
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)  # quiet when piped into head
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--rtt", type=float, default=50, help="round-trip time in ms")
    p.add_argument("--http1", action="store_true", help="the service offers only HTTP/1.1")
    p.add_argument("--max-streams", type=int, default=100)
    p.add_argument("--merge-ms", type=float, default=2.0)
    p.add_argument("--warmup", type=int, default=1, help="untraced runs first")
    p.add_argument("--direct", action="store_true", help="no proxy: nginx by the API's name")
    p.add_argument("--handshake", action="store_true", help="--direct: charge TCP's handshake")
    p.add_argument("command", nargs=argparse.REMAINDER, help="program and arguments")
    args = p.parse_args()
    if not args.command:
        p.error("no program given")
    launcher = os.path.join(os.path.dirname(os.path.abspath(args.command[0])), "bench",
                            "bench_rusage")
    if os.access(launcher, os.X_OK):
        measure.LAUNCHER = launcher
    if args.direct:
        direct.netns.enter()
        net = direct.DirectNetwork()
        case = direct.DirectCase("list", 0, args.rtt, args.handshake)
        net.use_rtt(args.rtt, args.handshake)
        trace = net.trace
        env = direct.measure.clean_env()
        env["TZ"] = "UTC"
    else:
        net = measure.Network(not args.http1, args.max_streams, True, [args.rtt])
        trace = net.trace_file(args.rtt)
    try:
        if not args.direct:
            env = net.quire_env(args.rtt)
            env["CURL_CA_BUNDLE"] = net.ca_file  # for a curl given as the program
            env["HTTPS_PROXY"] = net.proxy(args.rtt)
        for _ in range(args.warmup):
            measure.run_child(args.command, env)
        time.sleep(0.2)
        if args.direct:
            net.mark(case)
        else:
            net.mark(args.rtt)
        start = time.monotonic()
        r = measure.run_child(args.command, env)
        end = time.monotonic()
        time.sleep(0.3)  # the relay writes its trace out every 50 ms
        conns, requests = net.counts()
        service, relay = net.harness_cpu(args.rtt)
        events = read_trace(trace, start, end)
    finally:
        net.close()
    print("%s: exit %d, wall %.1f ms, CPU %.1f ms, peak RSS %.1f MB; %d connections, "
          "%d requests; service CPU %.1f ms, relay CPU %.1f ms"
          % (" ".join(args.command), r.status, r.wall * 1000, r.cpu * 1000,
             r.rss_kib * 1024 / 1e6, conns, requests, service * 1000, relay * 1000))
    print_timeline(events, end - start, args.merge_ms / 1000)


if __name__ == "__main__":
    main()
