"""Running one child program and measuring it, and the simulated network that
the network cases run over.

run_child() gives a child's wall time, its own CPU time (user + sys from the
rusage that wait4 returns for exactly that child) and its peak RSS.
Network(...) starts the fake API service (tests/support/fake_api.py) with the benchmark
data and one latency relay per round-trip time in front of it, and counts the
connections and requests that a run caused from the service's log.
"""

import json
import os
import selectors
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))

import bench_data
from support.harness import FakeAPI, STRIPPED

PYTHON = "/usr/bin/python3"
RELAY = os.path.join(HERE, "latency_relay.py")
API = "https://hacker-news.firebaseio.com"


def first_traced_connect(trace, offset, since):
    """Seconds from `since` (time.monotonic()) to the first connection in the
    relay's chunk trace from offset on, or None. The relay writes its trace
    out every 50 ms, so a missing line is waited for briefly."""
    for _ in range(8):
        try:
            with open(trace, "rb") as f:
                f.seek(offset)
                for line in f:
                    parts = line.split()
                    if len(parts) == 4 and parts[2] == b"connect" and float(parts[0]) >= since:
                        return float(parts[0]) - since
        except OSError:
            pass
        time.sleep(0.03)  # not written out yet
    return None


class ChildResult:
    def __init__(self, status, wall, cpu, rss_kib, stdout, started):
        self.started = started  # time.monotonic() at the spawn
        self.status = status  # exit status, or -signal
        self.wall = wall  # seconds
        self.cpu = cpu  # seconds, user + sys
        self.rss_kib = rss_kib
        self.stdout = stdout  # bytes


# bench_rusage (rusage_run.cpp), set by run.py; None: measured from here.
LAUNCHER = None


