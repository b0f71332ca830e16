"""The Debian package in a clean root of this machine's Debian release:
installed with apt-get from the file, as a user would, then used there
(help, manual page, list against the fake API service, completion in an
interactive bash) and removed again without a trace.

The root is made once by tools/debian-root and kept in
build/debian-root/SUITE; every run works on a fresh copy of it in BUILD_DIR,
and every command in it runs through tools/debian-root --run, so its mounts
and processes end with it, however the test ends. Needs root, debootstrap,
unshare and the mirror; exits 77 (skipped) with the reason when one is
missing.

Usage: deb_install_test.py BUILD_DIR   (BUILD_DIR holds quire_*.deb)
"""

import glob
import os
import re
import shlex
import shutil
import subprocess
import sys
import types
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))

from support.harness import FakeAPI


def host_suite():
    """The codename of this machine's Debian release, which the package is for."""
    with open("/etc/os-release", encoding="utf-8") as f:
        fields = dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)
    return fields.get("VERSION_CODENAME", "").strip('"') or None


SKIP = 77
REPO = os.path.normpath(os.path.join(HERE, "..", ".."))
TOOL = os.path.join(REPO, "tools", "debian-root")
SUITE = host_suite()
# What the root needs besides the package: the manual page's lookup and the
# shell's completion loader.
EXTRA = "man-db bash-completion"
# What the package manager and the shells keep for themselves, and the
# scratch places; everything else must be as it was once the package is
# purged.
BOOKKEEPING = ("proc", "sys", "dev", "tmp", "run", "root", "var/cache", "var/lib/apt", "var/lib/dpkg",
               "var/log")


def load_terminal():
    """The tmux driver of the completion tests (a module also named harness)."""
    path = os.path.join(HERE, "..", "cli", "scripts", "harness.py")
    module = types.ModuleType("script_harness")
    module.__file__ = path
    with open(path, encoding="utf-8") as f:
        exec(compile(f.read(), path, "exec"), module.__dict__)  # noqa: S102
    return module.Terminal


def skip(reason):
    print("SKIP: " + reason)
    sys.exit(SKIP)


def run(args, timeout, **kwargs):
    return subprocess.run(args, capture_output=True, timeout=timeout, **kwargs)


class Root:
    """A fresh copy of the cached Debian root of the suite (tools/debian-root)."""

    def __init__(self, build):
        self.base = os.path.join(REPO, "build", "debian-root", SUITE)
        self.path = os.path.join(build, "debian-root")
        self.archives = os.path.join(build, "debian-root-archives")  # downloaded .debs, kept

    def prepare(self):
        """Makes the cached root once; False when the mirror is unreachable."""
        made = subprocess.run([TOOL, SUITE, self.base], stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, timeout=1500)
        if made.returncode == 3:
            return False
        if made.returncode != 0:
            raise AssertionError("tools/debian-root failed:\n" + made.stdout.decode()[-3000:])
        shutil.rmtree(self.path, ignore_errors=True)
        done = run(["cp", "-a", self.base, self.path], timeout=300)
        assert done.returncode == 0, done.stderr.decode()
        os.makedirs(self.archives, exist_ok=True)
        return True

    def command(self, script, env=None):
        """argv that runs script under sh in the root, with a clean
        environment plus env (tools/debian-root --run)."""
        variables = ["%s=%s" % kv for kv in (env or {}).items()]
        return [TOOL, "--run", "--bind", self.archives + ":/var/cache/apt/archives",
                self.path] + variables + ["sh", "-c", script]

    def sh(self, script, env=None, timeout=120):
        """Runs script in the root; (status, stdout, stderr) as bytes."""
        done = run(self.command(script, env), timeout=timeout)
        return done.returncode, done.stdout, done.stderr

    def tree(self):
        """Every path in the root outside the bookkeeping places."""
        paths = set()
        for top, dirs, files in os.walk(self.path):
            rel = os.path.relpath(top, self.path)
            if rel != "." and rel.startswith(BOOKKEEPING):
                dirs[:] = []
                continue
            dirs[:] = [d for d in dirs if os.path.join(rel, d).lstrip("./") not in BOOKKEEPING]
            for name in dirs + files:
                paths.add(os.path.normpath(os.path.join(rel, name)))
        return paths


ROOT = None
DEB = None
BUILD = None


