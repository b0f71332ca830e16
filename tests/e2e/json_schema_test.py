#!/usr/bin/python3
"""The JSON output of `list --json` and `view --json` checked against the
published schemas (docs/schema) with Debian's python3-jsonschema, over items
of every kind the service keeps.

Run as: PYTHONPATH=tests /usr/bin/python3 tests/e2e/json_schema_test.py PATH-OF-QUIRE
"""

import json
import pathlib
import re
import unittest

import jsonschema
from jsonschema import Draft202012Validator

from support import e2e
from support.e2e import FakeAPI, route_json

QUIRE = e2e.binary()
DOCS = pathlib.Path(__file__).resolve().parent.parent.parent / "docs"
SCHEMAS = DOCS / "schema"

# The generated data has stories, jobs, comments and deleted comments; polls,
# poll options and dead items come from these fixtures, with keys the service
# may send that the program does not print, and values the output leaves out.
T = 1700001000
FIXTURES = {
    9001: {"by": "pollster", "descendants": 2, "id": 9001, "kids": [9020, 9021],
           "parts": [9002, 9003], "score": 42, "text": "Which one &amp; why?", "time": T,
           "title": "Poll: vim or emacs?", "type": "poll"},
    9002: {"by": "pollster", "id": 9002, "poll": 9001, "score": 17, "text": "vim",
           "time": T + 1, "type": "pollopt"},
    9003: {"by": "pollster", "id": 9003, "poll": 9001, "score": 0, "text": "emacs",
           "time": T + 2, "type": "pollopt"},
    9020: {"by": "spammer", "dead": True, "id": 9020, "parent": 9001,
           "text": "<a href=\"https://spam.example\">cheap</a>", "time": T + 60,
           "type": "comment"},
    9021: {"deleted": True, "id": 9021, "parent": 9001, "time": T + 61, "type": "comment"},
    9022: {"by": "flagged", "dead": True, "id": 9022, "time": T + 62, "title": "Dead story",
           "type": "story", "url": "https://example.com/dead"},
    # Explicit empty values and unknown keys: none may reach the output.
    9040: {"id": 9040, "type": "story", "by": "", "deleted": False, "dead": False, "score": 0,
           "kids": [], "parts": None, "descendants": 0, "title": "Zeroes", "extra": {"a": 1}},
}
NULL_ITEM = 9030  # the service answers null: the output is {"id": 0, "type": ""}
MIXED = [9001, 9002, 9003, 9020, 9021, 9022, NULL_ITEM, 9040, 11, 7, 1]

# (item id, the kind it shows, what it stands for)
VIEWS = (
    (1, "story", "link story"),
    (7, "story", "Ask HN story with HTML text"),
    (11, "job", "job"),
    (9001, "poll", "poll"),
    (9002, "pollopt", "poll option"),
    (9021, "comment", "deleted comment"),
    (9020, "comment", "dead comment"),
    (9022, "story", "dead story"),
    (9040, "story", "story sent with empty values and unknown keys"),
    (NULL_ITEM, "", "item the service answers with null"),
)


def load(name):
    with open(SCHEMAS / name, encoding="utf-8") as f:
        return json.load(f)


def config():
    routes = {"/v0/item/%d.json" % i: route_json(item) for i, item in FIXTURES.items()}
    routes["/v0/item/%d.json" % NULL_ITEM] = {"body": "null"}
    routes["/v0/beststories.json"] = route_json(MIXED)
    return {"items": {"count": 12, "seed": 5}, "routes": routes}


class JsonSchemaTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.item_schema = load("item.schema.json")
        cls.list_schema = load("list.schema.json")
        base = SCHEMAS.as_uri() + "/"
        resolver = jsonschema.RefResolver(base, cls.list_schema,
                                          store={base + "item.schema.json": cls.item_schema})
        cls.item = Draft202012Validator(cls.item_schema)
        cls.list = Draft202012Validator(cls.list_schema, resolver=resolver)
        cls.keys = list(cls.item_schema["properties"])

    def assert_valid(self, validator, value, what):
        errors = sorted(validator.iter_errors(value), key=lambda e: list(e.path))
        self.assertEqual([], ["%s at %s: %s" % (what, list(e.path), e.message) for e in errors])

    def assert_key_order(self, item, what):
        keys = list(item)
        self.assertEqual(keys, sorted(keys, key=self.keys.index), what)

    def run_json(self, api, args):
        status, out, err = api.run(QUIRE, args)
        self.assertEqual((status, err), (0, b""), args)
        return json.loads(out)

    def test_schemas_are_valid_and_the_page_documents_every_key(self):
        for schema in (self.item_schema, self.list_schema):
            Draft202012Validator.check_schema(schema)
        self.assertEqual(self.item_schema["required"], ["id", "type"])
        with open(DOCS / "json-output.md", encoding="utf-8") as f:
            documented = re.findall(r"^\| `(\w+)` \|", f.read(), re.MULTILINE)
        self.assertEqual(documented, self.keys)

    def test_view_output_of_every_kind_matches_the_item_schema(self):
        with FakeAPI(config()) as api:
            data = api.data()
            comments = [data.comment(k) for s in range(1, data.count + 1)
                        for k in data.story(s).get("kids", [])]
            comment = next(c for c in comments if not c.get("deleted"))
            deleted = next(c for c in comments if c.get("deleted"))
            views = VIEWS + ((comment["id"], "comment", "generated comment"),
                             (deleted["id"], "comment", "generated deleted comment"))
            for item_id, kind, what in views:
                with self.subTest(what):
                    item = self.run_json(api, ["view", str(item_id), "--json"])
                    self.assert_valid(self.item, item, what)
                    self.assert_key_order(item, what)
                    self.assertEqual(item["type"], kind)
                    self.assertEqual(item["id"], 0 if item_id == NULL_ITEM else item_id)

    def test_list_output_matches_the_list_schema(self):
        with FakeAPI(config()) as api:
            generated = self.run_json(api, ["list", "-n", "12", "--json"])
            mixed = self.run_json(api, ["list", "--type", "best", "-n", "20", "--json"])
            empty = self.run_json(api, ["list", "-n", "0", "--json"])
        self.assertEqual(len(generated), 12)
        self.assertEqual({i["type"] for i in generated}, {"story", "job"})
        self.assertEqual([i["id"] for i in mixed], [0 if i == NULL_ITEM else i for i in MIXED])
        self.assertEqual(empty, [])
        for what, items in (("top", generated), ("best", mixed), ("empty", empty)):
            self.assert_valid(self.list, items, what)
            for item in items:
                self.assert_key_order(item, what)
        # Every kind, and both flags that are written only when true.
        self.assertEqual({i["type"] for i in mixed}, {"story", "job", "poll", "pollopt",
                                                      "comment", ""})
        self.assertTrue(any(i.get("deleted") for i in mixed) and any(i.get("dead") for i in mixed))

    def test_schema_rejects_output_faults(self):
        good = {"id": 1, "type": "story", "by": "a", "kids": [2, 3], "score": 5}
        faults = (
            ("id missing", {"type": "story"}),
            ("type missing", {"id": 1}),
            ("id as text", dict(good, id="1")),
            ("id as fraction", dict(good, id=1.5)),
            ("id beyond 64 bits", dict(good, id=2 ** 63)),
            ("zero score written", dict(good, score=0)),
            ("zero time written", dict(good, time=0)),
            ("false deleted written", dict(good, deleted=False)),
            ("false dead written", dict(good, dead=False)),
            ("empty author written", dict(good, by="")),
            ("empty kids written", dict(good, kids=[])),
            ("kid as text", dict(good, kids=[2, "3"])),
            ("null parts", dict(good, parts=None)),
            ("key of another case", dict(good, Score=5)),
            ("unknown key", dict(good, extra=1)),
        )
        self.assert_valid(self.item, good, "good item")
        for what, value in faults:
            with self.subTest(what):
                self.assertFalse(self.item.is_valid(value), what)
                self.assertFalse(self.list.is_valid([good, value]), what)
        self.assertFalse(self.list.is_valid(good), "an item where the list is expected")


if __name__ == "__main__":
    e2e.main()