def run_child(argv, env, timeout=120):
    """Runs argv to its end; stdout is kept, stderr is shown on failure.

    Through LAUNCHER the child's peak RSS is its own; without it, Linux
    reports at least this Python process's RSS (kept across exec)."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err, \
            tempfile.NamedTemporaryFile(mode="r", suffix=".json") as result:
        full = [LAUNCHER, result.name] + argv if LAUNCHER else argv
        started = time.monotonic()
        start = time.perf_counter()
        proc = subprocess.Popen(full, stdin=subprocess.DEVNULL, stdout=out, stderr=err, env=env,
                                start_new_session=True)
        killer = threading.Timer(timeout, os.killpg, (proc.pid, signal.SIGKILL))
        killer.start()
        try:
            _, wait_status, usage = os.wait4(proc.pid, 0)
        finally:
            killer.cancel()
        wall = time.perf_counter() - start
        proc.returncode = os.waitstatus_to_exitcode(wait_status)
        if LAUNCHER and proc.returncode == 0:
            r = json.loads(result.read())
            status, wall, cpu, rss = (r["status"], r["wall_s"], r["user_s"] + r["sys_s"],
                                      r["maxrss_kib"])
        else:
            status, cpu, rss = proc.returncode, usage.ru_utime + usage.ru_stime, usage.ru_maxrss
        out.seek(0)
        stdout = out.read()
        if status != 0:
            err.seek(0)
            sys.stderr.write("%s exited with %d: %s\n" % (
                " ".join(argv[:4]), status, err.read().decode(errors="replace")[:500]))
    return ChildResult(status, wall, cpu, rss, stdout, started)


def clean_env():
    """os.environ without anything that would steer a client elsewhere."""
    return {k: v for k, v in os.environ.items() if k.lower() not in STRIPPED}


def cpu_seconds(pid):
    """CPU time used so far by every thread of process pid (nanosecond clock)."""
    total = 0
    try:
        for task in os.listdir("/proc/%d/task" % pid):
            with open("/proc/%d/task/%s/schedstat" % (pid, task), encoding="ascii") as f:
                total += int(f.read().split()[0])
    except (OSError, ValueError, IndexError):
        pass  # a thread that ended in between
    return total / 1e9


class Relay:
    def __init__(self, upstream, rtt_ms, trace=None, extra=()):
        self.proc = subprocess.Popen(
            [PYTHON, RELAY, "--upstream", upstream, "--rtt-ms", str(rtt_ms)]
            + (["--trace", trace] if trace else []) + list(extra),
            stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        with selectors.DefaultSelector() as sel:
            sel.register(self.proc.stdout, selectors.EVENT_READ)
            if not sel.select(30):
                self.close()
                raise RuntimeError("latency relay did not start")
        line = self.proc.stdout.readline()
        if not line:
            self.close()
            raise RuntimeError("latency relay exited at start")
        self.proxy_url = json.loads(line)["proxy_url"]

    def close(self):
        self.proc.stdin.close()  # the relay stops when its stdin closes
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.proc.stdout.close()


class Network:
    """One fake API service (h2 or HTTP/1.1 only) and a relay per RTT."""

    def __init__(self, http2, max_streams, gzip, rtts_ms):
        self.http2 = http2
        self.trace_dir = tempfile.mkdtemp(prefix="quire-bench-trace-")
        self.trace_offset = {}
        config = bench_data.make_config(http2=http2, max_streams=max_streams, gzip=gzip)
        self.api = FakeAPI(config, lifetime=3600).__enter__()
        self.relays = {}
        self.log_offset = 0
        try:
            for rtt in rtts_ms:
                self.relays[rtt] = Relay(self.api.proxy_url, rtt, self.trace_file(rtt))
        except BaseException:
            self.close()
            raise

    @property
    def ca_file(self):
        return self.api.ca_file

    def proxy(self, rtt):
        return self.relays[rtt].proxy_url

    def quire_env(self, rtt):
        env = clean_env()
        env.update(HTTPS_PROXY=self.proxy(rtt), SSL_CERT_FILE=self.ca_file, TZ="UTC")
        return env

    def _harness_cpu(self, rtt):
        return cpu_seconds(self.api.proc.pid), cpu_seconds(self.relays[rtt].proc.pid)

    def trace_file(self, rtt):
        """The relay's chunk trace (see latency_relay.py), written out every 50 ms."""
        return os.path.join(self.trace_dir, "trace-%s.txt" % rtt)

    def first_connect(self, rtt, since):
        """Seconds from `since` (time.monotonic()) to the first CONNECT that
        reached the relay after mark(), or None."""
        return first_traced_connect(self.trace_file(rtt), self.trace_offset.get(rtt, 0), since)

    def settle(self, rtt, quiet=0.002, step=0.05, limit=3.0):
        """Waits until the service and the relay are idle (less than `quiet`
        CPU seconds in a `step`), so that the teardown of the previous run's
        connections does not run into the next one."""
        deadline = time.monotonic() + limit
        before = sum(self._harness_cpu(rtt))
        while time.monotonic() < deadline:
            time.sleep(step)
            now = sum(self._harness_cpu(rtt))
            if now - before < quiet:
                return
            before = now

    def mark(self, rtt):
        """Starts counting: later calls to counts() see only what follows."""
        self.settle(rtt)
        self.log_offset = os.path.getsize(self.api.log_file)
        try:
            self.trace_offset[rtt] = os.path.getsize(self.trace_file(rtt))
        except OSError:
            self.trace_offset[rtt] = 0
        self.cpu_mark = self._harness_cpu(rtt)

    def harness_cpu(self, rtt):
        """(service CPU, relay CPU) in seconds since mark()."""
        now = self._harness_cpu(rtt)
        return now[0] - self.cpu_mark[0], now[1] - self.cpu_mark[1]

    def counts(self):
        """(connections, requests) logged by the service since mark()."""
        conns = requests = 0
        with open(self.api.log_file, "rb") as f:
            f.seek(self.log_offset)
            for line in f:
                if not line.endswith(b"\n"):
                    break
                event = json.loads(line)["event"]
                conns += event == "connect"
                requests += event == "request"
        return conns, requests

    def close(self):
        for relay in self.relays.values():
            relay.close()
        self.api.__exit__(None, None, None)
        shutil.rmtree(self.trace_dir, ignore_errors=True)
