"""Deterministic, realistic Hacker News data for the fake API.

Generator(config) with config {"count": N, "seed": S, "kids_max": K}:
  - stories have ids 1..N; about one in seven is an "Ask HN" story with an
    HTML text and no url, one in eleven is a job, the rest are link stories;
  - story s lists up to K replies (comments) with ids N + (s-1)*K + j + 1,
    j = 0..kids(s)-1, so every id in the generated data is unique; about one
    reply in ten is deleted (no author, no text), as the real service keeps them;
  - comment texts carry the HTML the service sends: <p>, <i>, <a href=...>,
    &#x27;, &quot;, &gt;, some of them longer than 200 bytes and some with
    multi-byte characters.
Every value depends only on the seed and the id (random.Random seeded per id),
so two services with the same config answer byte for byte the same.
"""

import json
import random

WORDS = ("rust", "compiler", "database", "open", "source", "kernel", "privacy", "startup",
         "latency", "quantum", "garden", "typewriter", "archive", "protocol", "memory",
         "café", "naïve", "résumé", "straße", "über", "sqlite", "lisp", "emacs", "vim",
         "satellite", "battery", "postgres", "unicode", "terminal", "bicycle")
USERS = ("pg", "dang", "tptacek", "patio11", "jacquesm", "ingve", "rbanffy", "zdw",
         "tosh", "luu", "jgrahamc", "Animats", "walterbell", "user_42", "ñandú")
DOMAINS = ("example.com", "blog.example.org", "research.example.net", "news.example.io")
HTML_SNIPPETS = (
    "I don&#x27;t think that&#x27;s right.",
    "<p>Second paragraph with <i>emphasis</i> and a link: "
    "<a href=\"https:&#x2F;&#x2F;example.com&#x2F;paper.pdf\" rel=\"nofollow\">"
    "https:&#x2F;&#x2F;example.com&#x2F;paper.pdf</a>",
    "&gt; quoted text from the parent",
    "<p>Code: <pre><code>  int main() { return 0; }\n</code></pre>",
    "The &quot;obvious&quot; answer is 2 &lt; 3 &amp;&amp; 3 &gt; 2.",
    "Ünïcödé text — with dashes and “quotes” and 日本語.",
)
TIME_BASE = 1700000000


class Generator:
    def __init__(self, config):
        self.count = int(config.get("count", 30))
        self.seed = config.get("seed", 1)
        self.kids_max = int(config.get("kids_max", 8))

    def _rnd(self, item_id):
        return random.Random("%s/%d" % (self.seed, item_id))

    def _kid_count(self, story_id):
        if story_id % 11 == 0 or self.kids_max <= 0:
            return 0
        return self._rnd(story_id).randrange(0, self.kids_max + 1)

    def _kid_ids(self, story_id):
        first = self.count + (story_id - 1) * self.kids_max + 1
        return [first + j for j in range(self._kid_count(story_id))]

    def story(self, sid):
        rnd = self._rnd(sid)
        kids = self._kid_ids(sid)
        words = [rnd.choice(WORDS) for _ in range(rnd.randrange(3, 9))]
        title = " ".join(words).capitalize()
        item = {"by": rnd.choice(USERS), "descendants": len(kids) + rnd.randrange(0, 40),
                "id": sid, "score": rnd.randrange(1, 900),
                "time": TIME_BASE + sid * 97 + rnd.randrange(0, 3600)}
        if sid % 11 == 0:
            item.update(type="job", title="Acme (YC W21) is hiring a " + title.lower(),
                        url="https://%s/jobs/%d" % (rnd.choice(DOMAINS), sid))
            del item["descendants"]
            return item
        if kids:
            item["kids"] = kids
        if sid % 7 == 0:
            item.update(type="story", title="Ask HN: " + title + "?",
                        text="<p>".join(rnd.choice(HTML_SNIPPETS) for _ in range(3)))
        else:
            slug = "-".join(w for w in words[:3])
            item.update(type="story", title=title,
                        url="https://%s/%s?id=%d" % (rnd.choice(DOMAINS), slug, sid))
        return item

    def comment(self, cid):
        offset = cid - self.count - 1
        parent, j = offset // self.kids_max + 1, offset % self.kids_max
        if parent > self.count or j >= self._kid_count(parent):
            return None
        rnd = self._rnd(cid)
        item = {"id": cid, "parent": parent, "time": TIME_BASE + parent * 97 + 4000 + j * 60,
                "type": "comment"}
        if rnd.randrange(10) == 0:
            item["deleted"] = True
            return item
        pieces = [rnd.choice(HTML_SNIPPETS) for _ in range(rnd.randrange(1, 6))]
        item.update(by=rnd.choice(USERS), text="<p>".join(pieces))
        return item

    def item(self, item_id):
        """The record for item_id as a dict, or None for an id the data lacks."""
        if 1 <= item_id <= self.count:
            return self.story(item_id)
        if self.count < item_id <= self.count * (1 + self.kids_max):
            return self.comment(item_id)
        return None

    def story_ids(self, kind):
        """The ranked id list of "top", "new" or "best", or None for another kind."""
        ids = range(1, self.count + 1)
        if kind == "new":
            return sorted(ids, key=lambda i: -self.story(i)["time"])
        if kind == "best":
            return sorted(ids, key=lambda i: (-self.story(i)["score"], i))
        if kind == "top":
            age = lambda i: TIME_BASE + self.count * 97 + 7200 - self.story(i)["time"]
            return sorted(ids, key=lambda i: (-self.story(i)["score"] / (age(i) / 3600 + 2) ** 1.8, i))
        return None

    def answer(self, path):
        """The JSON body for a path of the API, or None when the data has no answer."""
        if path.startswith("/v0/item/") and path.endswith(".json"):
            number = path[len("/v0/item/"):-len(".json")]
            if not number.isdigit():
                return None
            value = self.item(int(number))
        elif path.startswith("/v0/") and path.endswith("stories.json"):
            value = self.story_ids(path[len("/v0/"):-len("stories.json")])
        else:
            return None
        if value is None:
            return None
        return json.dumps(value, ensure_ascii=False, sort_keys=True,
                          separators=(",", ":")).encode("utf-8")
