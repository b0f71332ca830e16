#!/usr/bin/python3
"""The release archives of tools/build-release where users run them: the
static binaries in empty roots (a directory holding only the binary,
/etc/hosts, /etc/resolv.conf and the system's roots at one distribution's
place: no /lib, no /usr), the aarch64 one under qemu-aarch64-static, and the
x86_64 archive unpacked in a clean Debian 13 root. Every run is against
nginx serving the API host in this test's network namespace, and must print
byte for byte what the dynamic build prints against the same server. The
archives' notices are checked against the link of each binary
(build/static-ARCH of tools/build-release).

Needs root (namespaces, chroot); exits 77 with the reason otherwise. Cases
whose tool is missing (qemu-user-static, strace, debootstrap or the mirror)
skip with the reason.

Usage: PYTHONPATH=tests /usr/bin/python3 tests/release/archive_test.py DIST_DIR DYNAMIC_QUIRE
"""

import glob
import json
import os
import re
import resource
import shutil
import socket
import subprocess
import sys
import tarfile
import tempfile
import time
import unittest

from support import netns, origins

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.normpath(os.path.join(HERE, "..", ".."))
# 500 stories, for list -n 500.
DATA = {"count": 500, "seed": 7}
QEMU = "/usr/bin/qemu-aarch64-static"
TRIXIE_ROOT = os.path.join(REPO, "build", "roots", "trixie-release")
TRIXIE_MARK = "QUIRE_RELEASE_TRIXIE_ROOT"

# The places of the system's roots, one layout per run: (distribution, path,
# "file" for a PEM bundle or "dir" for a hashed directory).
LAYOUTS = [
    ("Debian, Ubuntu", "/etc/ssl/certs/ca-certificates.crt", "file"),
    ("a hashed directory only", "/etc/ssl/certs", "dir"),
    ("Fedora, RHEL", "/etc/pki/tls/certs/ca-bundle.crt", "file"),
    ("Fedora, RHEL: the extracted bundle", "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem",
     "file"),
    ("openSUSE", "/etc/ssl/ca-bundle.pem", "file"),
    ("Alpine", "/etc/ssl/cert.pem", "file"),
]
ELSEWHERE = "/opt/roots/bundle.pem"  # no distribution keeps roots there


def extract(tar, where):
    # Python 3.12 and later warn unless told how far to trust the archive.
    if hasattr(tarfile, "data_filter"):
        tar.extractall(where, filter="data")
    else:
        tar.extractall(where)


def run(argv, env, timeout=120, pass_fds=()):
    try:
        proc = subprocess.run(argv, capture_output=True, env=env, timeout=timeout,
                              pass_fds=pass_fds)
    except subprocess.TimeoutExpired as e:
        raise AssertionError("%s ran longer than %d s; stderr: %r" % (argv, timeout, e.stderr))
    return proc.returncode, proc.stdout, proc.stderr


class Archives:
    """The two archives of DIST_DIR, unpacked into a scratch directory."""

    def __init__(self, dist):
        self.dist = dist
        found = sorted(glob.glob(os.path.join(dist, "quire-*-x86_64-linux.tar.gz")))
        if not found:
            raise unittest.SkipTest("no release archive in %s (make release)" % dist)
        self.version = re.match(r"quire-(.+)-x86_64-linux\.tar\.gz$",
                                os.path.basename(found[-1])).group(1)
        self.dir = tempfile.mkdtemp(prefix="archives-", dir=netns.workdir())
        for arch in ("x86_64", "aarch64"):
            with tarfile.open(self.archive(arch)) as tar:
                extract(tar, self.dir)

    def name(self, arch):
        return "quire-%s-%s-linux" % (self.version, arch)

    def archive(self, arch):
        return os.path.join(self.dist, self.name(arch) + ".tar.gz")

    def binary(self, arch):
        return os.path.join(self.dir, self.name(arch), "quire")