class InstalledPackageTest(unittest.TestCase):
    """The package as installed by apt-get in the root."""

    def test_help_is_the_programs(self):
        status, out, err = ROOT.sh("quire --help")
        self.assertEqual((status, err), (0, b""))
        self.assertEqual(out, run([os.path.join(BUILD, "quire"), "--help"], timeout=30).stdout)

    def test_manual_page_is_found(self):
        pages = run(["dpkg-deb", "-c", DEB], timeout=30).stdout.decode()
        if "./usr/share/man/man1/quire.1.gz" not in pages:
            self.skipTest("the package holds no manual page yet")
        status, out, err = ROOT.sh("man -w quire")
        self.assertEqual((status, out), (0, b"/usr/share/man/man1/quire.1.gz\n"), err)

    def test_it_brings_the_roots_and_its_licences(self):
        # The root had no trust store; the package's dependency brought one.
        self.assertNotIn("ca-certificates", PACKAGES_BEFORE)
        self.assertIn("ca-certificates", installed_packages())
        self.assertTrue(os.path.getsize(os.path.join(ROOT.path, "etc/ssl/certs/ca-certificates.crt")))
        # The copyright file's paragraphs: quire's files under MIT, every
        # Files paragraph with its copyright, and every licence it names
        # given in full in a paragraph of its own.
        with open(os.path.join(ROOT.path, "usr/share/doc/quire/copyright"), encoding="utf-8") as f:
            paragraphs = [dict(re.findall(r"^([A-Za-z-]+): ?(.*(?:\n .*)*)", p, re.MULTILINE))
                          for p in f.read().split("\n\n")]
        self.assertEqual(paragraphs[0].get("Upstream-Name"), "quire")
        files = [p for p in paragraphs if "Files" in p]
        texts = {p["License"].split("\n")[0]: p["License"] for p in paragraphs if list(p) == ["License"]}
        self.assertEqual((files[0]["Files"], files[0]["License"]), ("*", "MIT"))
        self.assertIn("the quire authors", files[0]["Copyright"])
        named = {name for p in files for name in p["License"].split(" and ")}
        for name in sorted(named):
            with self.subTest(name):
                self.assertGreater(len(texts.get(name, "").split("\n")), 5)
        for paragraph in files:
            self.assertTrue(paragraph.get("Copyright"), paragraph)
        # No made-up host in what the package says of itself.
        fields = run(["dpkg-deb", "-f", DEB], timeout=30).stdout.decode()
        changelog = run(["sh", "-c", "dpkg-deb --fsys-tarfile \"$0\" | tar xO "
                         "./usr/share/doc/quire/changelog.gz | gzip -dc", DEB], timeout=30)
        for text in (fields, changelog.stdout.decode(), "\n\n".join(map(str, paragraphs))):
            self.assertNotRegex(text, r"\.example\b")

    def test_list_fetches_through_the_installed_program(self):
        with FakeAPI({"items": {"count": 8, "seed": 3}}) as api:
            shutil.copy(api.ca_file, os.path.join(ROOT.path, "root", "ca.pem"))
            env = dict(HTTPS_PROXY=api.proxy_url, SSL_CERT_FILE="/root/ca.pem", TZ="UTC")
            status, out, err = ROOT.sh("quire list -n 5", env=env)
            # The same list from the binary the package was made of.
            want = api.run(os.path.join(BUILD, "quire"), ["list", "-n", "5"])
        self.assertEqual((status, err), (0, b""))
        self.assertEqual(want[0], 0)
        self.assertEqual(out, want[1])
        self.assertEqual(len(re.findall(rb"(?m)^[1-5]\. ", out)), 5, out)

    def test_completion_scripts_are_where_the_shells_look(self):
        # The root is this machine's release: zsh's default fpath is the same.
        fpath = run(["zsh", "-f", "-c", "print -l $fpath"], timeout=30).stdout.decode().split()
        scripts = {"usr/share/bash-completion/completions": "quire",
                   "usr/share/fish/vendor_completions.d": "quire.fish"}
        scripts.update({d.lstrip("/"): "_quire" for d in fpath if d.startswith("/usr/share/")})
        found = [d for d, name in scripts.items()
                 if os.path.isfile(os.path.join(ROOT.path, d, name))]
        self.assertIn("usr/share/bash-completion/completions", found)
        self.assertIn("usr/share/fish/vendor_completions.d", found)
        self.assertEqual(len(found), 3, "no _quire in zsh's fpath %s" % fpath)

    def test_interactive_bash_completes_the_commands(self):
        Terminal = load_terminal()
        # A login shell, which loads bash-completion as Debian sets it up;
        # nothing sources the program's script by hand.
        command = " ".join(shlex.quote(w) for w in ROOT.command(
            "exec bash -l -i", env=dict(TERM="xterm", PS1="$ ")))
        term = Terminal(command, dict(os.environ), "/")
        self.addCleanup(term.close)
        term.wait(lambda s: s.rstrip().endswith(("$", "#")), "prompt")
        term.type("quire ")
        term.send("Tab", "Tab")
        screen = term.wait(lambda s: "view" in s and "completion" in s, "the commands")
        for command in ("completion", "help", "list", "view"):
            self.assertRegex(screen, r"(?m)(^|\s)%s\s" % command)
        term.send("C-u")
        term.type("quire li")
        term.send("Tab")
        term.wait(lambda s: any(line.rstrip().endswith("quire list")
                                for line in s.splitlines()), "the completed command")


