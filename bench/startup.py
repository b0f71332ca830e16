"""Start-up time of quire's commands that need no network, side by side with a
trivial C++ program, all in one hyperfine run (or, without hyperfine, timed
here over many runs of each, interleaved)."""

import json
import os
import shlex
import shutil
import statistics
import subprocess
import tempfile
import time

from measure import clean_env


class StartupResult:
    def __init__(self, label, argv, median, mean, stddev, runs):
        self.label, self.argv = label, argv
        self.median, self.mean, self.stddev, self.runs = median, mean, stddev, runs


def _hyperfine(commands, runs, warmup, env):
    with tempfile.TemporaryDirectory() as tmp:
        export = os.path.join(tmp, "startup.json")
        argv = ["hyperfine", "-N", "--style", "none", "--warmup", str(warmup), "--runs",
                str(runs), "--export-json", export]
        argv += [" ".join(shlex.quote(a) for a in cmd) for _, cmd in commands]
        subprocess.run(argv, check=True, env=env, stdout=subprocess.DEVNULL)
        with open(export, encoding="utf-8") as f:
            data = json.load(f)["results"]
    return [StartupResult(label, cmd, r["median"], r["mean"], r["stddev"] or 0.0, len(r["times"]))
            for (label, cmd), r in zip(commands, data)]


def _own_timing(commands, runs, warmup, env):
    times = {label: [] for label, _ in commands}
    for i in range(warmup + runs):
        for label, cmd in commands:
            start = time.perf_counter()
            subprocess.run(cmd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            if i >= warmup:
                times[label].append(time.perf_counter() - start)
    return [StartupResult(label, cmd, statistics.median(times[label]), statistics.mean(times[label]),
                          statistics.pstdev(times[label]), runs) for label, cmd in commands]


def measure_startup(binary, hello, runs=300, warmup=30, static=None):
    """Returns (results, tool): one result per command, the yardstick last;
    with static (the static release binary) its two commands after quire's."""
    commands = [("quire --help", [binary, "--help"]),
                ('quire __complete ""', [binary, "__complete", ""])]
    if static:
        commands += [("static quire --help", [static, "--help"]),
                     ('static quire __complete ""', [static, "__complete", ""])]
    commands.append(("trivial C++ program", [hello]))
    env = clean_env()
    if shutil.which("hyperfine"):
        return _hyperfine(commands, runs, warmup, env), "hyperfine -N"
    return _own_timing(commands, runs, warmup, env), "timed here (no hyperfine)"
