"""The zsh completion script against the stand-in program, in an interactive
zsh (compinit loaded) under tmux: what TAB inserts and what it lists."""
import os
import shutil
import unittest

from harness import ROOT_CANDIDATES, Terminal, Workspace, answer

PROMPT = "> "


class ZshSession(unittest.TestCase):
    descriptions = True

    def setUp(self):
        self.ws = Workspace()
        self.addCleanup(self.ws.close)
        self.start("autoload -U compinit && compinit -u -D\nsource %s\n"
                   % self.ws.script("zsh", self.descriptions))

    def start(self, body):
        zdot = os.path.join(self.ws.root, "zdot")
        os.makedirs(zdot, exist_ok=True)
        with open(os.path.join(zdot, ".zshrc"), "w") as f:
            f.write("PS1='%s'\nunsetopt beep\n%s\n" % (PROMPT, body))
        self.term = Terminal("zsh -i", self.ws.env(ZDOTDIR=zdot), self.ws.work)
        self.addCleanup(self.term.close)
        self.term.wait(lambda s: s.rstrip().endswith(PROMPT.rstrip()), "prompt")

    def tab(self, typed, candidates, directive, presses=1):
        self.ws.set_answer(answer(candidates, directive))
        self.ws.clear_requests()
        self.term.type(typed)
        for n in range(presses):
            self.term.send("Tab")
            self.term.wait(lambda s, n=n: len(self.ws.requests()) > n, "completion")
        return self.term.screen()

    def reset(self):
        """A fresh, empty command line on a cleared screen."""
        self.term.fresh_prompt(PROMPT)

    def line(self, screen):
        return self.term.prompt_line(screen, PROMPT)

    def listing(self, screen):
        """The lines below the prompt line."""
        lines = screen.rstrip().splitlines()
        below = [i for i, l in enumerate(lines) if l.startswith(PROMPT)]
        return [l.rstrip() for l in lines[below[-1] + 1:]] if below else []


