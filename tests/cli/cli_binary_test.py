"""The real binary's help, errors and completion: standard output, standard
error and exit status, each checked on its own. None of these runs reaches
the network; a proxy on a closed loopback port makes sure of it."""

import os
import shutil
import stat
import subprocess
import tempfile
import unittest

BINARY = os.environ["QUIRE_BINARY"]

ROOT_HELP = """\
quire-cli is a high-performance command-line interface for browsing Hacker News.
It fetches stories and comments in parallel using the concurrency of C++,
making it ideal for developers and AI agents who need quick access to tech news and discussions.

Usage:
  quire [command]

Examples:
  quire list --number 20
  quire view 8863
  quire list --type new --json

Available Commands:
  completion  Generate the autocompletion script for the specified shell
  help        Help about any command
  list        List stories from Hacker News
  view        View details of a specific item (story or comment)

Flags:
  -h, --help   help for quire

Use "quire [command] --help" for more information about a command.
"""

VIEW_ERROR = """\
Error: accepts 1 arg(s), received 0
Usage:
  quire view [id] [flags]

Examples:
  quire view 8863
  quire view 8863 --json

Flags:
  -h, --help   help for view
      --json   Output in JSON format

"""


def run(*args, env=None, binary=BINARY, stdout=subprocess.PIPE):
    environment = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"),
                   "HTTPS_PROXY": "http://127.0.0.1:9", "HTTP_PROXY": "http://127.0.0.1:9"}
    environment.update(env or {})
    return subprocess.run([binary, *args], stdout=stdout, stderr=subprocess.PIPE,
                          env=environment, timeout=30, check=False)


class HelpAndErrors(unittest.TestCase):
    def check(self, args, out, err, status):
        r = run(*args)
        self.assertEqual(r.stdout.decode(), out, args)
        self.assertEqual(r.stderr.decode(), err, args)
        self.assertEqual(r.returncode, status, args)

    def test_root_help(self):
        for args in ([], ["-h"], ["--help"], ["help"]):
            self.check(args, ROOT_HELP, "", 0)

    def test_command_errors(self):
        self.check(["view"], "", VIEW_ERROR, 1)
        self.check(["lst"], "", 'Error: unknown command "lst" for "quire"\n\n'
                   "Did you mean this?\n\tlist\n\nRun 'quire --help' for usage.\n", 1)
        r = run("list", "--foo")
        self.assertEqual((r.stdout, r.returncode), (b"", 1))
        self.assertTrue(r.stderr.startswith(b"Error: unknown flag: --foo\nUsage:\n  quire list [flags]\n"))
        self.assertTrue(r.stderr.endswith(b'(default "top")\n\n'))

    def test_unknown_help_topic_ends_with_status_zero(self):
        r = run("help", "foo")
        self.assertEqual((r.stdout, r.returncode), (b"", 0))
        self.assertTrue(r.stderr.startswith(b"Unknown help topic [`foo`]\nUsage:\n  quire [command]\n"))
        self.assertNotIn(b"Flags:", r.stderr)

    def test_name_comes_from_the_tree_not_from_the_executable(self):
        with tempfile.TemporaryDirectory() as d:
            other = os.path.join(d, "hn")
            shutil.copy(BINARY, other)
            r = run("foo", binary=other)
        self.assertEqual(r.stderr, b"Error: unknown command \"foo\" for \"quire\"\n"
                                   b"Run 'quire --help' for usage.\n")


class Completion(unittest.TestCase):
    def test_request(self):
        r = run("__complete", "")
        self.assertEqual(r.stdout.decode(),
                         "completion\tGenerate the autocompletion script for the specified shell\n"
                         "help\tHelp about any command\n"
                         "list\tList stories from Hacker News\n"
                         "view\tView details of a specific item (story or comment)\n:4\n")
        self.assertEqual(r.stderr, b"Completion ended with directive: NoFileCompletion\n")
        self.assertEqual(r.returncode, 0)

        r = run("__complete", "", env={"QUIRE_COMPLETION_DESCRIPTIONS": "false"})
        self.assertEqual(r.stdout, b"completion\nhelp\nlist\nview\n:4\n")

    def test_debug_file_is_appended_and_created_0644(self):
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "debug.log")
            with open(path, "w") as f:
                f.write("before\n")
            os.chmod(path, 0o600)
            line = b"[Debug] [Error] unable to find a command for arguments: [bogus]\n"
            r = run("__complete", "bogus", "", env={"BASH_COMP_DEBUG_FILE": path})
            self.assertEqual((r.stdout, r.returncode), (b":0\n", 0))
            self.assertEqual(r.stderr, line + b"Completion ended with directive: Default\n")
            with open(path, "rb") as f:
                self.assertEqual(f.read(), b"before\n" + line)

            fresh = os.path.join(d, "fresh.log")
            old = os.umask(0o022)
            try:
                run("__complete", "bogus", "", env={"BASH_COMP_DEBUG_FILE": fresh})
            finally:
                os.umask(old)
            self.assertEqual(stat.S_IMODE(os.stat(fresh).st_mode), 0o644)

            # A file that cannot be opened is skipped.
            r = run("__complete", "bogus", "", env={"BASH_COMP_DEBUG_FILE": os.path.join(d, "no", "x")})
            self.assertEqual((r.stdout, r.returncode), (b":0\n", 0))
            self.assertTrue(r.stderr.startswith(line))

    @unittest.skipUnless(os.path.exists("/dev/full"), "needs /dev/full")
    def test_a_failed_debug_write_ends_the_request(self):
        r = run("__complete", "bogus", "", env={"BASH_COMP_DEBUG_FILE": "/dev/full"})
        self.assertEqual((r.stdout, r.returncode), (b"", 1))
        self.assertTrue(r.stderr.startswith(b"Error: write /dev/full: "), r.stderr)
        self.assertEqual(r.stderr.count(b"\n"), 1)

    def test_missing_argument(self):
        r = run("__complete")
        self.assertEqual(r.returncode, 1)
        self.assertIn(b"\nAliases:\n  __complete, __completeNoDesc\n", r.stderr)

    def test_scripts(self):
        for shell in ("bash", "zsh", "fish", "powershell"):
            r = run("completion", shell)
            self.assertEqual(r.returncode, 0, shell)
            self.assertIn(b"__complete", r.stdout, shell)
            self.assertNotIn(b"__completeNoDesc", r.stdout, shell)
            r = run("completion", shell, "--no-descriptions")
            self.assertIn(b"__completeNoDesc", r.stdout, shell)

    @unittest.skipUnless(os.path.exists("/dev/full"), "needs /dev/full")
    def test_a_script_that_cannot_be_written_is_an_error(self):
        with open("/dev/full", "wb") as full:
            r = run("completion", "bash", stdout=full)
        self.assertEqual(r.returncode, 1)
        self.assertTrue(r.stderr.startswith(b"Error: write /dev/stdout: "), r.stderr)
        self.assertIn(b"Usage:\n  quire completion bash\n", r.stderr)


if __name__ == "__main__":
    unittest.main()
