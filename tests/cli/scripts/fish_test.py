"""The fish completion script against the stand-in program, through fish's
own `complete -C`, which prints the candidates of a command line."""
import os
import shlex
import subprocess
import unittest

from harness import FILES, ROOT_CANDIDATES, Workspace, answer

FILE_NAMES = sorted(FILES + ["sub/"])


def fish(ws, body, env=None):
    proc = subprocess.run(["fish", "--no-config", "-c", body], cwd=ws.work,
                          env=ws.env(**(env or {})), capture_output=True, timeout=60)
    if proc.returncode != 0:
        raise AssertionError("fish failed: %s" % proc.stderr.decode())
    return proc.stdout.decode()


class FishTest(unittest.TestCase):
    def setUp(self):
        self.ws = Workspace()
        self.addCleanup(self.ws.close)

    def complete(self, line, candidates=None, directive=None, raw=None, descriptions=True):
        """Candidate lines fish offers for line, and the requests made."""
        self.ws.set_answer(raw if raw is not None else answer(candidates, directive))
        self.ws.clear_requests()
        out = fish(self.ws, "source %s; complete -C %s"
                   % (shlex.quote(self.ws.script("fish", descriptions)), shlex.quote(line)))
        return out.splitlines(), self.ws.requests()

    def test_root_candidates_one_request_without_help_messages(self):
        offered, requests = self.complete("quire ", ROOT_CANDIDATES, 4)
        self.assertEqual(offered, ["%s\t%s" % c for c in ROOT_CANDIDATES])
        self.assertEqual(requests, [{"args": ["__complete", ""], "active_help": "0"}])

    def test_request_words(self):
        cases = [
            ("quire li", ["__complete", "li"]),
            ("quire list --json -", ["__complete", "list", "--json", "-"]),
            ("quire 'two words' x\\ y ", ["__complete", "two words", "x y", ""]),
            ("quire $(touch ran) ", ["__complete", "$(touch ran)", ""]),
        ]
        for line, expected in cases:
            with self.subTest(line=line):
                _, requests = self.complete(line, [], 4)
                self.assertEqual([r["args"] for r in requests], [expected])
        self.assertFalse(os.path.exists(os.path.join(self.ws.work, "ran")))

    def test_when_fish_completes_file_names(self):
        cases = [
            # line, candidates, directive, offered
            ("quire view ", [], 0, FILE_NAMES),
            ("quire view a", ["unrelated"], 0, ["alpha.txt"]),
            ("quire view ", [], 4, []),
            ("quire ", ROOT_CANDIDATES, 1, FILE_NAMES),
            ("quire view ", ["txt"], 8, FILE_NAMES),
            ("quire view ", ["sub"], 16, FILE_NAMES),
        ]
        for line, candidates, directive, offered in cases:
            with self.subTest(line=line, directive=directive):
                self.assertEqual(self.complete(line, candidates, directive)[0], offered)
        self.assertEqual(self.complete("quire view ", raw="")[0], FILE_NAMES)

    def test_no_space_adds_a_dotted_twin_for_a_single_value(self):
        cases = [
            ("quire o", [("only", "the one")], 6, ["only\tthe one", "only."]),
            ("quire o", ["only="], 6, ["only="]),
            ("quire o", ["only/"], 6, ["only/"]),
            ("quire o", ["one", "other"], 6, ["one", "other"]),
            # Filtered first: "zz" does not count as a second candidate.
            ("quire o", ["only", "zz"], 2, ["only", "only."]),
        ]
        for line, candidates, directive, offered in cases:
            with self.subTest(candidates=candidates):
                self.assertEqual(self.complete(line, candidates, directive)[0], offered)

    def test_keep_order(self):
        candidates = [("zeta", "last"), ("alpha", "first")]
        self.assertEqual(self.complete("quire ", candidates, 36)[0], ["zeta\tlast", "alpha\tfirst"])
        self.assertEqual(self.complete("quire ", candidates, 4)[0], ["alpha\tfirst", "zeta\tlast"])

    def test_flag_value_keeps_the_flag_in_front(self):
        offered, requests = self.complete("quire list --type=t", [("top", "a"), "toy"], 4)
        self.assertEqual(offered, ["--type=top\ta", "--type=toy"])
        self.assertEqual(requests[0]["args"], ["__complete", "list", "--type=t"])

    def test_empty_lines_after_the_directive_are_ignored(self):
        self.assertEqual(self.complete("quire ", raw="list\n:4\n\n\n")[0], ["list"])

    def test_no_descriptions_script_uses_the_second_name(self):
        offered, requests = self.complete("quire ", ["list", "view"], 4, descriptions=False)
        self.assertEqual(offered, ["list", "view"])
        self.assertEqual(requests[0]["args"], ["__completeNoDesc", ""])

    def test_each_attempt_asks_again(self):
        # Two attempts in one fish; the answer changes in between.
        self.ws.set_answer(answer(["first"], 4))
        second = self.ws.answer_file + ".2"
        self._write(second, answer(["second"], 4))
        out = fish(self.ws, "source %s; complete -C 'quire '; cp %s %s; complete -C 'quire '"
                   % (shlex.quote(self.ws.script("fish")), shlex.quote(second),
                      shlex.quote(self.ws.answer_file)))
        self.assertEqual(out.splitlines(), ["first", "second"])
        self.assertEqual(len(self.ws.requests()), 2)

    def _write(self, path, text):
        with open(path, "w") as f:
            f.write(text)

    def test_loading_replaces_earlier_completions(self):
        # Completions that fish would autoload later, and some defined before.
        completions = os.path.join(self.ws.root, "completions")
        os.makedirs(completions)
        self._write(os.path.join(completions, "quire.fish"), "complete -c quire -f -a from-autoload\n")
        self.ws.set_answer(answer(["list"], 4))
        out = fish(self.ws, "set fish_complete_path %s $fish_complete_path; "
                            "complete -c quire -f -a from-before; source %s; complete -C 'quire '"
                   % (shlex.quote(completions), shlex.quote(self.ws.script("fish"))))
        self.assertEqual(out.splitlines(), ["list"])

    def test_debug_file(self):
        debug = os.path.join(self.ws.root, "debug.log")
        self.ws.set_answer(answer(["list"], 4))
        fish(self.ws, "source %s; complete -C 'quire '" % shlex.quote(self.ws.script("fish")),
             env={"BASH_COMP_DEBUG_FILE": debug})
        with open(debug) as f:
            trace = f.read()
        self.assertIn("__complete ''", trace)
        self.assertIn("directive: 4", trace)


if __name__ == "__main__":
    unittest.main()
