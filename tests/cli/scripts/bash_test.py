"""The bash completion script against the stand-in program: the completion
function driven directly (COMP_* set, COMPREPLY and compopt calls read back),
with and without bash-completion loaded, and a few checks in an interactive
bash under tmux."""
import os
import shlex
import unittest

from harness import (BASH_COMPLETION, ROOT_CANDIDATES, Terminal, Workspace, answer,
                     bash_complete)

BOTH_SPLITTERS = (True, False)  # with bash-completion's word splitting, then without


class BashFunctionTest(unittest.TestCase):
    def setUp(self):
        self.ws = Workspace()
        self.addCleanup(self.ws.close)

    def complete(self, line, candidates, directive, **kw):
        self.ws.set_answer(answer(candidates, directive))
        return bash_complete(self.ws, line, **kw)

    def test_root_candidates_are_padded_to_the_longest_value(self):
        for bc in BOTH_SPLITTERS:
            with self.subTest(bash_completion=bc):
                r = self.complete("quire ", ROOT_CANDIDATES, 4, bash_completion=bc)
                self.assertEqual(r.requests, [["__complete", ""]])
                self.assertEqual(r.replies, [
                    "completion  (Generate the autocompletion script for the specified shell)",
                    "help        (Help about any command)",
                    "list        (List stories from Hacker News)",
                    "view        (View details of a specific item (story or comment))",
                ])
                self.assertEqual(r.compopts, ["+o default"])
                self.assertEqual(r.stdout, "")

    def test_single_match_is_inserted_quoted_without_description(self):
        cases = [
            ("quire li", ROOT_CANDIDATES, ["list"]),
            ("quire a", [("a b", "spaced"), ("x", "other")], ["a\\ b"]),
        ]
        for line, candidates, expected in cases:
            for bc in BOTH_SPLITTERS:
                with self.subTest(line=line, bash_completion=bc):
                    r = self.complete(line, candidates, 4, bash_completion=bc)
                    self.assertEqual(r.replies, expected)
                    self.assertEqual(r.requests[0][-1], line.split(" ")[-1])

    def test_directive_bits(self):
        two = [("alpha", "a"), ("beta", "b")]
        cases = [
            # directive, expected compopt calls, candidates offered
            (0, [], 2),
            (2, ["-o nospace"], 2),
            (4, ["+o default"], 2),
            (6, ["-o nospace", "+o default"], 2),
            (32, ["-o nosort"], 2),
            (1, ["+o default"], 0),  # error: nothing, not even file names
            (5, ["+o default"], 0),
        ]
        for directive, compopts, offered in cases:
            with self.subTest(directive=directive):
                r = self.complete("quire ", two, directive)
                self.assertEqual(r.compopts, compopts)
                self.assertEqual(len(r.replies), offered)

    def test_no_match_leaves_file_names_to_bash_unless_told_otherwise(self):
        r = self.complete("quire zz", ROOT_CANDIDATES, 0)
        self.assertEqual((r.replies, r.compopts), ([], []))  # -o default completes files
        r = self.complete("quire zz", [], 0)
        self.assertEqual((r.replies, r.compopts), ([], []))
        r = self.complete("quire zz", [], 4)
        self.assertEqual((r.replies, r.compopts), ([], ["+o default"]))

    def test_descriptions_are_cut_to_the_terminal_width(self):
        long_text = "x" * 100
        cases = [
            # columns, candidates, expected replies
            (80, [("--number", long_text), ("--type", "short")],
             ["--number  (" + "x" * 67 + "…)", "--type    (short)"]),
            # 20 - 10 - 4 < 9: no padding, every description gets its own room.
            (20, [("abcdefghij", long_text), ("ab", long_text)],
             ["abcdefghij  (xxxxx…)", "ab  (" + "x" * 13 + "…)"]),
            # No room at all beside the long value: its description is left out.
            (12, [("abcdefghij", "desc"), ("ab", "desc")],
             ["abcdefghij", "ab  (desc)"]),
            # A candidate without description is offered as it is.
            (80, [("one", "first"), "three"], ["one    (first)", "three"]),
        ]
        for columns, candidates, expected in cases:
            with self.subTest(columns=columns, candidates=candidates):
                r = self.complete("quire ", candidates, 4, columns=columns)
                self.assertEqual(r.replies, expected)
        r = self.complete("quire ", cases[0][1], 4, columns=80)
        self.assertEqual(len(r.replies[0]), 80)

    def test_menu_modes_drop_descriptions_and_quote(self):
        for comp_type in (37, 42):
            with self.subTest(comp_type=comp_type):
                r = self.complete("quire a", [("a b", "x"), ("ab", "y"), ("c", "z")], 4,
                                  comp_type=comp_type)
                self.assertEqual(r.replies, ["a\\ b", "ab"])

    def test_help_messages(self):
        helped = ["_activeHelp_ first hint", ("list", "x"), ("listen", "y"),
                  "_activeHelp_ second hint"]
        # First TAB: the messages are only taken out of the candidates.
        r = self.complete("quire l", helped, 4, comp_type=9)
        self.assertEqual(r.replies, ["list    (x)", "listen  (y)"])
        self.assertEqual(r.stdout, "")
        # Second TAB: printed under the prompt, then the delimiter before the list.
        r = self.complete("quire l", helped, 4, comp_type=63)
        self.assertEqual(r.stdout, "\nfirst hint\nsecond hint\n--")
        self.assertEqual(len(r.replies), 2)
        # Menu completion shows them at once; no candidate: the line comes back.
        r = self.complete("quire zz", ["_activeHelp_ only hint", "list"], 4, comp_type=37)
        self.assertEqual(r.stdout, "\nonly hint\n$ quire zz")
        self.assertEqual(r.replies, [])

    def test_flag_value_after_equals(self):
        values = [("top", "top stories"), ("toy", "other")]
        for bc in BOTH_SPLITTERS:
            with self.subTest(bash_completion=bc, equals_breaks=True):
                r = self.complete("quire list --type=t", values, 0, bash_completion=bc)
                self.assertEqual(r.requests, [["__complete", "list", "--type=t"]])
                self.assertEqual(r.replies, ["top  (top stories)", "toy  (other)"])
            with self.subTest(bash_completion=bc, equals_breaks=False):
                r = self.complete("quire list --type=t", values, 0, bash_completion=bc,
                                  wordbreaks=" \t\n\"'><;|&(:")
                self.assertEqual(r.requests, [["__complete", "list", "--type=t"]])
                self.assertEqual(r.replies, ["--type=top  (top stories)", "--type=toy  (other)"])
            with self.subTest(bash_completion=bc, single=True):
                r = self.complete("quire list --type=to", [("top", "x")], 0, bash_completion=bc)
                self.assertEqual(r.replies, ["top"])

    def test_colon_word_break_is_trimmed(self):
        for bc in BOTH_SPLITTERS:
            with self.subTest(bash_completion=bc):
                r = self.complete("quire a:b", [("a:bc", "one"), ("a:bd", "two")], 4,
                                  bash_completion=bc)
                self.assertEqual(r.requests, [["__complete", "a:b"]])
                self.assertEqual(r.replies, ["bc  (one)", "bd  (two)"])

    def test_extension_and_directory_filters(self):
        cases = [
            (["txt"], 8, {"alpha.txt", "gamma.txt", "sub"}),
            (["txt", "md"], 8, {"alpha.txt", "beta.md", "gamma.txt", "sub"}),
            ([], 16, {"sub"}),
            (["sub"], 16, {"inner", "deeper"}),
        ]
        for candidates, directive, expected in cases:
            for bc in BOTH_SPLITTERS:
                with self.subTest(candidates=candidates, directive=directive, bash_completion=bc):
                    r = self.complete("quire view ", candidates, directive, bash_completion=bc)
                    self.assertEqual(set(r.replies), expected)
                    self.assertIn("-o filenames", r.compopts)

    def test_request_words(self):
        self.ws.set_answer(":0\n")
        for bc in BOTH_SPLITTERS:
            with self.subTest(case="cursor moved back", bash_completion=bc):
                r = bash_complete(self.ws, "quire list --json", point=8, bash_completion=bc)
                self.assertEqual(r.requests, [["__complete", "li"]])
            with self.subTest(case="quoted words", bash_completion=bc):
                line = "quire \"my word\" x\\ y 'z' "
                r = bash_complete(self.ws, line, words=["quire", "\"my word\"", "x\\ y", "'z'", ""],
                                  cword=4, bash_completion=bc)
                self.assertEqual(r.requests, [["__complete", "my word", "x y", "z", ""]])
            with self.subTest(case="nothing typed is run", bash_completion=bc):
                marker = os.path.join(self.ws.root, "ran")
                word = "$(touch %s)" % shlex.quote(marker)
                r = bash_complete(self.ws, "quire %s `touch %s`" % (word, marker),
                                  words=["quire", word, "`touch %s`" % marker], cword=2,
                                  bash_completion=bc)
                self.assertEqual(r.requests, [["__complete", word, "`touch %s`" % marker]])
                self.assertFalse(os.path.exists(marker))

    def test_no_descriptions_script_uses_the_second_request_name(self):
        self.ws.set_answer(answer(["list", "view"], 4))
        r = bash_complete(self.ws, "quire ", descriptions=False)
        self.assertEqual(r.requests, [["__completeNoDesc", ""]])
        self.assertEqual(r.replies, ["list", "view"])

    def test_debug_file_traces_the_request_and_directive(self):
        debug = os.path.join(self.ws.root, "debug.log")
        self.ws.set_answer(answer(ROOT_CANDIDATES, 4))
        bash_complete(self.ws, "quire ", env={"BASH_COMP_DEBUG_FILE": debug})
        with open(debug, encoding="utf-8") as f:
            trace = f.read()
        self.assertIn("quire __complete ''", trace)
        self.assertIn("directive: 4", trace)