class EmptyRoot:
    """A directory holding the binary (and qemu for another architecture),
    /etc/hosts leading the API host to 127.0.0.1, /etc/resolv.conf, and the
    roots at one place."""

    def __init__(self, binary, roots_at, kind, qemu=False):
        self.path = tempfile.mkdtemp(prefix="root-", dir=netns.workdir())
        os.chmod(self.path, 0o755)
        os.makedirs(os.path.join(self.path, "etc"))
        shutil.copy(binary, os.path.join(self.path, "quire"))
        self.prefix = ["/quire"]
        if qemu:
            shutil.copy(QEMU, os.path.join(self.path, "qemu-aarch64-static"))
            self.prefix = ["/qemu-aarch64-static", "/quire"]
        with open(os.path.join(self.path, "etc", "hosts"), "w", encoding="ascii") as f:
            f.write("127.0.0.1\tlocalhost\n127.0.0.1\t%s\n" % netns.API_HOST)
        with open(os.path.join(self.path, "etc", "resolv.conf"), "w", encoding="ascii") as f:
            f.write("nameserver 127.0.0.1\n")
        target = self.path + roots_at
        if kind == "file":
            os.makedirs(os.path.dirname(target), exist_ok=True)
            shutil.copy(BUNDLE, target)
        else:
            os.makedirs(target)
            shutil.copy(TLS.ca, os.path.join(target, "quire-test-ca.pem"))
            os.symlink("quire-test-ca.pem", os.path.join(target, CA_HASH + ".0"))

    def argv(self, args):
        return ["chroot", self.path, *self.prefix, *args]

    def contents(self):
        return sorted(os.path.relpath(os.path.join(d, f), self.path)
                      for d, _, files in os.walk(self.path) for f in files)


def setUpModule():
    global ARCHIVES, TLS, SITE, NGINX, BUNDLE, CA_HASH, STORY, COMMANDS, ENV, EXPECTED
    ARCHIVES = Archives(DIST)
    TLS = origins.Certificates()
    SITE = origins.write_site(tempfile.mkdtemp(prefix="site-", dir=netns.workdir()), DATA)
    NGINX = origins.Nginx(SITE, TLS).start()
    # A bundle as the systems have it: every root of this machine's, the
    # test CA among them.
    BUNDLE = os.path.join(netns.workdir(), "bundle.pem")
    with open(BUNDLE, "w", encoding="ascii") as out:
        with open("/etc/ssl/certs/ca-certificates.crt", encoding="ascii") as system:
            out.write(system.read())  # trust_ca appended the test CA to it
    CA_HASH = subprocess.run(["openssl", "x509", "-hash", "-noout", "-in", TLS.ca],
                             capture_output=True, text=True, check=True).stdout.strip()
    # A story with replies, for view.
    for sid in range(1, DATA["count"] + 1):
        with open(os.path.join(SITE, "v0", "item", "%d.json" % sid), encoding="utf-8") as f:
            if len(json.load(f).get("kids", [])) >= 3:
                STORY = str(sid)
                break
    COMMANDS = [["list", "-n", "30"], ["list", "-n", "500", "--json"], ["view", STORY],
                ["view", STORY, "--json"]]
    ENV = origins.clean_env({})
    EXPECTED = {tuple(args): run([DYNAMIC, *args], ENV) for args in COMMANDS}
    # The reference itself must show stories, or matching it proves nothing.
    status, out, _ = EXPECTED[("list", "-n", "500", "--json")]
    assert status == 0 and len(json.loads(out)) == 500, (status, out[:200])
    status, out, _ = EXPECTED[("view", STORY)]
    assert status == 0 and b"\n>> " in out, (status, out)


def tearDownModule():
    NGINX.stop()


def untrusted(args):
    """What the dynamic build prints when it trusts no root at all."""
    return run([DYNAMIC, *args], dict(ENV, SSL_CERT_FILE="/nonexistent",
                                      SSL_CERT_DIR="/nonexistent"))


