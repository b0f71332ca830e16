#!/usr/bin/python3
"""The manual page the build wrote: clean for mandoc and groff, installed
where man finds it, and telling the same commands, options, descriptions and
examples as the program's own help.

Usage: man_page_test.py PATH-OF-QUIRE PATH-OF-quire.1 BUILD_DIR
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

QUIRE = PAGE = BUILD = None
SECTIONS = ["NAME", "SYNOPSIS", "DESCRIPTION", "COMMANDS", "OPTIONS", "ENVIRONMENT",
            "EXIT STATUS", "EXAMPLES", "SEE ALSO"]
VARIABLES = ["HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy", "NO_PROXY", "no_proxy",
             "SSL_CERT_FILE", "SSL_CERT_DIR", "TZ", "QUIRE_COMPLETION_DESCRIPTIONS",
             "QUIRE_ACTIVE_HELP", "BASH_COMP_DEBUG_FILE"]


def run(args, **kw):
    return subprocess.run(args, capture_output=True, text=True, timeout=60, **kw)


def squeeze(text):
    """Text with its white space made single blanks, for comparing a filled
    paragraph with the lines it came from."""
    return " ".join(text.split())


# ---- the help output ----

def help_of(words):
    """What `quire help WORDS` shows, in parts."""
    done = run([QUIRE, "help", *words])
    assert done.returncode == 0 and done.stderr == "", (words, done.stderr)
    text, _, usage = done.stdout.partition("\n\nUsage:\n")
    blocks = {}
    for block in ("Usage:\n" + usage).split("\n\n"):
        title, _, body = block.partition("\n")
        blocks[title] = [line.strip() for line in body.splitlines()]
    flags = []
    for line in blocks.get("Flags:", []):
        left, right = re.split(r"\s{2,}", line, maxsplit=1)
        flags.append((left, right))
    commands = [line.split()[0] for line in blocks.get("Available Commands:", [])]
    return {"description": text, "usage": blocks["Usage:"], "flags": flags,
            "commands": commands, "examples": blocks.get("Examples:", [])}


def help_tree():
    """Every command the help lists, by path, from the root down."""
    tree = {}
    pending = [[]]
    while pending:
        words = pending.pop(0)
        tree[" ".join(["quire", *words])] = shown = help_of(words)
        pending += [words + [name] for name in shown["commands"]]
    return tree


# ---- the page as man shows it ----

def rendered():
    """The page as text, one line per paragraph (no wrapping), by section."""
    done = run(["mandoc", "-T", "ascii", "-O", "width=1000", PAGE])
    assert done.returncode == 0, done.stderr
    text = re.sub(r".\x08", "", done.stdout)  # bold and underline by overstriking
    sections, name = {}, None
    for line in text.splitlines()[1:-1]:  # without the header and footer lines
        if line and not line[0].isspace():
            name = line.strip()
            sections[name] = []
        elif name is not None:
            sections[name].append(line)
    return sections


def subsections(lines):
    """{heading: lines} for the subsections of a section (indented by three)."""
    out, heading = {}, None
    for line in lines:
        if re.match(r"^ {3}\S", line):
            heading = line.strip()
            out[heading] = []
        elif heading is not None and line.strip():
            out[heading].append(line)
    return out


class ManPageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.help = help_tree()
        cls.page = rendered()

    def test_lint_clean(self):
        mandoc = run(["mandoc", "-T", "lint", "-W", "style", PAGE])
        self.assertEqual((mandoc.returncode, mandoc.stdout + mandoc.stderr), (0, ""))
        groff = run(["groff", "-man", "-ww", "-z", PAGE])
        self.assertEqual((groff.returncode, groff.stderr), (0, ""))
        # What man itself reports while formatting (lintian runs this).
        man = run(["man", "--warnings", "-E", "UTF-8", "-l", PAGE],
                  env=dict(os.environ, MANWIDTH="80", MANPAGER="cat", PAGER="cat"))
        self.assertEqual((man.returncode, man.stderr), (0, ""))

    def test_sections_and_environment(self):
        self.assertEqual(list(self.page), SECTIONS)
        self.assertEqual(squeeze("\n".join(self.page["NAME"])), "quire - Hacker News CLI")
        names = {m for line in self.page["ENVIRONMENT"]
                 for m in re.findall(r"[A-Za-z_]+", line) if line.startswith("       ")
                 and not line.startswith("        ")}
        self.assertEqual(set(VARIABLES) - names, set())

    def test_commands_and_descriptions_match_the_help(self):
        commands = subsections(self.page["COMMANDS"])
        expected = {}
        for path, shown in self.help.items():
            if path == "quire":
                continue
            runnable = [u for u in shown["usage"] if not u.endswith("[command]")]
            expected[runnable[0].replace(" [flags]", "") if runnable else path] = shown
        self.assertEqual(sorted(commands), sorted(expected))
        for heading, shown in expected.items():
            with self.subTest(heading):
                # The help's description, with its "####" heading marks
                # dropped, is the page's text for the command.
                text = re.sub(r"^#+ ", "", shown["description"], flags=re.MULTILINE)
                self.assertEqual(squeeze("\n".join(commands[heading])), squeeze(text))
        description = squeeze("\n".join(self.page["DESCRIPTION"]))
        self.assertTrue(description.startswith(squeeze(self.help["quire"]["description"])))

    def test_options_match_the_help(self):
        # Each command's options as one text: tag and description stand on
        # one line when the tag is short, so only their order and words count.
        shown = {}
        for heading, lines in subsections(self.page["OPTIONS"]).items():
            # "quire completion bash, fish": siblings sharing their options.
            first, *siblings = heading.split(", ")
            for path in [first] + [first.rsplit(" ", 1)[0] + " " + s for s in siblings]:
                shown[path] = squeeze("\n".join(lines))

        self.assertEqual(shown.pop("Every command").split(" ")[:2], ["-h,", "--help"])
        expected = {}
        for path, help_shown in self.help.items():
            self.assertIn("-h, --help", [left for left, _ in help_shown["flags"]], path)
            flags = [f for f in help_shown["flags"] if f[0] != "-h, --help"]
            if flags:
                expected[path] = squeeze(" ".join(left + " " + right for left, right in flags))
        self.assertEqual(shown, expected)

    def test_synopsis_names_every_command_with_its_options(self):
        lines = [squeeze(line) for line in self.page["SYNOPSIS"] if line.strip()]
        expected = ["quire [command] [-h|--help]"]
        for path, shown in self.help.items():
            use = [u for u in shown["usage"] if not u.endswith("[command]")]
            if path == "quire" or not use:
                continue
            line = use[0].replace(" [flags]", "")
            for left, _ in shown["flags"]:
                if left != "-h, --help":
                    line += " [" + left.replace(", ", "|") + "]"
            expected.append(line)
        self.assertEqual(sorted(lines), sorted(expected))

    def test_examples_of_the_help_are_on_the_page(self):
        examples = [line.strip() for line in self.page["EXAMPLES"]]
        wanted = [e for shown in self.help.values() for e in shown["examples"]]
        self.assertTrue(wanted)
        self.assertEqual([e for e in wanted if e not in examples], [])
        self.assertTrue(any("--json | jq" in line for line in examples))

    def test_command_lines_the_options_quote_do_what_it_says(self):
        # (command line, status, first line of standard error). The proxy
        # leads to a closed loopback port: a run that got past its command
        # line fails at the fetch instead of reaching the network.
        cases = [("quire list --json", 1,
                  'Error: Get "https://hacker-news.firebaseio.com/v0/topstories.json": '),
                 ("quire --json list", 1, "Error: unknown flag: --json"),
                 ("quire list -h --bogus", 1, "Error: unknown flag: --bogus")]
        options = squeeze("\n".join(self.page["OPTIONS"]))
        env = dict(os.environ, HTTPS_PROXY="http://127.0.0.1:9", NO_PROXY="")
        for line, status, error in cases:
            with self.subTest(line):
                self.assertIn(line, options)
                done = run([QUIRE, *line.split()[1:]], env=env)
                self.assertEqual(done.returncode, status)
                self.assertTrue(done.stderr.startswith(error), done.stderr)

    def test_installed_where_man_finds_it(self):
        prefix = tempfile.mkdtemp(prefix="quire-man-")
        try:
            done = run(["cmake", "--install", BUILD, "--prefix", prefix])
            self.assertEqual(done.returncode, 0, done.stderr)
            installed = os.path.join(prefix, "share", "man", "man1", "quire.1")
            with open(installed, "rb") as a, open(PAGE, "rb") as b:
                self.assertEqual(a.read(), b.read())
            found = run(["man", "-M", os.path.join(prefix, "share", "man"), "-w", "quire"])
            self.assertEqual((found.returncode, found.stdout.strip()), (0, installed))
        finally:
            shutil.rmtree(prefix, ignore_errors=True)


if __name__ == "__main__":
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    QUIRE, PAGE, BUILD = (os.path.abspath(a) for a in sys.argv[1:4])
    del sys.argv[1:4]
    unittest.main(verbosity=2)
