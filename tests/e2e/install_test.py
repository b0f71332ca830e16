"""make install: the binary, its network module and the completion scripts
land under the prefix where each shell looks for them, and work from there,
for any prefix and staged under DESTDIR; the manifest uninstalls them.

Usage: install_test.py BUILD_DIR
"""

import fnmatch
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..")

from support.harness import FakeAPI

BUILD = None

# Everything an install may hold, relative to its prefix: the program, its
# module, the completion scripts and manual pages. A build-only file fails.
INSTALLED = ["bin/quire", "lib/quire/quire-net.so", "lib/*/quire/quire-net.so",
             "share/bash-completion/completions/quire", "share/zsh/site-functions/_quire",
             "share/zsh/vendor-completions/_quire",
             "share/fish/vendor_completions.d/quire.fish", "share/man/man*/quire*"]
REQUIRED = ["bin/quire", "share/bash-completion/completions/quire",
            "share/zsh/site-functions/_quire", "share/fish/vendor_completions.d/quire.fish"]


def run(args, env=None, timeout=60, cwd=None, executable=None):
    return subprocess.run(args, capture_output=True, env=env, timeout=timeout, cwd=cwd,
                          executable=executable)


def install(prefix, destdir=None):
    """cmake --install to prefix (under destdir when given); the manifest's
    paths, which leave destdir out."""
    env = dict(os.environ)
    env.pop("DESTDIR", None)
    if destdir:
        env["DESTDIR"] = destdir
    done = run(["cmake", "--install", BUILD, "--prefix", prefix], env=env)
    assert done.returncode == 0, done.stderr.decode()
    with open(os.path.join(BUILD, "install_manifest.txt"), encoding="utf-8") as f:
        return f.read().splitlines()


def shared_object_without_entry_point():
    """A shared library that loads but is no network module: zlib, which
    the module itself links."""
    done = run(["ldd", os.path.join(BUILD, "quire-net.so")])
    for line in done.stdout.decode().splitlines():
        name, _, rest = line.strip().partition(" => ")
        if name.startswith("libz.so"):
            return rest.split(" (")[0]
    raise AssertionError("the module links no libz:\n" + done.stdout.decode())


class InstallTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix="quire-install-")
        # Two layouts: a plain prefix, and a packager's staged install of
        # another prefix under DESTDIR, used from the stage.
        cls.prefix = os.path.join(cls.scratch, "a")
        cls.manifest = install(cls.prefix)
        cls.stage = os.path.join(cls.scratch, "stage")
        cls.staged_manifest = install("/opt/quire-b", destdir=cls.stage)
        cls.staged_prefix = os.path.join(cls.stage, "opt", "quire-b")
        cls.quire = os.path.join(cls.prefix, "bin", "quire")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch, ignore_errors=True)

    def test_installs_exactly_the_program_files(self):
        for prefix, destdir, manifest in ((self.prefix, "", self.manifest),
                                          ("/opt/quire-b", self.stage, self.staged_manifest)):
            relative = [os.path.relpath(p, prefix) for p in manifest]
            for path in relative:
                self.assertTrue(any(fnmatch.fnmatch(path, pattern) for pattern in INSTALLED),
                                "%s installs %s" % (prefix, path))
            for path in REQUIRED:
                self.assertIn(path, relative)
            self.assertEqual(len([p for p in relative if p.endswith("quire-net.so")]), 1)
            for path in manifest:
                self.assertTrue(os.path.isfile(destdir + path), destdir + path)

    def test_module_is_found_however_the_program_is_started(self):
        links = os.path.join(self.scratch, "links")
        lonely = os.path.join(self.scratch, "lonely")
        os.makedirs(links, exist_ok=True)
        os.makedirs(lonely, exist_ok=True)
        shutil.copy(self.quire, lonely)
        cases = []
        for name, prefix in (("prefix", self.prefix), ("staged", self.staged_prefix)):
            bindir = os.path.join(prefix, "bin")
            link = os.path.join(links, "quire-" + name)
            os.symlink(os.path.join(bindir, "quire"), link)
            cases += [
                (name + " by absolute path", [os.path.join(bindir, "quire")], None, None),
                (name + " by name on PATH", ["quire"], bindir, None),
                (name + " by a link elsewhere", ["quire-" + name], links, None),
                (name + " by relative path", [os.path.join("bin", "quire")], None, prefix),
                # argv[0] is whatever the caller chose (exec -a, a launcher).
                (name + " under another name", ["hn"], None, None, os.path.join(bindir, "quire")),
            ]
        with FakeAPI({"items": {"count": 5, "seed": 1}}) as api:
            for label, argv, path_dir, cwd, *executable in cases:
                env = api.env()
                if path_dir:
                    env["PATH"] = path_dir + os.pathsep + env["PATH"]
                done = run(argv + ["list", "-n", "2", "--json"], env=env, cwd=cwd,
                           executable=executable[0] if executable else None)
                self.assertEqual((done.returncode, done.stderr), (0, b""), label)
                self.assertTrue(done.stdout.startswith(b"[\n  {\n"), label)
            # Without the module beside it or in its lib directory, the
            # program says so, as the request error of the fetch: it found
            # none of the installed ones. A shared object there that is not
            # the module (no entry point) is passed over, and named.
            not_module = shared_object_without_entry_point()
            for label, beside, why in (("nothing beside it", None, b"quire-net.so"),
                                       ("another library", not_module, b"quire_net_client")):
                module = os.path.join(lonely, "quire-net.so")
                if beside:
                    shutil.copy(beside, module)
                done = run([os.path.join(lonely, "quire"), "list", "-n", "1"], env=api.env())
                if beside:
                    os.remove(module)
                self.assertEqual(done.returncode, 1, label)
                self.assertEqual(done.stdout, b"", label)
                line = done.stderr.decode()
                prefix = ('Error: Get "https://hacker-news.firebaseio.com/v0/topstories.json": '
                          "cannot load the network module: ")
                self.assertTrue(line.startswith(prefix), (label, line))
                self.assertIn(why.decode(), line[len(prefix):], label)
                self.assertTrue(line.endswith("\n") and line.count("\n") == 1, (label, line))

    def test_uninstall_removes_what_was_installed(self):
        # A staged install beside a file of someone else's, uninstalled the
        # way make uninstall does it.
        stage = os.path.join(self.scratch, "c")
        manifest_file = os.path.join(self.scratch, "c-manifest.txt")
        install("/usr/local", destdir=stage)
        shutil.copy(os.path.join(BUILD, "install_manifest.txt"), manifest_file)
        other = os.path.join(stage, "usr", "local", "bin", "other")
        with open(other, "w", encoding="utf-8") as f:
            f.write("not ours\n")
        done = run([os.path.join(ROOT, "tools", "uninstall"), manifest_file],
                   env=dict(os.environ, DESTDIR=stage))
        self.assertEqual(done.returncode, 0, done.stderr.decode())
        left = [os.path.join(d, f) for d, _, files in os.walk(stage) for f in files]
        self.assertEqual(left, [other])
        self.assertFalse(any(os.path.basename(d) == "quire" for d, _, _ in os.walk(stage)))
        self.assertFalse(os.path.exists(manifest_file))

    def shell_env(self):
        # The installed program first on PATH; the shells find the scripts
        # through the data directories of the prefix.
        env = dict(os.environ, HOME=self.prefix,
                   PATH=os.path.join(self.prefix, "bin") + os.pathsep + os.environ["PATH"],
                   XDG_DATA_DIRS=os.path.join(self.prefix, "share"))
        env.pop("BASH_COMP_DEBUG_FILE", None)
        return env

    def test_installed_program_fetches_through_its_module(self):
        with FakeAPI({"items": {"count": 5, "seed": 1}}) as api:
            status, out, err = api.run(self.quire, ["list", "-n", "2", "--json"])
        self.assertEqual((status, err), (0, b""))
        self.assertTrue(out.startswith(b"[\n  {\n"), out)

    def test_bash_completion_loads_the_installed_script(self):
        script = ("source /usr/share/bash-completion/bash_completion; "
                  "__load_completion quire && complete -p quire")
        done = run(["bash", "-c", script], env=self.shell_env())
        self.assertEqual(done.returncode, 0, done.stderr.decode())
        self.assertIn(b"-F __quire_complete quire", done.stdout)

    def test_fish_finds_the_vendor_completions(self):
        done = run(["fish", "-c", "complete -C 'quire li'"], env=self.shell_env())
        self.assertEqual(done.returncode, 0, done.stderr.decode())
        self.assertIn(b"list\tList stories from Hacker News", done.stdout)

    def test_zsh_function_is_in_site_functions(self):
        path = os.path.join(self.prefix, "share", "zsh", "site-functions", "_quire")
        with open(path, "rb") as f:
            self.assertEqual(f.readline(), b"#compdef quire\n")
        done = run(["zsh", "-f", "-c",
                    "fpath=(%s $fpath); autoload -U compinit; compinit -u; "
                    "print -r -- ${_comps[quire]}" % os.path.dirname(path)],
                   env=self.shell_env())
        self.assertEqual(done.stdout.strip(), b"_quire", done.stderr.decode())


if __name__ == "__main__":
    BUILD = sys.argv.pop(1)
    unittest.main()
