"""make install: the binary, its network module and the completion scripts
land under the prefix where each shell looks for them, and work from there.

Usage: install_test.py BUILD_DIR
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "fake_api"))

from harness import FakeAPI  # noqa: E402

BUILD = None


def run(args, env=None, timeout=60):
    return subprocess.run(args, capture_output=True, env=env, timeout=timeout)


class InstallTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.prefix = tempfile.mkdtemp(prefix="quire-install-")
        done = run(["cmake", "--install", BUILD, "--prefix", cls.prefix])
        assert done.returncode == 0, done.stderr.decode()
        cls.quire = os.path.join(cls.prefix, "bin", "quire")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.prefix, ignore_errors=True)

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