class ZshTest(ZshSession):
    def test_root_candidates_with_descriptions(self):
        screen = self.tab("quire ", ROOT_CANDIDATES, 4)
        self.assertEqual(self.ws.requests()[0]["args"], ["__complete", ""])
        self.assertEqual(self.listing(screen), [
            "completion  -- Generate the autocompletion script for the specified shell",
            "help        -- Help about any command",
            "list        -- List stories from Hacker News",
            "view        -- View details of a specific item (story or comment)",
        ])

    def test_single_candidate_is_inserted_with_a_space(self):
        screen = self.tab("quire li", ROOT_CANDIDATES, 4)
        self.assertEqual(self.ws.requests()[0]["args"], ["__complete", "li"])
        self.assertEqual(self.line(screen), "> quire list")
        self.assertEqual(self.term.cursor_x(), len("> quire list "))

    def test_no_space(self):
        screen = self.tab("quire o", ["only"], 6)
        self.assertEqual(self.line(screen), "> quire only")
        self.assertEqual(self.term.cursor_x(), len("> quire only"))

    def test_keep_order(self):
        for directive, expected in ((36, ["zeta -- last", "alpha -- first"]),
                                    (4, ["alpha -- first", "zeta -- last"])):
            with self.subTest(directive=directive):
                screen = self.tab("quire ", [("zeta", "last"), ("alpha", "first")], directive)
                self.assertEqual([" ".join(l.split()) for l in self.listing(screen)], expected)
                self.reset()

    def test_flag_value_keeps_the_flag_in_front(self):
        screen = self.tab("quire list --type=t", [("top", "a: b"), ("toy", "c")], 0, presses=2)
        self.assertEqual(self.ws.requests()[0]["args"], ["__complete", "list", "--type=t"])
        self.assertEqual(self.line(screen), "> quire list --type=to")
        self.assertIn("--type=top  -- a: b", screen)
        self.assertIn("--type=toy  -- c", screen)

    def test_colons_in_values(self):
        screen = self.tab("quire a", [("a:b", "one"), ("a:c", "two")], 4, presses=2)
        self.assertIn("a:b  -- one", screen)
        self.assertIn("a:c  -- two", screen)

    def test_nothing_matches(self):
        # Without NoFileCompletion the file names of the directory are listed.
        screen = self.tab("quire view ", [], 0)
        self.assertEqual(self.listing(screen), ["alpha.txt  beta.md    gamma.txt  sub/"])
        self.reset()
        screen = self.tab("quire view a", ["unrelated"], 0)
        self.assertEqual(self.line(screen), "> quire view alpha.txt")
        self.reset()
        # With it, nothing is offered and the line stays as it is.
        screen = self.tab("quire view ", [], 4)
        self.assertEqual(self.listing(screen), [])
        self.assertEqual(self.line(screen), "> quire view")

    def test_error_offers_nothing(self):
        screen = self.tab("quire ", ROOT_CANDIDATES, 1)
        self.assertEqual(self.listing(screen), [])

    def test_extension_and_directory_filters(self):
        cases = [
            (["txt"], 8, 1, "alpha.txt  gamma.txt  sub/"),
            (["txt", "*.md"], 8, 1, "alpha.txt  beta.md    gamma.txt  sub/"),
            (["sub"], 16, 1, "deeper/  inner/"),
        ]
        for candidates, directive, presses, expected in cases:
            with self.subTest(candidates=candidates, directive=directive):
                screen = self.tab("quire view ", candidates, directive, presses)
                self.assertEqual(self.listing(screen), [expected])
                self.reset()
        screen = self.tab("quire view ", [], 16)
        self.assertEqual(self.line(screen), "> quire view sub/")

    def test_help_messages_are_explanations(self):
        screen = self.tab("quire l", ["_activeHelp_ 100% sure", ("list", "x"), ("log", "y")], 4)
        listing = self.listing(screen)
        self.assertEqual(listing[:2], ["100% sure", "--"])
        self.assertIn("list  -- x", listing)
        self.reset()
        screen = self.tab("quire zz", ["_activeHelp_ only a hint"], 4)
        self.assertEqual(self.listing(screen), ["only a hint"])


class ZshNoDescriptionsTest(ZshSession):
    descriptions = False

    def test_requests_use_the_second_name(self):
        screen = self.tab("quire ", ["list", "view"], 4)
        self.assertEqual(self.ws.requests()[0]["args"], ["__completeNoDesc", ""])
        self.assertEqual(self.listing(screen), ["list  view"])


class ZshAutoloadTest(unittest.TestCase):
    """Installed as _quire in a function directory, the file itself is the
    completion function that compinit finds."""

    def test_completion_system_loads_the_file(self):
        ws = Workspace()
        self.addCleanup(ws.close)
        functions = os.path.join(ws.root, "functions")
        os.makedirs(functions)
        shutil.copy(ws.script("zsh"), os.path.join(functions, "_quire"))
        zdot = os.path.join(ws.root, "zdot")
        os.makedirs(zdot)
        with open(os.path.join(zdot, ".zshrc"), "w") as f:
            f.write("PS1='%s'\nfpath=(%s $fpath)\nautoload -U compinit && compinit -u -D\n"
                    % (PROMPT, functions))
        term = Terminal("zsh -i", ws.env(ZDOTDIR=zdot), ws.work)
        self.addCleanup(term.close)
        term.wait(lambda s: s.rstrip().endswith(PROMPT.rstrip()), "prompt")
        ws.set_answer(answer(ROOT_CANDIDATES, 4))
        term.type("quire li")
        term.send("Tab")
        term.wait(lambda s: len(ws.requests()) >= 1, "completion")
        self.assertEqual(term.prompt_line(term.screen(), PROMPT), "> quire list")
        self.assertEqual(len(ws.requests()), 1)


if __name__ == "__main__":
    unittest.main()