class ArchiveTest(unittest.TestCase):
    def test_archives_hold_what_users_install_and_match_their_sums(self):
        for arch in ("x86_64", "aarch64"):
            with tarfile.open(ARCHIVES.archive(arch)) as tar:
                members = {m.name: m for m in tar.getmembers()}
            name = ARCHIVES.name(arch)
            files = {"quire", "quire.1", "README.md", "LICENSE", "THIRD-PARTY-NOTICES",
                     "complete/quire.bash", "complete/_quire", "complete/quire.fish",
                     "complete/_quire.ps1"}
            self.assertEqual({n for n, m in members.items() if m.isfile()},
                             {"%s/%s" % (name, f) for f in files}, arch)
            self.assertEqual(members[name + "/quire"].mode, 0o755)
            what = subprocess.run(["file", "-b", ARCHIVES.binary(arch)], capture_output=True,
                                  text=True, check=True).stdout
            self.assertIn("statically linked", what)
            self.assertIn({"x86_64": "x86-64", "aarch64": "ARM aarch64"}[arch], what)
            self.assertNotIn("interpreter", what)
            self.assertLess(os.path.getsize(ARCHIVES.binary(arch)), 10 * 1000 * 1000)
            with open(ARCHIVES.binary(arch), "rb") as f:
                binary = f.read()
            for mark in (b"GLIBC_", b"GNU C Library", b"glibc"):
                self.assertNotIn(mark, binary, arch)
        check = subprocess.run(["sha256sum", "-c", "SHA256SUMS"], cwd=DIST, capture_output=True,
                               text=True)
        self.assertEqual(check.returncode, 0, check.stdout + check.stderr)
        self.assertEqual(len(check.stdout.splitlines()), 2, check.stdout)


class EmptyRootTest(unittest.TestCase):
    def test_each_distributions_roots_serve_the_static_binary(self):
        for distribution, path, kind in LAYOUTS:
            root = EmptyRoot(ARCHIVES.binary("x86_64"), path, kind)
            self.assertNotIn("lib", {p.split("/")[0] for p in root.contents()})
            for args in COMMANDS:
                with self.subTest(roots=distribution, args=args):
                    self.assertEqual(run(root.argv(args), ENV), EXPECTED[tuple(args)],
                                     "nginx:\n" + NGINX.output()[-2000:])

    def test_roots_in_no_known_place_are_not_trusted_unless_named(self):
        args = ["list", "-n", "30"]
        refused = untrusted(args)
        self.assertEqual(refused[0], 1)
        self.assertIn(b"certificate", refused[2])
        elsewhere = EmptyRoot(ARCHIVES.binary("x86_64"), ELSEWHERE, "file")
        self.assertEqual(run(elsewhere.argv(args), ENV), refused)
        self.assertEqual(run(elsewhere.argv(args), dict(ENV, SSL_CERT_FILE=ELSEWHERE)),
                         EXPECTED[tuple(args)])
        hashed = EmptyRoot(ARCHIVES.binary("x86_64"), "/opt/hashed", "dir")
        self.assertEqual(run(hashed.argv(args), ENV), refused)
        self.assertEqual(run(hashed.argv(args), dict(ENV, SSL_CERT_DIR="/opt/hashed")),
                         EXPECTED[tuple(args)])
        # The variables name the roots even where a system keeps some.
        debian = EmptyRoot(ARCHIVES.binary("x86_64"), LAYOUTS[0][1], "file")
        self.assertEqual(run(debian.argv(args), dict(ENV, SSL_CERT_FILE="/nonexistent",
                                                     SSL_CERT_DIR="/nonexistent")), refused)

    def test_nothing_is_loaded_at_run_time(self):
        # A static glibc loads NSS modules (name lookups, users) and gconv
        # modules with dlopen; none may be tried, nor the build machine's
        # OpenSSL directory read.
        if shutil.which("strace") is None:
            self.skipTest("needs strace")
        root = EmptyRoot(ARCHIVES.binary("x86_64"), LAYOUTS[0][1], "file")
        log = os.path.join(netns.workdir(), "strace.log")
        args = ["list", "-n", "30"]
        got = run(["strace", "-f", "-qq", "-o", log, "-e", "trace=%file", *root.argv(args)], ENV)
        self.assertEqual(got, EXPECTED[tuple(args)])
        with open(log, encoding="utf-8", errors="replace") as f:
            lines = f.read().splitlines()
        start = next(i for i, line in enumerate(lines) if 'execve("/quire"' in line)
        paths = {m.group(1) for line in lines[start:] for m in [re.search(r'"([^"]*)"', line)]
                 if m}
        self.assertIn("/etc/hosts", paths)  # musl's resolver read it: the trace shows file calls
        loaded = sorted(p for p in paths if re.search(r"\.so\b|^/lib|^/usr/lib|nsswitch|gconv", p)
                        and p != "/etc/nsswitch.conf")
        self.assertEqual(loaded, [], "\n".join(lines[start:]))