class BashInteractiveTest(unittest.TestCase):
    """Real readline: registration, trailing space and the default fallback."""

    def setUp(self):
        self.ws = Workspace()
        self.addCleanup(self.ws.close)
        rc = os.path.join(self.ws.root, "bashrc")
        with open(rc, "w") as f:
            f.write("PS1='$ '\nsource %s\nsource %s\n" % (BASH_COMPLETION, self.ws.script("bash")))
        self.term = Terminal("bash --noprofile --rcfile %s -i" % rc, self.ws.env(), self.ws.work)
        self.addCleanup(self.term.close)
        self.term.wait(lambda s: s.rstrip().endswith("$"), "prompt")

    def tab(self, typed, candidates, directive, presses=1):
        self.ws.set_answer(answer(candidates, directive))
        self.ws.clear_requests()
        self.term.type(typed)
        for n in range(presses):
            self.term.send("Tab")
            self.term.wait(lambda s, n=n: len(self.ws.requests()) > n, "completion")
        return self.term.screen()

    def test_single_candidate_is_inserted_with_a_space(self):
        screen = self.tab("quire li", ROOT_CANDIDATES, 4)
        self.assertEqual(self.term.prompt_line(screen, "$ "), "$ quire list")
        self.assertEqual(self.term.cursor_x(), len("$ quire list "))

    def test_no_space_directive(self):
        screen = self.tab("quire --f", ["--flag="], 6)
        self.assertEqual(self.term.prompt_line(screen, "$ "), "$ quire --flag=")
        self.assertEqual(self.term.cursor_x(), len("$ quire --flag="))

    def test_file_names_only_without_no_file_completion(self):
        screen = self.tab("quire view al", [], 0)
        self.assertEqual(self.term.prompt_line(screen, "$ "), "$ quire view alpha.txt")
        self.term.send("C-u")
        screen = self.tab("quire view al", [], 4)
        self.assertEqual(self.term.prompt_line(screen, "$ "), "$ quire view al")

    def test_second_tab_lists_values_with_descriptions(self):
        screen = self.tab("quire ", ROOT_CANDIDATES, 4, presses=2)
        self.assertIn("list        (List stories from Hacker News)", screen)
        self.assertIn("help        (Help about any command)", screen)


if __name__ == "__main__":
    unittest.main()
