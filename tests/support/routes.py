"""Routing of the fake API: from a request path to a response Plan.

The Router owns the config's "routes", "default" and "items" sections and the
per-path counters that step through route lists. A Plan says what to send and
how to misbehave; the HTTP/1.1 and HTTP/2 servers carry it out. Bodies are
produced by Plan.chunks() as an iterator of byte strings, so a body of
hundreds of MiB is generated while it is sent, never held whole.
"""

import base64
import collections
import dataclasses
import gzip
import json
import zlib
from typing import Callable, Iterator, Optional

from support import items

DEFAULT_ROUTE = {"status": 404, "body": "null"}
ACTIONS = (None, "reset", "cut", "reset_body", "stall_head", "stall_body", "trickle",
           "trickle_head")
FILLER_BLOCK = b" " * 65536


@dataclasses.dataclass
class Plan:
    status: int
    headers: list                       # (name, value) pairs, sent as given
    length: Optional[int]               # body length when known in advance
    chunks: Callable[[], Iterator[bytes]]
    delay: float = 0.0                  # seconds before anything is sent
    action: Optional[str] = None
    seconds: float = 10.0               # length of a stall; the pause of a trickle
    partial: int = 0                    # body bytes sent before cut/reset_body/stall_body
    one_write: bool = False             # reset_body on h2: head, body part and reset sent together

    def has_header(self, name):
        return any(n.lower() == name for n, _ in self.headers)


def _filler(size):
    """size bytes of valid JSON: spaces, then null (spaces alone below 4 bytes)."""
    tail = b"null" if size >= 4 else b""
    spaces = size - len(tail)
    while spaces >= len(FILLER_BLOCK):
        yield FILLER_BLOCK
        spaces -= len(FILLER_BLOCK)
    if spaces:
        yield FILLER_BLOCK[:spaces]
    if tail:
        yield tail


def _damage(data):
    # Byte 10 starts the deflate stream after the 10-byte gzip header; setting
    # both BTYPE bits selects the reserved block type, which every inflater
    # rejects, so the failure is certain rather than a matter of luck.
    data = bytearray(data)
    data[10] |= 0x06
    return bytes(data)


def _gzip_stream(chunks, broken):
    compressor = zlib.compressobj(6, zlib.DEFLATED, 31)
    pending = b""
    for chunk in chunks:
        pending += compressor.compress(chunk)
        if len(pending) > 10:
            yield _damage(pending) if broken else pending
            broken, pending = False, b""
    pending += compressor.flush()
    yield _damage(pending) if broken else pending


def make_plan(route, generated=None):
    """Builds the Plan of one route dict; `generated` is the items body for the path."""
    unknown = set(route) - {"status", "headers", "body", "body_b64", "body_size", "gzip",
                            "broken_gzip", "delay_ms", "action", "seconds", "partial_bytes",
                            "one_write"}
    if unknown:
        raise ValueError("unknown route keys: %s" % ", ".join(sorted(unknown)))
    action = route.get("action")
    if action not in ACTIONS:
        raise ValueError("unknown action %r" % action)
    headers = [(str(n), str(v)) for n, v in route.get("headers", {}).items()]
    body, size = None, None
    if "body_b64" in route:
        body = base64.b64decode(route["body_b64"])
    elif "body" in route:
        value = route["body"]
        body = value.encode("utf-8") if isinstance(value, str) else json.dumps(value).encode()
    elif "body_size" in route:
        size = int(route["body_size"])
    elif generated is not None:
        body = generated
    else:
        body = b""

    squeeze = route.get("gzip") or route.get("broken_gzip")
    if squeeze and not any(n.lower() == "content-encoding" for n, _ in headers):
        headers.append(("Content-Encoding", "gzip"))
    broken = bool(route.get("broken_gzip"))
    if body is not None:
        if squeeze:
            body = gzip.compress(body, mtime=0)
            if broken:
                body = _damage(body)
        length, chunks = len(body), (lambda: iter([body]))
    elif squeeze:
        length, chunks = None, (lambda: _gzip_stream(_filler(size), broken))
    else:
        length, chunks = size, (lambda: _filler(size))

    default_partial = length // 2 if length is not None else 1024
    return Plan(status=int(route.get("status", 200)), headers=headers, length=length,
                chunks=chunks, delay=float(route.get("delay_ms", 0)) / 1000.0, action=action,
                seconds=float(route.get("seconds", 10)),
                partial=int(route.get("partial_bytes", default_partial)),
                one_write=bool(route.get("one_write", False)))


class Router:
    def __init__(self, config):
        self.routes = config.get("routes", {})
        self.default = config.get("default", DEFAULT_ROUTE)
        self.items = items.Generator(config["items"]) if "items" in config else None
        # Generated answers take the response options given beside "count".
        self.items_route = {k: v for k, v in config.get("items", {}).items()
                            if k in ("gzip", "delay_ms")}
        self.counters = collections.Counter()
        for route in list(self.routes.values()) + [self.default]:
            for r in route if isinstance(route, list) else [route]:
                make_plan(r)  # reject a bad config at start, not at the first request

    def _pick(self, key, route):
        # A list answers successive requests in turn; its last entry repeats.
        if isinstance(route, list):
            n = self.counters[key]
            self.counters[key] += 1
            route = route[min(n, len(route) - 1)]
        return route

    def plan(self, target):
        path = target.split("?", 1)[0]
        generated = self.items.answer(path) if self.items else None
        for key in (target, path):
            if key in self.routes:
                return make_plan(self._pick(key, self.routes[key]), generated)
        if generated is not None:
            return make_plan(self.items_route, generated)
        return make_plan(self._pick("\0default", self.default))
