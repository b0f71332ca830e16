"""A private network and mount namespace for tests that reach the API host
the way a user without a proxy does: by its name, on port 443, trusting the
system's certificate store.

    import netns
    netns.enter()                    # first thing: re-runs this script inside
    netns.map_hosts()                # hacker-news.firebaseio.com -> 127.0.0.1
    netns.trust_ca(ca_file)          # /etc/ssl/certs now holds the test CA too
    with netns.Server(["nginx", ...], port=443) as server:
        ...                          # server.address == ("127.0.0.1", 443)

enter()
    Outside the namespace it checks that this process is root and that
    `unshare --net --mount` works; when either fails it prints one line
    "SKIP: <reason>" and exits with SKIP (77; register the test with ctest's
    SKIP_RETURN_CODE 77). Otherwise it replaces the process with
    `unshare --net --mount --propagation private -- PYTHON SCRIPT ARGS...`,
    same environment plus QUIRE_NETNS=1, same working directory and standard
    streams; the script's exit status is the test's. Inside (QUIRE_NETNS set)
    it brings `lo` up and returns. The namespace owns no other interface: no
    connection can leave the machine, and ports below 1024 are free to use.
    Everything mounted here vanishes with the last process of the namespace.

map_hosts(names=(API_HOST,), ipv6=False, address="127.0.0.1")
    Bind-mounts a hosts file on /etc/hosts mapping each name to address
    (and to ::1 as well with ipv6=True), plus the usual localhost lines.
    A later call replaces the mapping.

with_hosts(argv, address, names=(API_HOST,))
    The command line that runs argv in a mount namespace of its own (same
    network) where the names lead to address instead (a list: to each, in
    that order): for several servers side by side on 127.0.0.2,
    127.0.0.3... port 443, each with its clients, or a name with an IPv6
    and an IPv4 address.
    The program's process is the one started (no shell stays in between).

trust_ca(*ca_files)
    Copies /etc/ssl/certs (its hash links and symlinks as they are), adds each
    CA as a PEM file with its `openssl x509 -hash` link and appends it to
    ca-certificates.crt, then bind-mounts the copy on /etc/ssl/certs. On
    Debian /usr/lib/ssl/certs and /usr/lib/ssl/cert.pem (OpenSSL's default
    paths) point into /etc/ssl/certs, so a program given no SSL_CERT_FILE or
    SSL_CERT_DIR trusts the CA exactly as it trusts the system roots. Calls
    add up.

Server(argv, port=None, host="127.0.0.1", ready_line=False, timeout=30, env=None, cwd=None)
    A child process (its own process group, killed if this process dies)
    whose output goes to a log file. Started on __enter__ (or start()): with
    `port` it is ready once a TCP connection to (host, port) succeeds; with
    `ready_line` once it has printed its first line (kept in .ready_line).
    A server that exits or is not ready within `timeout` seconds raises
    ServerError with its output; one whose program is not installed raises
    NotInstalled when made (a unittest.SkipTest: the test skips, the reason
    shown). stop() (and __exit__, and the end of this process, SIGTERM
    included) sends SIGTERM to the group, then SIGKILL after 5 s. .address
    is (host, port); .output() the log so far.
    Start servers from the main thread: the kernel's "kill when the parent
    dies" follows the thread that started the child, so a server started
    from a pool thread dies with that thread.

in_namespace() says whether enter() has put this process in the namespace;
workdir() is a directory (mode 755) removed when this process ends.
Needs util-linux (unshare, mount) and openssl; no iproute2.
"""

import atexit
import ctypes
import fcntl
import os
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time
import unittest

SKIP = 77
API_HOST = "hacker-news.firebaseio.com"
MARK = "QUIRE_NETNS"
SYSTEM_CERTS = "/etc/ssl/certs"
BUNDLE = "ca-certificates.crt"

_scratch = None
_servers = []
_mounts = []


def in_namespace():
    return os.environ.get(MARK) == "1"


def skip(reason):
    print("SKIP: %s" % reason, flush=True)
    sys.exit(SKIP)


