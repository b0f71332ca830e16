#!/usr/bin/python3
"""The README's Install steps for a release archive, run exactly as written:
its first shell block in a fresh, empty HOME, in a directory holding only
the x86_64 archive and SHA256SUMS, then its zsh block (the command in the
unpacked archive, the rest as the user's .zshrc). Afterwards ~/.local/bin/quire
runs, man finds its page there, and bash, fish and zsh each complete quire
from the files the steps installed. Nothing needs root or the network.

Exits 77 with the reason when DIST_DIR holds no x86_64 archive (make
release writes it); a shell or man that is not installed skips its case.

Usage: tests/release/install_steps_test.py DIST_DIR [README]
"""

import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
README = os.path.normpath(os.path.join(HERE, "..", "..", "README.md"))
ARCHIVE = SUMS = None


def install_blocks(readme):
    """The shell blocks of the README's Install section, in order."""
    with open(readme, encoding="utf-8") as f:
        text = f.read()
    section = re.search(r"^## Install\n(.*?)^## ", text, re.MULTILINE | re.DOTALL)
    assert section, "no Install section in " + readme
    return re.findall(r"^```sh\n(.*?)^```", section.group(1), re.MULTILINE | re.DOTALL)


def run(argv, **kw):
    return subprocess.run(argv, capture_output=True, text=True, timeout=120, **kw)


class InstallStepsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="quire-install-")
        cls.home = os.path.join(cls.tmp, "home")
        downloads = os.path.join(cls.tmp, "downloads")
        os.makedirs(cls.home)
        os.makedirs(downloads)
        for path in (ARCHIVE, SUMS):
            shutil.copy(path, downloads)
        # A user's environment: their HOME, the system's tools, and the
        # directory the steps install into on PATH, as the block assumes.
        cls.env = {"HOME": cls.home, "PATH": cls.home + "/.local/bin:/usr/bin:/bin",
                   "LANG": "C.UTF-8", "TERM": "dumb"}
        blocks = install_blocks(README)
        cls.archive_block, zsh_block = blocks[0], next(b for b in blocks if "compinit" in b)
        cls.steps = run(["bash", "-e", "-c", cls.archive_block], cwd=downloads, env=cls.env)
        unpacked = glob.glob(os.path.join(downloads, "quire-*-x86_64-linux"))
        # The zsh block: commands up to its comment line, then .zshrc lines.
        commands, _, zshrc = zsh_block.partition("# then in ~/.zshrc")
        zshrc = zshrc.partition("\n")[2]
        cls.zsh_steps = run(["bash", "-e", "-c", commands], cwd=unpacked[0] if unpacked else downloads,
                            env=cls.env)
        with open(os.path.join(cls.home, ".zshrc"), "w", encoding="utf-8") as f:
            f.write(zshrc)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def need(self, tool):
        if shutil.which(tool) is None:
            self.skipTest(tool + " is not installed")

    def test_the_steps_run_and_leave_a_working_program(self):
        self.assertEqual(self.steps.returncode, 0, self.steps.stdout + self.steps.stderr)
        self.assertIn(": OK", self.steps.stdout)  # sha256sum checked the archive
        done = run([os.path.join(self.home, ".local/bin/quire"), "--help"], env=self.env)
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        self.assertIn("Usage:", done.stdout)

    def test_man_finds_the_page(self):
        self.need("man")
        done = run(["man", "-w", "quire"], env=self.env)
        self.assertEqual((done.returncode, done.stdout.strip()),
                         (0, os.path.join(self.home, ".local/share/man/man1/quire.1")), done.stderr)

    def test_bash_loads_the_completion_from_home(self):
        loader = "/usr/share/bash-completion/bash_completion"
        if not os.path.exists(loader):
            self.skipTest("bash-completion is not installed")
        done = run(["bash", "-c", "source %s; __load_completion quire && complete -p quire" % loader],
                   env=self.env)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn("quire", done.stdout)

    def test_fish_completes_the_commands(self):
        self.need("fish")
        done = run(["fish", "-c", "complete -C 'quire li'"], env=self.env, cwd=self.home)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertRegex(done.stdout, r"(?m)^list\b")

    def test_zsh_has_the_completion_after_compinit(self):
        self.need("zsh")
        self.assertEqual(self.zsh_steps.returncode, 0, self.zsh_steps.stderr)
        done = run(["zsh", "-i", "-c", "print -r -- ${_comps[quire]}"], env=self.env)
        self.assertEqual(done.stdout.strip(), "_quire", done.stderr)


def main():
    global ARCHIVE, SUMS, README
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    dist = os.path.abspath(sys.argv[1])
    if len(sys.argv) > 2:
        README = os.path.abspath(sys.argv[2])
    archives = glob.glob(os.path.join(dist, "quire-*-x86_64-linux.tar.gz"))
    SUMS = os.path.join(dist, "SHA256SUMS")
    if len(archives) != 1 or not os.path.exists(SUMS):
        print("skipped: no x86_64 release archive with SHA256SUMS in %s (make release)" % dist)
        return 77
    ARCHIVE = archives[0]
    del sys.argv[1:]
    result = unittest.main(exit=False, verbosity=2).result
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
