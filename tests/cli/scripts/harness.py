"""Shared pieces of the shell completion tests.

A Workspace is a temporary directory with a bin/ folder that holds the
program under the name `quire` (the stand-in fake_quire.py, or the real
binary), a work/ folder with a few files and directories for file-name
completion, and the completion scripts generated for it. Terminal drives an
interactive shell inside a private tmux server. bash_complete calls the bash
script's completion function directly, the way readline would.

Paths come from the environment: QUIRE_SCRIPT_GEN (the script printer) and,
for the tests against the real program, QUIRE_BINARY.
"""
import itertools
import json
import os
import re
import shlex
import shutil
import subprocess
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
FAKE = os.path.join(HERE, "fake_quire.py")
BASH_COMPLETION = "/usr/share/bash-completion/bash_completion"
DEFAULT_WORDBREAKS = "\"'><=;|&(:"

# The files and directories of every workspace's work/ folder.
FILES = ["alpha.txt", "beta.md", "gamma.txt"]
DIRS = ["sub", "sub/inner", "sub/deeper"]


def script_gen():
    path = os.environ.get("QUIRE_SCRIPT_GEN")
    if not path:
        raise RuntimeError("QUIRE_SCRIPT_GEN must name the quire_script_gen program")
    return path


class Workspace:
    def __init__(self, program=FAKE, scripts_from_program=False):
        self.scripts_from_program = scripts_from_program
        self.root = tempfile.mkdtemp(prefix="quire-completion-")
        self.bin = os.path.join(self.root, "bin")
        self.work = os.path.join(self.root, "work")
        self.home = os.path.join(self.root, "home")
        for d in (self.bin, self.work, self.home):
            os.makedirs(d)
        for d in DIRS:
            os.makedirs(os.path.join(self.work, d))
        for f in FILES:
            open(os.path.join(self.work, f), "w").close()
        os.symlink(program, os.path.join(self.bin, "quire"))
        self.log = os.path.join(self.root, "requests.log")
        self.answer_file = os.path.join(self.root, "answer")
        self.set_answer("")
        self._scripts = {}

    def close(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def env(self, **extra):
        env = {
            "PATH": self.bin + os.pathsep + os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": self.home,
            "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
            "XDG_DATA_HOME": os.path.join(self.home, ".local", "share"),
            "LANG": "C.UTF-8",
            "LC_ALL": "C.UTF-8",
            "TERM": "xterm",
            "FAKE_LOG": self.log,
            "FAKE_ANSWER": self.answer_file,
        }
        env.update(extra)
        return env

    def set_answer(self, text):
        with open(self.answer_file, "w", encoding="utf-8") as f:
            f.write(text)

    def requests(self):
        """The argument lists of the stand-in's runs so far."""
        if not os.path.exists(self.log):
            return []
        with open(self.log, encoding="utf-8") as f:
            return [json.loads(line) for line in f if line.strip()]

    def clear_requests(self):
        if os.path.exists(self.log):
            os.remove(self.log)

    def script(self, shell, descriptions=True):
        """Path of the generated script for shell (cached per workspace)."""
        key = (shell, descriptions)
        if key not in self._scripts:
            # The real program prints its own scripts; for the stand-in the
            # printer fills them in for the name "quire".
            if self.scripts_from_program:
                args = [os.path.join(self.bin, "quire"), "completion", shell]
            else:
                args = [script_gen(), shell, "quire"]
            args += [] if descriptions else ["--no-descriptions"]
            text = subprocess.run(args, check=True, capture_output=True, timeout=30).stdout
            path = os.path.join(self.root, "script-%s-%s" % (shell, "desc" if descriptions else "nodesc"))
            with open(path, "wb") as f:
                f.write(text)
            self._scripts[key] = path
        return self._scripts[key]


def split_like_bash(line, wordbreaks=DEFAULT_WORDBREAKS):
    """COMP_WORDS as bash builds them for simple lines (no quotes): blanks
    separate words, and runs of "=" or ":" that are word breaks stand alone.
    A line that ends in a blank has an empty last word."""
    breaks = "".join(c for c in "=:" if c in wordbreaks)
    if breaks:
        pattern = "[%s]+|[^\\s%s]+" % (re.escape(breaks), re.escape(breaks))
    else:
        pattern = "\\S+"
    words = re.findall(pattern, line)
    if not line or line[-1].isspace():
        words.append("")
    return words


class BashResult:
    def __init__(self, replies, compopts, stdout, requests):
        self.replies = replies      # COMPREPLY
        self.compopts = compopts    # argument strings of each compopt call
        self.stdout = stdout        # what the function printed (help messages)
        self.requests = requests    # argument lists of the program's runs


_counter = itertools.count()


def bash_complete(ws, line, point=None, comp_type=9, columns=80, bash_completion=True,
                  wordbreaks=None, words=None, cword=None, descriptions=True, env=None):
    """Runs the bash script's completion function for line with the cursor
    at point (default: the end), as readline would on a TAB press."""
    point = len(line) if point is None else point
    breaks = DEFAULT_WORDBREAKS if wordbreaks is None else wordbreaks
    if words is None:
        words = split_like_bash(line if point == len(line) else line.rstrip(), breaks)
    if cword is None:
        cword = len(split_like_bash(line[:point], breaks)) - 1
    n = next(_counter)
    replies_file = os.path.join(ws.root, "replies-%d" % n)
    compopt_file = os.path.join(ws.root, "compopt-%d" % n)
    driver = [
        "PS1='$ '",
        "export COLUMNS=%d" % columns,
        "source %s" % shlex.quote(BASH_COMPLETION) if bash_completion else ":",
        "source %s" % shlex.quote(ws.script("bash", descriptions)),
        # compopt only works under readline; record what the script asks for.
        "compopt() { local IFS=' '; printf '%%s\\n' \"$*\" >> %s; }" % shlex.quote(compopt_file),
        "COMP_WORDBREAKS=%s" % shlex.quote(breaks),
        "COMP_LINE=%s" % shlex.quote(line),
        "COMP_POINT=%d" % point,
        "COMP_WORDS=(%s)" % " ".join(shlex.quote(w) for w in words),
        "COMP_CWORD=%d" % cword,
        "COMP_TYPE=%d" % comp_type,
        "__quire_complete",
        "(( ${#COMPREPLY[@]} )) && printf '%%s\\0' \"${COMPREPLY[@]}\" > %s" % shlex.quote(replies_file),
        "exit 0",
    ]
    ws.clear_requests()
    proc = subprocess.run(["bash", "--norc", "--noprofile", "-c", "\n".join(driver)],
                          cwd=ws.work, env=ws.env(**(env or {})), capture_output=True,
                          timeout=60)
    if proc.returncode != 0:
        raise AssertionError("bash driver failed: %s" % proc.stderr.decode())
    replies = []
    if os.path.exists(replies_file):
        with open(replies_file, "rb") as f:
            replies = f.read().decode().split("\0")[:-1]
    compopts = []
    if os.path.exists(compopt_file):
        with open(compopt_file, encoding="utf-8") as f:
            compopts = f.read().splitlines()
    return BashResult(replies, compopts, proc.stdout.decode(), [r["args"] for r in ws.requests()])


class Terminal:
    """An interactive shell in a private tmux server (its own socket)."""

    def __init__(self, command, env, cwd, width=120, height=40):
        self.socket = "quire-completion-%d-%d" % (os.getpid(), next(_counter))
        self.env = env
        self._tmux("new-session", "-d", "-s", "t", "-x", str(width), "-y", str(height),
                   "-c", cwd, command)

    def _tmux(self, *args):
        return subprocess.run(["tmux", "-L", self.socket, "-f", "/dev/null"] + list(args),
                              env=self.env, check=True, capture_output=True, timeout=30).stdout.decode()

    def close(self):
        subprocess.run(["tmux", "-L", self.socket, "kill-server"], env=self.env,
                       capture_output=True, timeout=30)

    def send(self, *keys):
        self._tmux("send-keys", "-t", "t", *keys)

    def type(self, text):
        self._tmux("send-keys", "-t", "t", "-l", text)

    def screen(self):
        return self._tmux("capture-pane", "-p", "-t", "t")

    def cursor_x(self):
        return int(self._tmux("display-message", "-p", "-t", "t", "#{cursor_x}").strip())

    def wait(self, predicate, what, deadline=30.0):
        """Waits until predicate(screen) holds and the screen has stopped
        changing; fails with the screen when that does not happen."""
        end = time.monotonic() + deadline
        last, stable = None, 0
        while time.monotonic() < end:
            screen = self.screen()
            if predicate(screen):
                stable = stable + 1 if screen == last else 0
                if stable >= 3:
                    return screen
            last = screen
            time.sleep(0.1)
        raise AssertionError("no %s on the screen:\n%s" % (what, self.screen()))

    def fresh_prompt(self, prompt, tries=3):
        """An empty command line on a cleared screen: an interrupt, then a
        clear once the interrupt's prompt is there. zsh drops keys that come
        while it handles an interrupt, and the interrupt itself can be lost
        while a completion is still being drawn: the pair goes again then."""
        last_line = lambda s: (s.rstrip().splitlines() or [""])[-1].rstrip()
        for attempt in range(tries):
            try:
                self.send("C-c")
                self.wait(lambda s: last_line(s) == prompt.rstrip(), "fresh prompt", 10)
                self.send("C-l")
                return self.wait(lambda s: s.strip() == prompt.strip(), "empty prompt", 10)
            except AssertionError:
                if attempt == tries - 1:
                    raise

    def prompt_line(self, screen, prompt):
        """The last line of screen that starts with the prompt."""
        lines = [l for l in screen.splitlines() if l.startswith(prompt)]
        return lines[-1].rstrip() if lines else None


ROOT_CANDIDATES = [
    ("completion", "Generate the autocompletion script for the specified shell"),
    ("help", "Help about any command"),
    ("list", "List stories from Hacker News"),
    ("view", "View details of a specific item (story or comment)"),
]


def answer(candidates, directive):
    """The request command's output for candidates (values or pairs)."""
    lines = []
    for c in candidates:
        lines.append(c if isinstance(c, str) else "%s\t%s" % c)
    return "".join(l + "\n" for l in lines) + ":%d\n" % directive