def notices(text):
    """THIRD-PARTY-NOTICES as {component: {"names": set, "made_by": list,
    "files": {path: text}}}."""
    sections = {}
    for chunk in re.split(r"^={72}\nComponent: ", text, flags=re.M)[1:]:
        head, _, body = chunk.partition("\n\n")
        lines = head.split("\n")
        fields = dict(line.split(": ", 1) for line in lines[1:])
        names = fields.get("Linked as", fields.get("Tables", ""))
        files = {}
        for part in re.split(r"^--- File: ", body, flags=re.M)[1:]:
            path, _, content = part.partition("\n")
            files[path] = content
        sections[lines[0]] = {"names": set(names.split()),
                              "made_by": fields.get("Made by", "").split(), "files": files}
    return sections


def linked_on_command_line(build):
    """The libraries on the link command of BUILD/quire in build.ninja."""
    with open(os.path.join(build, "build.ninja"), encoding="utf-8") as f:
        rules = f.read().split("\n\n")
    rule = next(r for r in rules if r.startswith("build quire: CXX_EXECUTABLE_LINKER"))
    line = next(l for l in rule.splitlines() if l.strip().startswith("LINK_LIBRARIES = "))
    return [os.path.normpath(os.path.join(build, word))
            for word in line.split("=", 1)[1].split() if word.endswith((".a", ".o"))]


class NoticesTest(unittest.TestCase):
    IMPLICIT = {"libc.a", "libc++.a", "libc++abi.a", "libunwind.a", "libcompiler_rt.a"}

    def test_every_library_linked_in_has_its_notice_as_its_source_has_it(self):
        tables = sorted(os.path.relpath(p, REPO)
                        for p in glob.glob(os.path.join(REPO, "src", "**", "gen_*.py"),
                                           recursive=True))
        self.assertGreaterEqual(len(tables), 2, tables)
        with open(os.path.join(REPO, "LICENSE"), encoding="utf-8") as f:
            licence = f.read()
        for arch in ("x86_64", "aarch64"):
            build = os.path.join(REPO, "build", "static-" + arch)
            own = os.path.join(build, "src") + os.sep
            with open(os.path.join(build, "linked-libraries"), encoding="utf-8") as f:
                linked = f.read().split()
            # The toolchain's own libraries are on the linker's command.
            self.assertLessEqual(self.IMPLICIT, {os.path.basename(p) for p in linked}, arch)
            libraries = {os.path.basename(p) for p in linked + linked_on_command_line(build)
                         if not p.startswith(own)}
            directory = os.path.join(ARCHIVES.dir, ARCHIVES.name(arch))
            with open(os.path.join(directory, "LICENSE"), encoding="utf-8") as f:
                self.assertEqual(f.read(), licence)
            with open(os.path.join(directory, "THIRD-PARTY-NOTICES"), encoding="utf-8") as f:
                sections = notices(f.read())
            covered = set().union(*(s["names"] for s in sections.values()))
            self.assertEqual(sorted(libraries - covered), [], arch)
            made_by = {m for s in sections.values() for m in s["made_by"]}
            self.assertEqual(sorted(set(tables) - made_by), [], arch)
            for component, section in sections.items():
                with self.subTest(arch=arch, component=component):
                    self.assertTrue(section["files"])
                    for path, text in section["files"].items():
                        with open(os.path.join(REPO, path), encoding="utf-8",
                                  errors="replace") as f:
                            self.assertEqual(text.rstrip("\n"), f.read().rstrip("\n"), path)

    def test_a_library_of_no_known_component_stops_the_notices(self):
        # The real build's list less quire's own libraries (which live in
        # that build), and one more.
        real = os.path.join(REPO, "build", "static-x86_64")
        with open(os.path.join(real, "linked-libraries"), encoding="utf-8") as f:
            linked = [p for p in f.read().split() if not p.startswith(real + os.sep)]
        build = tempfile.mkdtemp(prefix="notices-", dir=netns.workdir())
        with open(os.path.join(build, "linked-libraries"), "w", encoding="utf-8") as f:
            f.write("\n".join(linked + ["/usr/lib/x86_64-linux-gnu/libcares.a"]) + "\n")
        zig = os.path.join(REPO, "build", "zig", "node_modules", "@ryoppippi", "zig-linux-x64",
                           "zig")
        proc = subprocess.run([os.path.join(REPO, "tools", "release-notices"), zig, build],
                              capture_output=True, text=True)
        self.assertNotEqual(proc.returncode, 0)
        self.assertEqual(proc.stdout, "")
        self.assertIn("libcares.a is linked into", proc.stderr)


