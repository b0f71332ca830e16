"""The PowerShell completion script, checked as text: PowerShell cannot be
installed on this machine, so these checks read the generated script for the
registration, the request, the help-message variable and the handling of
every directive bit, and run its escaping pattern with Python's regex engine
(the pattern uses only syntax that both engines read the same way)."""
import re
import subprocess
import unittest

from harness import script_gen


def script(descriptions=True, name="quire"):
    args = [script_gen(), "powershell", name] + ([] if descriptions else ["--no-descriptions"])
    return subprocess.run(args, check=True, capture_output=True, timeout=30).stdout.decode()


class PowerShellScriptTest(unittest.TestCase):
    def setUp(self):
        self.text = script()

    def test_registers_a_native_completer_script_block(self):
        self.assertRegex(self.text, r"(?m)^\[scriptblock\]\$\{__quireCompleterBlock\} = \{$")
        self.assertRegex(self.text, r"(?m)^Register-ArgumentCompleter -Native -CommandName 'quire' "
                                    r"-ScriptBlock \$\{__quireCompleterBlock\}$")
        # The block takes the three arguments PowerShell hands a native completer.
        self.assertIn("param($WordToComplete, $CommandAst, $CursorPosition)", self.text)

    def test_request_line_and_help_message_variable(self):
        for descriptions, word in ((True, "__complete"), (False, "__completeNoDesc")):
            with self.subTest(descriptions=descriptions):
                text = script(descriptions)
                request = re.search(r'(?m)^\s*\$request = "& \$program (\S+) ', text)
                self.assertIsNotNone(request)
                self.assertEqual(request.group(1), word)
                # The variable is set to 0 before the request runs.
                set_at = text.index("$env:QUIRE_ACTIVE_HELP = 0")
                self.assertLess(set_at, text.index("Invoke-Expression -Command $request"))
        # Both forms of the empty argument, native and legacy passing.
        self.assertIn("$emptyArgument = '\"\"'", self.text)
        self.assertIn("$emptyArgument = '`\"`\"'", self.text)

    def test_every_directive_bit_is_tested(self):
        for bit in (1, 2, 4, 8, 16, 32):
            with self.subTest(bit=bit):
                self.assertRegex(self.text, r"\$directive -band %d\)" % bit)
        # Error and both filters end the attempt without results.
        for bit in (1, 8, 16):
            block = re.search(r"\$directive -band %d\)[^\n]*\{\n(.*?)\n    \}" % bit, self.text, re.S)
            self.assertIsNotNone(block, bit)
            self.assertRegex(block.group(1), r"(?m)^\s*return$")
        # NoFileCompletion without candidates: one empty result.
        block = re.search(r"if \(\$directive -band 4\) \{\n(.*?)\n        \}", self.text, re.S)
        self.assertRegex(block.group(1), r"(?m)^\s*return ''$")
        # KeepOrder skips the sort; NoSpace drops the trailing space.
        self.assertRegex(self.text, r"if \(-not \(\$directive -band 32\)\) \{\n\s*\$candidates = "
                                    r"@\(\$candidates \| Sort-Object -Property Name\)")
        self.assertRegex(self.text, r"if \(\$directive -band 2\) \{\n(?:.*\n)*?\s*\$space = ''")

    def test_escaping_pattern(self):
        filt = re.search(r"(?m)^\s*\$_ -replace '(.*)', '`\$1'$", self.text)
        self.assertIsNotNone(filt)
        pattern = re.compile(filt.group(1).replace("''", "'"))
        special = " \t\"`',;#@${}()|<>&"
        for c in special:
            self.assertTrue(pattern.fullmatch(c), repr(c))
        for c in "aZ09-_=./:+*%":
            self.assertFalse(pattern.fullmatch(c), repr(c))
        self.assertEqual(pattern.sub(lambda m: "`" + m.group(1), "a b(c)"), "a` b`(c`)")

    def test_display_modes(self):
        for mode in ("'Complete'", "'MenuComplete'", "default"):
            self.assertRegex(self.text, r"(?m)^\s*%s \{$" % mode)
        # Listing form of several candidates: padded value, two spaces, (description).
        self.assertIn("$listed = $candidate.Name.PadRight($longest)", self.text)
        self.assertIn('$listed += "  ($($candidate.Description))"', self.text)


if __name__ == "__main__":
    unittest.main()
