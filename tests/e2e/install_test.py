"""make install: the binary, the manual page and the completion scripts land
under the prefix where each shell looks for them, and work from there,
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

# Everything an install may hold, relative to its prefix: the program, the
# completion scripts and manual pages. A build-only file fails.
INSTALLED = ["bin/quire", "share/bash-completion/completions/quire",
             "share/zsh/site-functions/_quire", "share/zsh/vendor-completions/_quire",
             "share/fish/vendor_completions.d/quire.fish", "share/man/man*/quire*"]
REQUIRED = ["bin/quire", "share/bash-completion/completions/quire",
            "share/zsh/site-functions/_quire", "share/fish/vendor_completions.d/quire.fish"]


def run(args, env=None, timeout=60):
    return subprocess.run(args, capture_output=True, env=env, timeout=timeout)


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
            for path in manifest:
                self.assertTrue(os.path.isfile(destdir + path), destdir + path)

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

    def test_installed_program_fetches(self):
        staged = os.path.join(self.staged_prefix, "bin", "quire")
        with FakeAPI({"items": {"count": 5, "seed": 1}}) as api:
            for quire in (self.quire, staged):
                status, out, err = api.run(quire, ["list", "-n", "2", "--json"])
                self.assertEqual((status, err), (0, b""), quire)
                self.assertTrue(out.startswith(b"[\n  {\n"), (quire, out))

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
