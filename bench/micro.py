"""The Google Benchmark programs: JSON reader and writer, stripHTML.

Each runs with 7 repetitions; the median and the best repetition are kept.
Throughput is bytes per second of CPU time (as Google Benchmark counts it) and
of wall time, in MB/s with 1 MB = 10^6 bytes.
"""

import json
import statistics
import subprocess

SECONDS = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}


class MicroResult:
    """One benchmark's repetitions: the median and the best of them."""

    def __init__(self, program, name, reps):
        self.program, self.name = program, name
        unit = [SECONDS[r.get("time_unit", "ns")] for r in reps]
        real = sorted(r["real_time"] * u for r, u in zip(reps, unit))
        cpu = sorted(r["cpu_time"] * u for r, u in zip(reps, unit))
        self.real_s, self.cpu_s = statistics.median(real), statistics.median(cpu)
        self.best_real_s = real[0]
        bps = [r.get("bytes_per_second") for r in reps]
        # Bytes per iteration: Google Benchmark's rate is over CPU time.
        self.input_bytes = (bps[0] * reps[0]["cpu_time"] * unit[0]) if bps[0] else None

    @property
    def mb_per_s(self):
        """Median throughput over CPU time, MB/s."""
        return self.input_bytes / self.cpu_s / 1e6 if self.input_bytes else None

    @property
    def real_mb_per_s(self):
        """Median throughput over wall time, MB/s."""
        return self.input_bytes / self.real_s / 1e6 if self.input_bytes else None

    @property
    def best_mb_per_s(self):
        """Best repetition's throughput over wall time, MB/s."""
        return self.input_bytes / self.best_real_s / 1e6 if self.input_bytes else None


def run_micro(path, repetitions=7, min_time=0.2):
    """Runs one benchmark program; returns its results by name."""
    out = subprocess.run([path, "--benchmark_format=json",
                          "--benchmark_repetitions=%d" % repetitions,
                          "--benchmark_min_time=%g" % min_time],
                         check=True, capture_output=True).stdout
    reps = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("run_type", "iteration") != "iteration":
            continue  # Google Benchmark's own aggregates; computed here instead
        reps.setdefault(b["run_name"], []).append(b)
    return {name: MicroResult(path, name, r) for name, r in reps.items()}
