"""Test harness around the fake API service.

    from harness import FakeAPI
    with FakeAPI({"routes": {...}}) as api:
        status, out, err = api.run(binary, ["list", "-n", "3"])
        assert len(api.requests()) == 4

The service runs as a child process for the life of the `with` block, with
its certificates and log in a temporary directory that is removed afterwards.

route="proxy" (the default) reaches it as a CONNECT proxy (HTTPS_PROXY and
SSL_CERT_FILE in env()). route="direct" reaches it as the API host itself:
only inside the network namespace of netns.py (netns.enter() and
netns.map_hosts() first), where the service listens on 127.0.0.N:443 (N = 1
for the first service alive, the next free one beside it), its certificate
is signed by one test CA per process that the system trust store holds, and
env() carries neither proxy nor CA variables. command() runs a child of a
service on 127.0.0.N, N > 1, in a mount namespace of its own whose hosts file
leads the API host there.
Every child program and the service itself are bounded in time: a program
that outlives its timeout is killed and the test fails (ChildTimeout, an
AssertionError) instead of hanging.
"""

import json
import os
import selectors
import shutil
import subprocess
import tempfile
import time

from support import certs, items, netns

PYTHON = "/usr/bin/python3"
# The service's command line: this package's fake_api module, found through
# service_env()'s PYTHONPATH.
SERVICE = [PYTHON, "-m", "support.fake_api"]
# Variables that would steer a client elsewhere than the fake service.
STRIPPED = ("http_proxy", "https_proxy", "all_proxy", "no_proxy", "ftp_proxy",
            "ssl_cert_file", "ssl_cert_dir", "curl_ca_bundle", "request_method")


ROUTES = ("proxy", "direct")


def service_env():
    """This process's environment with PYTHONPATH leading to this package."""
    tests_dir = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    return dict(os.environ, PYTHONPATH=tests_dir)


class ChildTimeout(AssertionError):
    pass


_direct_ca = None
_origins_in_use = set()


def _trusted_ca():
    """One test CA for the direct route of this process, in the trust store."""
    global _direct_ca
    if _direct_ca is None:
        workdir = tempfile.mkdtemp(prefix="ca-", dir=netns.workdir())
        _direct_ca = certs.make_ca(workdir)
        netns.trust_ca(_direct_ca[0])
    return _direct_ca


