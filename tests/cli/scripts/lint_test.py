"""Static checks of the generated scripts: shellcheck and bash -n for bash,
zsh -n and fish -n for the others, for both description modes."""
import os
import subprocess
import tempfile
import unittest

from harness import script_gen


class ScriptLintTest(unittest.TestCase):
    def generated(self, shell, descriptions):
        args = [script_gen(), shell, "quire"] + ([] if descriptions else ["--no-descriptions"])
        text = subprocess.run(args, check=True, capture_output=True, timeout=30).stdout
        f = tempfile.NamedTemporaryFile(suffix="." + shell, delete=False)
        f.write(text)
        f.close()
        self.addCleanup(os.remove, f.name)
        return f.name

    def check(self, command):
        proc = subprocess.run(command, capture_output=True, timeout=60)
        self.assertEqual(proc.returncode, 0, proc.stdout.decode() + proc.stderr.decode())

    def test_scripts(self):
        for descriptions in (True, False):
            with self.subTest(descriptions=descriptions):
                bash = self.generated("bash", descriptions)
                self.check(["shellcheck", "--shell=bash", "--severity=style", bash])
                self.check(["bash", "-n", bash])
                self.check(["zsh", "-n", self.generated("zsh", descriptions)])
                self.check(["fish", "--no-execute", self.generated("fish", descriptions)])


if __name__ == "__main__":
    unittest.main()
