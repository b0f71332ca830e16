"""The results as Markdown tables, and the check of each measured target."""

import statistics

RTT_FOR_TARGETS = 50


def _ms(seconds, digits=0):
    return "n/a" if seconds is None else "%.*f" % (digits, seconds * 1000)


def _ratio(value):
    return "n/a" if value is None else "%.2f" % value


def _mb(kib):
    return "%.1f" % (kib * 1024 / 1e6)


def spread(values, scale=1000.0):
    """min / median / max of values (seconds), in ms."""
    values = sorted(values)
    return "%.0f / %.0f / %.0f" % (values[0] * scale, statistics.median(values) * scale,
                                    values[-1] * scale)


def good_samples(result):
    """The runs that went well, or all of them when none did."""
    return [s for s in result.samples if s.ok] or result.samples


def _count(result):
    lo, hi = result.conns_range
    conns = "%d" % lo if lo == hi else "%d-%d" % (lo, hi)
    return conns, "%d" % result.requests


def _runs(result):
    bad = result.failed_runs
    total = len(result.samples)
    return "%d/%d" % (total - bad, total) if bad else "%d" % total


def network_table(rows):
    """rows: (case, quire CaseResult or None, curl CaseResult or None)."""
    out = ["| case | program | wall ms min / median / max | floor ms | × floor "
           "| CPU ms min / median / max | peak RSS MB | connections "
           "| requests | good runs | quire / curl | service CPU ms | relay CPU ms "
           "| × (floor + service CPU) | spawn to first CONNECT ms |",
           "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|"]
    for case, quire, curl in rows:
        vs = None
        if quire and curl:
            vs = quire.wall / curl.wall
        for program, r in (("quire", quire), ("curl", curl)):
            if r is None:
                continue
            if getattr(r, "cap", None):
                program = "curl (%d)" % r.cap
            conns, requests = _count(r)
            out.append("| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s "
                       "| %s |" % (
                case.title, program, spread([s.wall for s in good_samples(r)]), _ms(r.floor),
                _ratio(r.ratio), spread([s.cpu for s in good_samples(r)]),
                _mb(r.rss_kib), conns, requests, _runs(r),
                _ratio(vs) if program == "quire" and vs else "", _ms(r.service_cpu),
                _ms(r.relay_cpu), _ratio(r.harness_ratio), _ms(r.to_connect, 1)))
    return "\n".join(out)


def startup_table(results, tool):
    base = results[-1].median
    out = ["| command | median ms | mean ms | sd ms | runs | × trivial program |",
           "|---|---|---|---|---|---|"]
    for r in results:
        out.append("| `%s` | %.2f | %.2f | %.2f | %d | %.2f |" % (
            r.label, r.median * 1000, r.mean * 1000, r.stddev * 1000, r.runs, r.median / base))
    return "Measured with %s.\n\n" % tool + "\n".join(out)


def micro_table(results):
    out = ["| benchmark | wall time | CPU time | best wall time | MB/s (CPU) | MB/s (wall) "
           "| MB/s (best wall) |",
           "|---|---|---|---|---|---|---|"]
    for r in results:
        rate = lambda v: "%.0f" % v if v else ""  # noqa: E731
        out.append("| %s | %s | %s | %s | %s | %s | %s |" % (
            r.name, _time(r.real_s), _time(r.cpu_s), _time(r.best_real_s), rate(r.mb_per_s),
            rate(r.real_mb_per_s), rate(r.best_mb_per_s)))
    return "\n".join(out)


def _time(seconds):
    if seconds >= 1e-3:
        return "%.2f ms" % (seconds * 1e3)
    return "%.1f µs" % (seconds * 1e6)


class Target:
    def __init__(self, text, measured, met):
        self.text, self.measured, self.met = text, measured, met


def _find(rows, command, n, http2, rtt):
    for case, quire, curl in rows:
        if (case.command, case.n, case.http2, case.rtt_ms) == (command, n, http2, rtt) or (
                command == "view" == case.command and case.rtt_ms == rtt):
            return case, quire, curl
    return None, None, None


