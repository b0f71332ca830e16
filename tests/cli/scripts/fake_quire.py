#!/usr/bin/python3
"""Stand-in for the program in the shell completion tests.

Every run appends one JSON line to $FAKE_LOG with its arguments and the
help-message variable, then prints the file $FAKE_ANSWER as its answer (and
a line on standard error, which the scripts must discard)."""
import json
import os
import sys

with open(os.environ["FAKE_LOG"], "a", encoding="utf-8") as log:
    log.write(json.dumps({"args": sys.argv[1:],
                          "active_help": os.environ.get("QUIRE_ACTIVE_HELP")}) + "\n")
sys.stderr.write("fake: diagnostics that no script may show\n")
with open(os.environ["FAKE_ANSWER"], "rb") as answer:
    sys.stdout.buffer.write(answer.read())