class RemovalTest(unittest.TestCase):
    """Removing, then purging, leaves the root as it was before the install."""

    def test_remove_and_purge_leave_nothing_behind(self):
        status, out, err = ROOT.sh("dpkg -L quire")
        self.assertEqual(status, 0, err)
        owned = [p.lstrip("/") for p in out.decode().splitlines() if p.strip()]
        self.assertIn("usr/bin/quire", owned)
        status, out, err = ROOT.sh("apt-get remove -y quire", timeout=300)
        self.assertEqual(status, 0, out + err)
        for path in owned:
            full = os.path.join(ROOT.path, path)
            self.assertFalse(os.path.isfile(full) or os.path.islink(full), path)
        # The package has no configuration files, so nothing is left to
        # purge of it; its dependencies go with autoremove.
        status, out, err = ROOT.sh("dpkg --purge quire && apt-get autoremove --purge -y",
                                   timeout=300)
        self.assertEqual(status, 0, out + err)
        status, out, _ = ROOT.sh("dpkg-query -W -f='${db:Status-Abbrev}' quire")
        self.assertTrue(status != 0 or out.strip() in (b"", b"un"), out)
        # What the dependencies pulled in and autoremove keeps because the
        # root's own packages recommend it (apt recommends ca-certificates)
        # is not the package's; purged, the root is as it was.
        extra = sorted(installed_packages() - PACKAGES_BEFORE)
        if extra:
            status, out, err = ROOT.sh("apt-get purge -y " + " ".join(extra), timeout=300)
            self.assertEqual(status, 0, out + err)
        after = ROOT.tree()
        self.assertEqual(sorted(after - BEFORE), [])
        self.assertEqual(sorted(BEFORE - after), [])


BEFORE = None
PACKAGES_BEFORE = None


def installed_packages():
    status, out, err = ROOT.sh("dpkg-query -W -f='${db:Status-Abbrev} ${Package}\\n'")
    assert status == 0, err
    return {line.split()[1] for line in out.decode().splitlines() if line.startswith("ii")}


def main():
    global ROOT, DEB, BUILD, BEFORE, PACKAGES_BEFORE
    BUILD = os.path.abspath(sys.argv[1])
    if os.geteuid() != 0:
        skip("needs root (debootstrap, chroot and mounts)")
    for tool in ("debootstrap", "unshare", "chroot", "tmux", "dpkg-deb", "zsh"):
        if shutil.which(tool) is None:
            skip("%s is not installed" % tool)
    debs = glob.glob(os.path.join(BUILD, "quire_*.deb"))
    if len(debs) != 1:
        print("expected one quire_*.deb in %s (make package), found %s" % (BUILD, debs))
        return 1
    DEB = debs[0]
    if SUITE is None:
        skip("no VERSION_CODENAME in /etc/os-release: not a Debian release")

    ROOT = Root(BUILD)
    if not ROOT.prepare():
        skip("the Debian mirror is unreachable (tools/debian-root)")
    status, out, err = ROOT.sh("apt-get update -qq && apt-get install -y -qq "
                               "--no-install-recommends " + EXTRA, timeout=900)
    assert status == 0, (out + err).decode()
    BEFORE = ROOT.tree()
    PACKAGES_BEFORE = installed_packages()
    shutil.copy(DEB, os.path.join(ROOT.path, "root"))
    status, out, err = ROOT.sh("cd /root && apt-get install -y ./" + os.path.basename(DEB),
                               timeout=900)
    if status != 0:
        print((out + err).decode())
        return 1
    os.remove(os.path.join(ROOT.path, "root", os.path.basename(DEB)))

    loader = unittest.TestLoader()
    suite = unittest.TestSuite([loader.loadTestsFromTestCase(InstalledPackageTest),
                                loader.loadTestsFromTestCase(RemovalTest)])
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