def enter():
    if in_namespace():
        _lo_up()
        _install_cleanup()
        return
    if os.geteuid() != 0:
        skip("needs root to create a network and mount namespace")
    unshare = shutil.which("unshare")
    if unshare is None:
        skip("no unshare command (util-linux)")
    argv = [unshare, "--net", "--mount", "--propagation", "private"]
    probe = subprocess.run(argv + ["--", "true"], capture_output=True, timeout=30)
    if probe.returncode != 0:
        message = probe.stderr.decode(errors="replace").strip().splitlines()
        skip("cannot create a network and mount namespace: %s"
             % (message[-1] if message else "unshare exited %d" % probe.returncode))
    sys.stdout.flush()
    sys.stderr.flush()
    env = dict(os.environ, **{MARK: "1"})
    os.execve(unshare, argv + ["--", sys.executable, *sys.argv], env)


def _lo_up():
    # SIOCGIFFLAGS / SIOCSIFFLAGS on a datagram socket: what `ip link set lo
    # up` does, without needing iproute2.
    siocgifflags, siocsifflags, iff_up = 0x8913, 0x8914, 0x1
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        request = struct.pack("16sH14x", b"lo", 0)
        flags = struct.unpack("16sH14x", fcntl.ioctl(s, siocgifflags, request))[1]
        fcntl.ioctl(s, siocsifflags, struct.pack("16sH14x", b"lo", flags | iff_up))


def _install_cleanup():
    atexit.register(_cleanup)
    # ctest and the harnesses stop children with SIGTERM: end through the
    # normal exit path so that servers are stopped and files removed.
    if signal.getsignal(signal.SIGTERM) == signal.SIG_DFL:
        signal.signal(signal.SIGTERM, lambda *_: sys.exit(128 + signal.SIGTERM))


def _cleanup():
    for server in list(_servers):
        server.stop()
    if _scratch is not None:
        # The mounts go with the namespace; unmount first so that removing
        # the files behind them cannot show through while this process lives.
        for target in reversed(_mounts):
            subprocess.run(["umount", target], capture_output=True, timeout=30)
        shutil.rmtree(_scratch, ignore_errors=True)


def workdir():
    global _scratch
    if _scratch is None:
        _scratch = tempfile.mkdtemp(prefix="quire-netns-")
        os.chmod(_scratch, 0o755)
    return _scratch


def _require_namespace():
    if not in_namespace():
        raise RuntimeError("call netns.enter() first: this would change the machine's own files")


def _bind(source, target):
    proc = subprocess.run(["mount", "--bind", source, target], capture_output=True, timeout=30)
    if proc.returncode != 0:
        raise RuntimeError("mount --bind %s %s: %s"
                           % (source, target, proc.stderr.decode(errors="replace").strip()))
    _mounts.append(target)


def _listed(value):
    return [value] if isinstance(value, str) else list(value)


def _hosts_file(names, addresses):
    lines = ["127.0.0.1\tlocalhost", "::1\tlocalhost ip6-localhost ip6-loopback"]
    lines += ["%s\t%s" % (a, n) for a in _listed(addresses) for n in _listed(names)]
    path = tempfile.mkstemp(prefix="hosts-", dir=workdir())[1]
    with open(path, "w", encoding="ascii") as f:
        f.write("\n".join(lines) + "\n")
    os.chmod(path, 0o644)
    return path


def map_hosts(names=(API_HOST,), ipv6=False, address="127.0.0.1"):
    _require_namespace()
    _bind(_hosts_file(names, [address] + (["::1"] if ipv6 else [])), "/etc/hosts")


_hosts_for = {}


def with_hosts(argv, address, names=(API_HOST,)):
    _require_namespace()
    key = (tuple(_listed(address)), tuple(_listed(names)))
    if key not in _hosts_for:
        _hosts_for[key] = _hosts_file(names, address)
    script = 'mount --bind "$0" /etc/hosts && exec "$@"'
    return ["unshare", "--mount", "--propagation", "private", "--", "/bin/sh", "-c", script,
            _hosts_for[key], *argv]


def _subject_hash(ca_file):
    proc = subprocess.run(["openssl", "x509", "-hash", "-noout", "-in", ca_file],
                          capture_output=True, timeout=30)
    if proc.returncode != 0:
        raise RuntimeError("openssl x509 -hash %s: %s"
                           % (ca_file, proc.stderr.decode(errors="replace").strip()))
    return proc.stdout.decode().strip()


