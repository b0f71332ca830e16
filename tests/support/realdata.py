"""Real answers of the Hacker News API, kept outside the repository.

directory() finds the folder `shared/realdata` beside the repository or
beside one of the directories above it (QUIRE_REALDATA names another), or
None when there is none: the tests that read it skip then, saying so.
comments() gives every real comment in it, byte for byte. plain_text() is
the text a reader should see for an item's HTML, computed with Python's own
HTML parser and reference decoder, not by the program's rules.
"""

import glob
import html
import html.parser
import json
import os

WHERE = "shared/realdata beside the repository or a directory above it, or QUIRE_REALDATA"


def directory():
    named = os.environ.get("QUIRE_REALDATA")
    if named:
        return named if os.path.isdir(named) else None
    here = os.path.dirname(os.path.abspath(__file__))
    while True:
        parent = os.path.dirname(here)
        if parent == here:
            return None
        candidate = os.path.join(parent, "shared", "realdata")
        if os.path.isfile(os.path.join(candidate, "PROVENANCE.md")):
            return candidate
        here = parent


def comments(folder):
    """(record, the file's bytes) of every comment under folder/corpus whose
    file holds one valid JSON object, in the order of the file names."""
    found = []
    for path in sorted(glob.glob(os.path.join(folder, "corpus", "**", "*.json"), recursive=True)):
        with open(path, "rb") as f:
            raw = f.read()
        try:
            record = json.loads(raw)
        except ValueError:
            continue  # real files that were broken by hand; not items
        if isinstance(record, dict) and record.get("type") == "comment":
            found.append((record, raw))
    return found


class _Plain(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.parts = []

    def handle_starttag(self, tag, attrs):
        # A paragraph mark is an empty line; every other tag leaves nothing.
        if self.get_starttag_text() == "<p>":
            self.parts.append("\n\n")

    def handle_data(self, data):
        self.parts.append(data)


def plain_text(markup):
    """markup without its tags, with its character references decoded."""
    parser = _Plain()
    parser.feed(markup)
    parser.close()
    return "".join(parser.parts)


def excerpt(text, limit=200):
    """text whole when it has at most limit bytes of UTF-8, else the whole
    characters within them and "..."."""
    data = text.encode("utf-8")
    if len(data) <= limit:
        return text
    return data[:limit].decode("utf-8", "ignore") + "..."