class FakeAPI:
    def __init__(self, config=None, startup_timeout=30, lifetime=600, route="proxy"):
        if route not in ROUTES:
            raise ValueError("route is one of %s" % ", ".join(ROUTES))
        self.config = config or {}
        self.startup_timeout = startup_timeout
        self.lifetime = lifetime
        self.route = route
        self.proc = None
        self.workdir = None
        self.origin_index = None
        self.origin_host = None

    def __enter__(self):
        self.workdir = tempfile.mkdtemp(prefix="quire-fake-api-")
        config_file = os.path.join(self.workdir, "config.json")
        config = self.config
        if self.route == "direct":
            if not netns.in_namespace():
                raise RuntimeError("the direct route needs the test's network namespace "
                                   "(netns.enter())")
            ca_cert, ca_key = _trusted_ca()
            self.origin_index = min(set(range(1, 255)) - _origins_in_use)
            _origins_in_use.add(self.origin_index)
            self.origin_host = "127.0.0.%d" % self.origin_index
            config = dict(config, origin="%s:443" % self.origin_host,
                          ca={"cert": ca_cert, "key": ca_key})
        with open(config_file, "w", encoding="utf-8") as f:
            json.dump(config, f)
        self._stderr = open(os.path.join(self.workdir, "service.err"), "wb")
        self.proc = subprocess.Popen(
            [*SERVICE, "--config", config_file, "--workdir", self.workdir,
             "--max-seconds", str(self.lifetime)],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=self._stderr,
            env=service_env())
        try:
            ready = json.loads(self._read_ready_line())
        except BaseException:
            self.__exit__(None, None, None)
            raise
        self.proxy_url = ready["proxy_url"]
        self.ca_file = ready["ca_file"]
        self.log_file = ready["log_file"]
        self.origin = ready.get("origin")
        return self

    def _read_ready_line(self):
        deadline = time.monotonic() + self.startup_timeout
        line = b""
        with selectors.DefaultSelector() as sel:
            sel.register(self.proc.stdout, selectors.EVENT_READ)
            while not line.endswith(b"\n"):
                left = deadline - time.monotonic()
                if left <= 0 or not sel.select(left):
                    raise ChildTimeout("fake API did not start in %ss: %s"
                                       % (self.startup_timeout, self.service_errors()))
                byte = os.read(self.proc.stdout.fileno(), 1)
                if not byte:
                    raise RuntimeError("fake API exited at start: %s" % self.service_errors())
                line += byte
        return line.decode()

    def service_errors(self):
        """What the service wrote to its standard error so far (its own faults)."""
        self._stderr.flush()
        with open(os.path.join(self.workdir, "service.err"), "rb") as f:
            return f.read().decode(errors="replace")

    def __exit__(self, *exc):
        if self.proc:
            self.proc.stdin.close()  # the service stops when its stdin closes
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
            self.proc.stdout.close()
            self._stderr.close()
        if self.workdir:
            shutil.rmtree(self.workdir, ignore_errors=True)
        _origins_in_use.discard(self.origin_index)
        self.origin_index = None
        return False

    def env(self, extra=None):
        """os.environ without proxy and trust variables, pointed at the fake
        service: through it as a proxy, or (direct route) by the API host's name."""
        env = {k: v for k, v in os.environ.items() if k.lower() not in STRIPPED}
        env.update(TZ="UTC")
        if self.route == "proxy":
            env.update(HTTPS_PROXY=self.proxy_url, SSL_CERT_FILE=self.ca_file)
        env.update(extra or {})
        return env

    def command(self, binary, args):
        """The command line that runs binary with args against this service."""
        argv = [binary, *args]
        if self.route == "direct" and self.origin_index != 1:
            return netns.with_hosts(argv, self.origin_host)
        return argv

    def events(self, kind=None):
        """The logged events in order, optionally only those of one kind."""
        with open(self.log_file, encoding="utf-8") as f:
            lines = [json.loads(line) for line in f if line.endswith("\n")]
        return [e for e in lines if kind is None or e["event"] == kind]

    def events_once_logged(self, kind, count, timeout=10):
        """The events, once at least count of kind are in the log: the service
        logs an answer after its last byte is sent, which can be just after
        the client has read it and ended."""
        deadline = time.monotonic() + timeout
        while len(self.events(kind)) < count and time.monotonic() < deadline:
            time.sleep(0.05)
        return self.events()

    def requests(self):
        return self.events("request")

    def connects(self):
        return self.events("connect")

    def connections(self):
        """One event per TCP connection a client opened: its CONNECT through
        the proxy, or its arrival at the origin on the direct route."""
        return self.events("connect" if self.route == "proxy" else "accept")

    def paths(self):
        return [e["path"] for e in self.requests()]

    def data(self):
        """The generator behind the "items" config, to derive expected output from."""
        return items.Generator(self.config.get("items", {}))

    def run(self, binary, args, env=None, timeout=60, stdin=b""):
        """Runs binary with args; returns (exit status, stdout bytes, stderr bytes)."""
        try:
            proc = subprocess.run(self.command(binary, args), input=stdin, capture_output=True,
                                  env=self.env() if env is None else env, timeout=timeout)
        except subprocess.TimeoutExpired as e:
            raise ChildTimeout("%s %s ran longer than %ss; stderr: %r"
                               % (binary, " ".join(args), timeout, e.stderr)) from None
        return proc.returncode, proc.stdout, proc.stderr