def _one_conn(r):
    return r.conns_range == (1, 1)


def targets(rows, startup, micro, max_streams):
    out = []
    rtt = RTT_FOR_TARGETS
    for command, n, http2, limit, label in (
            ("list", 30, True, 1.15, "`list -n 30`, h2"),
            ("list", 100, True, 1.25, "`list -n 100`, h2"),
            ("list", 500, True, 1.25, "`list -n 500`, h2, %d-stream server" % max_streams),
            ("list", 100, False, 1.40, "`list -n 100`, HTTP/1.1 only"),
            ("view", 0, True, 1.10, "`view` with five replies")):
        case, quire, _ = _find(rows, command, n, http2, rtt)
        conn_rule = http2
        text = "%s at RTT %d ms: ≤ %.2f× floor%s" % (label, rtt, limit,
                                                     ", one connection" if conn_rule else "")
        if quire is None:
            out.append(Target(text, "not run", None))
            continue
        conns, _ = _count(quire)
        ok = quire.failed_runs == 0 and quire.ratio <= limit and (_one_conn(quire) or not conn_rule)
        out.append(Target(text, "%.2f× of %d RTTs (%s ms of %s ms), %s connection(s); "
                          "%.2f× of floor + service CPU (%s ms)%s" % (
                              quire.ratio, case.floor_rtts, _ms(quire.wall), _ms(quire.floor),
                              conns, quire.harness_ratio, _ms(quire.service_cpu),
                              "" if quire.failed_runs == 0 else
                              ", %d failed runs" % quire.failed_runs), ok))

    compared = [(c, q, k) for c, q, k in rows if c.command == "list" and q and k]
    slower = [c.title for c, q, k in compared if q.wall >= k.wall]
    if compared:
        out.append(Target("faster than curl in every list case",
                          "%d of %d faster%s" % (len(compared) - len(slower), len(compared),
                                                 "; slower: " + "; ".join(slower) if slower else ""),
                          not slower))

    if startup:
        base = startup[-1].median
        for r in startup[:-1]:
            out.append(Target("start-up of `%s` ≤ 3× the trivial program" % r.label,
                              "%.2f× (%.2f ms vs %.2f ms)" % (r.median / base, r.median * 1e3,
                                                             base * 1e3),
                              r.median <= 3 * base))

    for case, quire, _ in rows:
        if case.command == "list" and case.n == 500 and case.http2 and quire:
            rss_mb = quire.rss_kib * 1024 / 1e6
            out.append(Target("`list -n 500` (h2, RTT %g ms): peak RSS ≤ 20 MB, CPU ≤ 120 ms"
                              % case.rtt_ms, "%.1f MB, %s ms" % (rss_mb, _ms(quire.cpu)),
                              rss_mb <= 20 and quire.cpu <= 0.120))

    for name, label in (("BM_DecodeItem", "JSON reader on item bodies"),
                        ("BM_DecodeIDList", "JSON reader on a 500-id list")):
        r = micro.get(name)
        if r:
            out.append(Target("%s ≥ 300 MB/s" % label,
                              "%.0f MB/s (CPU), %.0f MB/s (wall); best repetition %.0f MB/s"
                              % (r.mb_per_s, r.real_mb_per_s, r.best_mb_per_s),
                              r.mb_per_s >= 300))
    for name, label in (("BM_Prose/1048576", "prose, a tag or reference per ~100 bytes"),
                        ("BM_Mixed/1048576", "dense mix of tags and references")):
        r = micro.get(name)
        if r:
            out.append(Target("stripHTML on 1 MB (%s) < 20 ms" % label,
                              "%s wall, %s CPU; best repetition %s" % (
                                  _time(r.real_s), _time(r.cpu_s), _time(r.best_real_s)),
                              r.real_s < 0.020))
    return out


def targets_table(rows):
    out = ["| target | measured | met |", "|---|---|---|"]
    for t in rows:
        met = "not run" if t.met is None else ("yes" if t.met else "**no**")
        out.append("| %s | %s | %s |" % (t.text, t.measured, met))
    return "\n".join(out)
