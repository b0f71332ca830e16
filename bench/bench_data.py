"""Deterministic data like the service's, for the benchmark's fake API.

make_config(http2, max_streams, gzip) returns a config for
tests/support/fake_api.py whose routes answer:
  /v0/topstories.json   500 story ids in ranking order
  /v0/item/ID.json      each of those stories: 300 to 3000 bytes of JSON
                        (long kids lists, and "Ask HN" texts in HTML)
  /v0/item/VIEW.json    a story with HTML text and 40 replies (VIEW_ID)
  its first five replies: comments of 300 to 3000 bytes of HTML text
With gzip the bodies are compressed once here and sent with
Content-Encoding: gzip, as the service does for a client that accepts it.
"""

import base64
import gzip as gzip_module
import json
import random

STORY_COUNT = 500
FIRST_ID = 41000000
VIEW_ID = 40999000
VIEW_REPLIES = 40
SEED = 20240601

WORDS = ("rust", "compiler", "database", "open", "source", "kernel", "privacy", "startup",
         "latency", "quantum", "garden", "typewriter", "archive", "protocol", "memory",
         "café", "naïve", "résumé", "sqlite", "lisp", "emacs", "satellite", "battery",
         "postgres", "unicode", "terminal", "bicycle", "the", "of", "a", "and", "in", "why")
USERS = ("pg", "dang", "tptacek", "patio11", "jacquesm", "ingve", "rbanffy", "zdw", "tosh",
         "luu", "jgrahamc", "Animats", "walterbell", "throwaway_dev")
DOMAINS = ("example.com", "blog.example.org", "research.example.net", "news.example.io")
SNIPPETS = (
    "I don&#x27;t think that&#x27;s right, and the numbers in the post say so.",
    "<p>Second paragraph with <i>emphasis</i> and a link: "
    "<a href=\"https:&#x2F;&#x2F;example.com&#x2F;paper.pdf\" rel=\"nofollow\">"
    "https:&#x2F;&#x2F;example.com&#x2F;paper.pdf</a>",
    "&gt; quoted text from the parent comment, which said something else.",
    "<p>Code: <pre><code>  int main() { return 0; }\n</code></pre>",
    "The &quot;obvious&quot; answer is 2 &lt; 3 &amp;&amp; 3 &gt; 2, as usual.",
    "Ünïcödé text — with dashes and “quotes” and 日本語 in it.",
    "We ran this in production for two years; the defaults are safe but slow.",
)


def _json(value):
    return json.dumps(value, ensure_ascii=False, sort_keys=True, separators=(",", ":"))


def _html(rnd, size):
    parts = []
    while sum(len(p) for p in parts) < size:
        parts.append(rnd.choice(SNIPPETS))
    return "<p>".join(parts)


def _title(rnd):
    return " ".join(rnd.choice(WORDS) for _ in range(rnd.randrange(4, 11))).capitalize()


def story(rank):
    """The story at position `rank` (0-based) of the id list."""
    sid = FIRST_ID + rank * 7
    rnd = random.Random("%d/%d" % (SEED, sid))
    target = int(300 * (10 ** rnd.random()))  # 300..3000 bytes, log-uniform
    item = {"by": rnd.choice(USERS), "id": sid, "score": rnd.randrange(1, 1500),
            "time": 1717200000 + rank * 60, "title": _title(rnd), "type": "story"}
    if rank % 7 == 3:
        item["title"] = "Ask HN: " + item["title"] + "?"
        item["text"] = _html(rnd, max(40, target // 2))
    else:
        words = item["title"].lower().split()[:4]
        item["url"] = "https://%s/%s" % (rnd.choice(DOMAINS), "-".join(words))
    kids = []
    while len(_json(item)) < target:
        kids.append(sid + 1000000 + len(kids) * 13 + rnd.randrange(13))
        item["kids"] = kids
        item["descendants"] = len(kids) * 3
    return item


def view_story():
    rnd = random.Random("%d/view" % SEED)
    kids = [VIEW_ID + 1 + i for i in range(VIEW_REPLIES)]
    return {"by": "alice", "descendants": 120, "id": VIEW_ID, "kids": kids, "score": 420,
            "text": _html(rnd, 1200), "time": 1717100000, "title": "Ask HN: " + _title(rnd) + "?",
            "type": "story"}


def reply(cid):
    rnd = random.Random("%d/%d" % (SEED, cid))
    size = int(300 * (10 ** rnd.random()))
    item = {"by": rnd.choice(USERS), "id": cid, "parent": VIEW_ID, "time": 1717100600,
            "type": "comment", "kids": [cid + 500 + k for k in range(rnd.randrange(0, 4))]}
    item["text"] = _html(rnd, max(60, size - len(_json(item)) - 20))
    return item


def bodies():
    """{path: JSON text} for every path the benchmark asks for."""
    stories = [story(rank) for rank in range(STORY_COUNT)]
    out = {"/v0/topstories.json": _json([s["id"] for s in stories])}
    for s in stories:
        out["/v0/item/%d.json" % s["id"]] = _json(s)
    view = view_story()
    out["/v0/item/%d.json" % VIEW_ID] = _json(view)
    for cid in view["kids"][:5]:
        out["/v0/item/%d.json" % cid] = _json(reply(cid))
    return out


def story_ids():
    return [story(rank)["id"] for rank in range(STORY_COUNT)]


def make_config(http2=True, max_streams=100, gzip=True):
    routes = {}
    for path, text in bodies().items():
        data = text.encode("utf-8")
        if gzip:
            routes[path] = {"body_b64": base64.b64encode(gzip_module.compress(data, mtime=0))
                            .decode("ascii"), "headers": {"Content-Encoding": "gzip"}}
        else:
            routes[path] = {"body": text}
    return {"routes": routes, "http2": http2, "max_streams": max_streams}


if __name__ == "__main__":
    sizes = sorted(len(t.encode()) for p, t in bodies().items() if "/item/" in p)
    print("items: %d, bytes min %d median %d max %d, id list %d bytes"
          % (len(sizes), sizes[0], sizes[len(sizes) // 2], sizes[-1],
             len(bodies()["/v0/topstories.json"])))
