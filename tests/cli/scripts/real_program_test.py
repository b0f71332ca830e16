"""The completion scripts as the real program (QUIRE_BINARY) prints them,
against its request command, which answers from the command tree: bash through its completion
function, fish through `complete -C`, zsh and an interactive bash under tmux."""
import os
import shlex
import subprocess
import unittest

from harness import FILES, ROOT_CANDIDATES, Terminal, Workspace, bash_complete, BASH_COMPLETION

FILE_NAMES = sorted(FILES + ["sub/"])
LIST_FLAGS = [
    ("--help", "help for list"),
    ("--json", "Output in JSON format"),
    ("--number", "Number of stories"),
    ("--type", "Type of stories (top, new, best)"),
]
SHELLS = [(s, "Generate the autocompletion script for " + s)
          for s in ("bash", "fish", "powershell", "zsh")]


def padded(pairs):
    width = max(len(v) for v, _ in pairs)
    return ["%s  (%s)" % (v.ljust(width), d) for v, d in pairs]


class RealProgram(unittest.TestCase):
    def setUp(self):
        binary = os.environ.get("QUIRE_BINARY")
        if not binary:
            raise RuntimeError("QUIRE_BINARY must name the quire program")
        self.ws = Workspace(program=binary, scripts_from_program=True)
        self.addCleanup(self.ws.close)


class RealBashTest(RealProgram):
    def test_command_lines(self):
        cases = [
            # line, replies, compopt calls (none: bash completes file names)
            ("quire ", padded(ROOT_CANDIDATES), ["+o default"]),
            ("quire li", ["list"], ["+o default"]),
            ("quire list --", padded(LIST_FLAGS), ["+o default"]),
            ("quire view ", [], []),
            ("quire completion ", padded(SHELLS), ["+o default"]),
            ("quire list -n ", [], []),
            ("quire list --type=", [], []),
        ]
        for line, replies, compopts in cases:
            with self.subTest(line=line):
                r = bash_complete(self.ws, line)
                self.assertEqual((r.replies, r.compopts), (replies, compopts))

    def test_without_descriptions(self):
        r = bash_complete(self.ws, "quire ", descriptions=False)
        self.assertEqual(r.replies, [v for v, _ in ROOT_CANDIDATES])

    def test_interactive_file_names(self):
        rc = os.path.join(self.ws.root, "bashrc")
        with open(rc, "w") as f:
            f.write("PS1='$ '\nsource %s\nsource %s\n" % (BASH_COMPLETION, self.ws.script("bash")))
        term = Terminal("bash --noprofile --rcfile %s -i" % rc, self.ws.env(), self.ws.work)
        self.addCleanup(term.close)
        term.wait(lambda s: s.rstrip().endswith("$"), "prompt")
        term.type("quire view al")
        term.send("Tab")
        term.wait(lambda s: "alpha.txt" in s, "file name")
        term.send("C-u")
        term.type("quire li")
        term.send("Tab")
        term.wait(lambda s: term.prompt_line(s, "$ ") == "$ quire list", "inserted command")


class RealFishTest(RealProgram):
    def complete(self, line, descriptions=True):
        proc = subprocess.run(
            ["fish", "--no-config", "-c", "source %s; complete -C %s"
             % (shlex.quote(self.ws.script("fish", descriptions)), shlex.quote(line))],
            cwd=self.ws.work, env=self.ws.env(), capture_output=True, timeout=60)
        self.assertEqual(proc.returncode, 0, proc.stderr.decode())
        return proc.stdout.decode().splitlines()

    def test_command_lines(self):
        tabbed = lambda pairs: ["%s\t%s" % p for p in pairs]
        cases = [
            ("quire ", tabbed(ROOT_CANDIDATES)),
            ("quire li", tabbed(ROOT_CANDIDATES[2:3])),
            ("quire list --", tabbed(LIST_FLAGS)),
            ("quire view ", FILE_NAMES),
            ("quire completion ", tabbed(SHELLS)),
            ("quire list -n ", FILE_NAMES),
        ]
        for line, offered in cases:
            with self.subTest(line=line):
                self.assertEqual(self.complete(line), offered)
        self.assertEqual(self.complete("quire ", descriptions=False), [v for v, _ in ROOT_CANDIDATES])


def listed(pairs):
    """A screen check: every value is listed with its description."""
    def check(screen):
        lines = {" ".join(l.split()) for l in screen.splitlines()}
        return all("%s -- %s" % (v, d) in lines for v, d in pairs)
    return check


class RealZshTest(RealProgram):
    PROMPT = "> "

    def start(self, descriptions=True):
        zdot = os.path.join(self.ws.root, "zdot")
        os.makedirs(zdot, exist_ok=True)
        with open(os.path.join(zdot, ".zshrc"), "w") as f:
            f.write("PS1='%s'\nunsetopt beep\nautoload -U compinit && compinit -u -D\nsource %s\n"
                    % (self.PROMPT, self.ws.script("zsh", descriptions)))
        self.term = Terminal("zsh -i", self.ws.env(ZDOTDIR=zdot), self.ws.work)
        self.addCleanup(self.term.close)
        self.term.wait(lambda s: s.strip() == self.PROMPT.strip(), "prompt")

    def tab(self, typed, expect, what):
        self.term.fresh_prompt(self.PROMPT)
        self.term.type(typed)
        self.term.send("Tab")
        return self.term.wait(expect, what)

    def test_command_lines(self):
        self.start()
        self.tab("quire ", listed(ROOT_CANDIDATES), "commands with descriptions")
        self.tab("quire li", lambda s: self.term.prompt_line(s, self.PROMPT) == "> quire list", "list")
        self.tab("quire list --", listed(LIST_FLAGS), "flags of list")
        self.tab("quire completion ", listed(SHELLS), "shell commands")
        files = lambda s: all(n in s for n in FILE_NAMES)
        self.tab("quire view ", files, "file names")
        self.tab("quire list -n ", files, "file names")

    def test_without_descriptions(self):
        self.start(descriptions=False)
        screen = self.tab("quire ", lambda s: all(v in s for v, _ in ROOT_CANDIDATES), "commands")
        self.assertNotIn(" -- ", screen)


if __name__ == "__main__":
    unittest.main()
