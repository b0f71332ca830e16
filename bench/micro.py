"""The Google Benchmark programs: JSON reader and writer, stripHTML.

Each runs with repetitions and reports only aggregates; the medians are kept.
Throughput is Google Benchmark's bytes_per_second (bytes over CPU time),
converted to MB/s with 1 MB = 10^6 bytes; the wall-clock figure is given too.
"""

import json
import subprocess

SECONDS = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}


class MicroResult:
    def __init__(self, program, name, real_s, cpu_s, bytes_per_second, input_bytes):
        self.program, self.name = program, name
        self.real_s, self.cpu_s = real_s, cpu_s
        self.bytes_per_second = bytes_per_second
        self.input_bytes = input_bytes  # bytes per iteration, when known

    @property
    def mb_per_s(self):
        return self.bytes_per_second / 1e6 if self.bytes_per_second else None

    @property
    def real_mb_per_s(self):
        if not self.bytes_per_second or not self.real_s:
            return None
        return self.bytes_per_second * self.cpu_s / self.real_s / 1e6


def run_micro(path, repetitions=5, min_time=0.2):
    """Runs one benchmark program; returns its median aggregates by name."""
    out = subprocess.run([path, "--benchmark_format=json",
                          "--benchmark_repetitions=%d" % repetitions,
                          "--benchmark_report_aggregates_only=true",
                          "--benchmark_min_time=%g" % min_time],
                         check=True, capture_output=True).stdout
    results = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("aggregate_name") != "median":
            continue
        unit = SECONDS[b.get("time_unit", "ns")]
        name = b["run_name"]
        real, cpu = b["real_time"] * unit, b["cpu_time"] * unit
        bps = b.get("bytes_per_second")
        results[name] = MicroResult(path, name, real, cpu, bps, bps * cpu if bps else None)
    return results