def is_open(fd):
    try:
        os.fstat(fd)
        return True
    except OSError:
        return False


class DescriptorsTest(unittest.TestCase):
    def test_a_run_with_more_than_1024_descriptors_open(self):
        # select() refuses descriptors from 1024 on: every socket of these
        # runs is above them, for the runs are given every descriptor below
        # (the test's own among them).
        soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        want = 4096 if hard == resource.RLIM_INFINITY else min(4096, hard)
        if want < 1200:
            self.skipTest("RLIMIT_NOFILE's hard limit is %d" % hard)
        resource.setrlimit(resource.RLIMIT_NOFILE, (want, hard))
        fds = []
        try:
            while len(fds) < 1100:
                fds.append(os.open("/dev/null", os.O_RDONLY))
            held = [fd for fd in range(3, max(fds) + 1) if is_open(fd)]
            self.assertEqual(held, list(range(3, max(fds) + 1)))
            self.assertGreater(max(fds), 1024)
            roots = [("x86_64", EmptyRoot(ARCHIVES.binary("x86_64"), LAYOUTS[0][1], "file"))]
            if os.access(QEMU, os.X_OK):
                roots.append(("aarch64", EmptyRoot(ARCHIVES.binary("aarch64"), LAYOUTS[0][1],
                                                   "file", qemu=True)))
            for arch, root in roots:
                for args in (["list", "-n", "30"], ["list", "-n", "500", "--json"]):
                    with self.subTest(arch=arch, args=args):
                        self.assertEqual(run(root.argv(args), ENV, timeout=300, pass_fds=held),
                                         EXPECTED[tuple(args)])
        finally:
            for fd in fds:
                os.close(fd)
            resource.setrlimit(resource.RLIMIT_NOFILE, (soft, hard))


class ResolverTest(unittest.TestCase):
    def test_a_nameserver_that_never_answers(self):
        # A nameserver on 127.0.0.53 that takes every query and answers none;
        # the API host is in neither hosts file.
        udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        tcp = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        try:
            udp.bind(("127.0.0.53", 53))
            tcp.bind(("127.0.0.53", 53))
            tcp.listen()
            root = EmptyRoot(ARCHIVES.binary("x86_64"), LAYOUTS[0][1], "file")
            resolv = os.path.join(root.path, "etc", "resolv.conf")
            hosts = os.path.join(root.path, "etc", "hosts")
            with open(resolv, "w", encoding="ascii") as f:
                f.write("nameserver 127.0.0.53\n")
            with open(hosts, "w", encoding="ascii") as f:
                f.write("127.0.0.1\tlocalhost\n")
            args = ["list", "-n", "5"]
            script = ('mount --bind "$0" /etc/hosts && mount --bind "$1" /etc/resolv.conf && '
                      'shift && exec "$@"')
            dynamic_argv = ["unshare", "--mount", "--propagation", "private", "--", "/bin/sh",
                            "-c", script, hosts, resolv, DYNAMIC, *args]
            took = {}
            got = {}
            for name, argv in (("dynamic", dynamic_argv), ("static", root.argv(args))):
                start = time.monotonic()
                got[name] = run(argv, ENV)
                took[name] = time.monotonic() - start
            self.assertEqual(got["static"], got["dynamic"])
            self.assertEqual(got["static"][0], 1)
            self.assertIn(b"Could not resolve host: " + netns.API_HOST.encode(), got["static"][2])
            # The time-out is the resolver's: the static binary's is not the longer.
            self.assertLessEqual(took["static"], took["dynamic"] + 0.5, took)
        finally:
            udp.close()
            tcp.close()


