#!/usr/bin/python3
"""Runs quire under valgrind's memcheck against the local fake API service.

    PYTHONPATH=tests /usr/bin/python3 tools/memcheck.py path/to/quire

Each case runs the binary once plainly and once under valgrind with
--leak-check=full, definite and indirect leaks counted as errors; a case
fails on any memcheck error, on a leak of those kinds, when the two runs
differ in status or output, or when the plain run is not the expected
success or failure. Everything stays on 127.0.0.1; every run has a time
limit. Exit status 0 when every case passes.
"""

import os
import re
import subprocess
import sys
import tempfile
import time

from support.harness import FakeAPI

VALGRIND = ["valgrind", "--tool=memcheck", "--leak-check=full",
            "--errors-for-leak-kinds=definite,indirect", "--error-exitcode=99",
            "--track-origins=yes", "--num-callers=30"]
# Under memcheck the program runs tens of times slower; the client's own
# limits (10 s for a TLS handshake) still hold comfortably for loopback.
TIMEOUT = 600

STORIES = 30
CONFIG = {"items": {"count": STORIES, "seed": 5, "kids_max": 8, "gzip": True}}


def story_with_replies(api):
    """A generated story with text and more than five replies."""
    data = api.data()
    for sid in range(1, STORIES + 1):
        story = data.item(sid)
        if story.get("text") and len(story.get("kids", [])) > 5:
            return sid
    for sid in range(1, STORIES + 1):
        if len(data.item(sid).get("kids", [])) > 5:
            return sid
    raise SystemExit("memcheck: no generated story has more than five replies")


def cases(api):
    sid = str(story_with_replies(api))
    # (name, arguments, expected exit status)
    return [
        ("list text", ["list", "-n", str(STORIES)], 0),
        ("list json", ["list", "-n", str(STORIES), "--json"], 0),
        ("view text with replies", ["view", sid], 0),
        ("view json", ["view", sid, "--json"], 0),
    ]


# Failures of the main fetch, which end the run early on an error path.
FAILURES = [
    ("list, id list is not JSON",
     {"routes": {"/v0/topstories.json": {"status": 503, "body": "<html>busy</html>"}}},
     ["list"]),
    ("view, item fetch reset",
     {"routes": {"/v0/item/1.json": {"action": "reset"}}}, ["view", "1"]),
]


def summary(log):
    """The error count and the definitely and indirectly lost bytes of a valgrind log."""
    def number(pattern):
        m = re.search(pattern, log)
        return int(m.group(1).replace(",", "")) if m else 0
    return (number(r"ERROR SUMMARY: ([\d,]+) errors"),
            number(r"definitely lost: ([\d,]+) bytes"),
            number(r"indirectly lost: ([\d,]+) bytes"))


def check(api, binary, name, args, expected_status):
    plain = subprocess.run([binary, *args], capture_output=True, env=api.env(), timeout=TIMEOUT)
    with tempfile.NamedTemporaryFile(prefix="quire-memcheck-", suffix=".log") as log_file:
        started = time.monotonic()
        checked = subprocess.run([*VALGRIND, "--log-file=" + log_file.name, binary, *args],
                                 capture_output=True, env=api.env(), timeout=TIMEOUT)
        seconds = time.monotonic() - started
        log = open(log_file.name, encoding="utf-8", errors="replace").read()
    errors, definite, indirect = summary(log)
    problems = []
    if "ERROR SUMMARY:" not in log or "HEAP SUMMARY:" not in log:
        problems.append("valgrind wrote no summary: %r" % log[-500:])
    if plain.returncode != expected_status:
        problems.append("plain run ended with status %d, not %d: %r"
                        % (plain.returncode, expected_status, plain.stderr[-500:]))
    if checked.returncode == 99 or errors or definite or indirect:
        problems.append("memcheck: %d errors, %d bytes definitely and %d indirectly lost"
                        % (errors, definite, indirect))
    elif (checked.returncode, checked.stdout, checked.stderr) != \
            (plain.returncode, plain.stdout, plain.stderr):
        problems.append("under valgrind the run differs: status %d, stderr %r"
                        % (checked.returncode, checked.stderr[-500:]))
    if expected_status == 0 and not plain.stdout:
        problems.append("no output")
    print("%-28s %-4s status %d, %d bytes out, %d errors, lost %d+%d bytes, %.0f s"
          % (name, "FAIL" if problems else "ok", checked.returncode, len(checked.stdout),
             errors, definite, indirect, seconds))
    for p in problems:
        print("    " + p)
    if problems and (errors or definite or indirect):
        print(log[-6000:])
    return not problems


def main():
    if len(sys.argv) != 2 or not os.access(sys.argv[1], os.X_OK):
        sys.exit("usage: %s PATH-OF-QUIRE" % sys.argv[0])
    binary = os.path.abspath(sys.argv[1])
    ok = True
    with FakeAPI(CONFIG) as api:
        for name, args, status in cases(api):
            ok = check(api, binary, name, args, status) and ok
    for name, config, args in FAILURES:
        with FakeAPI(config) as api:
            ok = check(api, binary, name, args, 1) and ok
    print("memcheck: %s" % ("every case passed" if ok else "FAILED"))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