def trust_ca(*ca_files):
    _require_namespace()
    store = tempfile.mkdtemp(prefix="certs-", dir=workdir())
    os.rmdir(store)
    if os.path.isdir(SYSTEM_CERTS):
        shutil.copytree(SYSTEM_CERTS, store, symlinks=True)
    else:
        os.makedirs(store)
    os.chmod(store, 0o755)
    for ca_file in ca_files:
        with open(ca_file, encoding="ascii") as f:
            pem = f.read()
        subject = _subject_hash(ca_file)
        n = 0
        while os.path.lexists(os.path.join(store, "quire-test-ca-%d.pem" % n)):
            n += 1
        name = "quire-test-ca-%d.pem" % n
        with open(os.path.join(store, name), "w", encoding="ascii") as f:
            f.write(pem)
        n = 0
        while os.path.lexists(os.path.join(store, "%s.%d" % (subject, n))):
            n += 1
        os.symlink(name, os.path.join(store, "%s.%d" % (subject, n)))
        with open(os.path.join(store, BUNDLE), "a", encoding="ascii") as f:
            f.write(pem if pem.endswith("\n") else pem + "\n")
    _bind(store, SYSTEM_CERTS)


class ServerError(AssertionError):
    pass


class NotInstalled(unittest.SkipTest):
    pass


def _die_with_parent():
    # The child gets SIGKILL when the test process dies, however it dies.
    pr_set_pdeathsig = 1
    ctypes.CDLL(None, use_errno=True).prctl(pr_set_pdeathsig, signal.SIGKILL, 0, 0, 0)


class Server:
    def __init__(self, argv, port=None, host="127.0.0.1", ready_line=False, timeout=30,
                 env=None, cwd=None):
        if shutil.which(argv[0]) is None:
            raise NotInstalled("needs %s, which is not installed (not every Debian release has it)"
                               % os.path.basename(argv[0]))
        self.argv = list(argv)
        self.port, self.host = port, host
        self.ready_line = ready_line
        self.timeout = timeout
        self.env, self.cwd = env, cwd
        self.proc = None
        self._log = None

    @property
    def address(self):
        return (self.host, self.port)

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self.stop()
        return False

    def start(self):
        fd, self._log = tempfile.mkstemp(prefix="server-", suffix=".log", dir=workdir())
        with os.fdopen(fd, "wb") as log:
            self.proc = subprocess.Popen(
                self.argv, stdin=subprocess.DEVNULL,
                stdout=subprocess.PIPE if self.ready_line else log, stderr=log,
                env=self.env, cwd=self.cwd, start_new_session=True,
                preexec_fn=_die_with_parent)
        _servers.append(self)
        try:
            if self.ready_line:
                self.ready_line = self._read_line()
            if self.port is not None:
                self._wait_for_port()
        except BaseException:
            self.stop()
            raise
        return self

    def _fail(self, why):
        raise ServerError("%s: %s; output:\n%s" % (self.argv[0], why, self.output()))

    def _read_line(self):
        deadline = time.monotonic() + self.timeout
        line = b""
        os.set_blocking(self.proc.stdout.fileno(), False)
        while not line.endswith(b"\n"):
            if time.monotonic() > deadline:
                self._fail("no ready line in %ss" % self.timeout)
            try:
                chunk = os.read(self.proc.stdout.fileno(), 4096)
            except BlockingIOError:
                time.sleep(0.02)
                continue
            if not chunk:
                self._fail("exited before its ready line")
            line += chunk
        return line.decode(errors="replace").splitlines()[0]

    def _wait_for_port(self):
        deadline = time.monotonic() + self.timeout
        while True:
            if self.proc.poll() is not None:
                self._fail("exited with status %d before listening" % self.proc.returncode)
            try:
                socket.create_connection(self.address, timeout=1).close()
                return
            except OSError:
                if time.monotonic() > deadline:
                    self._fail("not listening on %s:%s after %ss"
                               % (self.host, self.port, self.timeout))
                time.sleep(0.02)

    def output(self):
        try:
            with open(self._log, "rb") as f:
                return f.read().decode(errors="replace")
        except (OSError, TypeError):
            return ""

    def stop(self):
        if self in _servers:
            _servers.remove(self)
        if self.proc is None or self.proc.returncode is not None:
            return
        for sig, wait in ((signal.SIGTERM, 5), (signal.SIGKILL, 5)):
            try:
                os.killpg(self.proc.pid, sig)
            except ProcessLookupError:
                pass
            try:
                self.proc.wait(timeout=wait)
                break
            except subprocess.TimeoutExpired:
                continue
        if self.proc.stdout:
            self.proc.stdout.close()