class QemuTest(unittest.TestCase):
    def test_the_aarch64_binary_prints_what_the_others_print(self):
        if not os.access(QEMU, os.X_OK):
            self.skipTest("needs %s (qemu-user-static)" % QEMU)
        arm = EmptyRoot(ARCHIVES.binary("aarch64"), LAYOUTS[0][1], "file", qemu=True)
        for args in COMMANDS:
            with self.subTest(args=args):
                self.assertEqual(run(arm.argv(args), ENV, timeout=300), EXPECTED[tuple(args)])
        x86 = EmptyRoot(ARCHIVES.binary("x86_64"), LAYOUTS[0][1], "file")
        for args in (["--help"], ["completion", "bash"], ["__complete", "list", "--"],
                     ["__complete", ""]):
            with self.subTest(args=args):
                expected = run(x86.argv(args), ENV)
                self.assertEqual(expected[0], 0)
                self.assertEqual(run(arm.argv(args), ENV), expected)


def make_trixie_root():
    """Makes (once) the cached Debian 13 root, before the network namespace
    cuts this process off the mirror; the outcome goes to the namespace's run
    in the environment: "ok", "skip: ..." or "fail: ...". """
    if os.geteuid() != 0:
        return "skip: needs root"
    made = subprocess.run([os.path.join(REPO, "tools", "debian-root"), "trixie", TRIXIE_ROOT],
                          capture_output=True, text=True, timeout=1800)
    if made.returncode == 0:
        return "ok"
    if made.returncode == 3:
        return "skip: the Debian mirror is unreachable: " + made.stderr.strip()
    return "fail: tools/debian-root exited %d: %s" % (made.returncode, made.stderr.strip())


class TrixieTest(unittest.TestCase):
    def test_the_archive_in_a_clean_debian_13_root(self):
        made = os.environ.get(TRIXIE_MARK, "fail: the root was not made before the namespace")
        if made.startswith("skip: "):
            self.skipTest(made[len("skip: "):])
        self.assertEqual(made, "ok")
        # A writable layer over the cached root, gone with this namespace.
        layer = tempfile.mkdtemp(prefix="trixie-", dir=netns.workdir())
        upper, work, merged = (os.path.join(layer, d) for d in ("upper", "work", "merged"))
        for d in (upper, work, merged):
            os.makedirs(d)
        subprocess.run(["mount", "-t", "overlay", "overlay", "-o",
                        "lowerdir=%s,upperdir=%s,workdir=%s" % (TRIXIE_ROOT, upper, work), merged],
                       check=True, capture_output=True)
        try:
            with open(os.path.join(merged, "etc", "hosts"), "a", encoding="ascii") as f:
                f.write("127.0.0.1\t%s\n" % netns.API_HOST)
            os.makedirs(os.path.join(merged, "etc", "ssl", "certs"), exist_ok=True)
            shutil.copy(BUNDLE, os.path.join(merged, "etc", "ssl", "certs", "ca-certificates.crt"))
            with tarfile.open(ARCHIVES.archive("x86_64")) as tar:
                extract(tar, os.path.join(merged, "opt"))
            home = "/opt/" + ARCHIVES.name("x86_64")

            def inside(script):
                return run([os.path.join(REPO, "tools", "debian-root"), "--run", merged, "TZ=UTC",
                            "bash", "-c", "cd %s && %s" % (home, script)], None)

            self.assertEqual(inside("./quire list -n 5"), run([DYNAMIC, "list", "-n", "5"], ENV))
            # The bash script, sourced without bash-completion, registers its
            # function, and the function completes from the binary.
            status, out, err = inside(
                'PATH=$PWD:$PATH; source complete/quire.bash && complete -p quire && '
                'COMP_WORDS=(quire li); COMP_CWORD=1; COMP_LINE="quire li"; COMP_POINT=8; '
                '__quire_complete; printf "<%s>\\n" "${COMPREPLY[@]}"')
            self.assertEqual(status, 0, err)
            lines = out.decode().splitlines()
            self.assertRegex(lines[0], r"^complete .*-F __quire_complete quire$")
            self.assertIn("<list>", lines[1:], out)
        finally:
            subprocess.run(["umount", "-l", merged], capture_output=True)


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit("usage: %s DIST_DIR DYNAMIC_QUIRE" % sys.argv[0])
    if not netns.in_namespace():
        os.environ[TRIXIE_MARK] = make_trixie_root()
    netns.enter()
    netns.map_hosts()
    DIST = os.path.abspath(sys.argv.pop(1))
    DYNAMIC = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
