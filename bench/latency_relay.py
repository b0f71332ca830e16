#!/usr/bin/python3
"""A latency relay: an HTTP CONNECT proxy on loopback that makes every tunnel
cost what it would over a network with a given round-trip time.

    /usr/bin/python3 latency_relay.py --upstream http://127.0.0.1:PORT --rtt-ms 50

It listens on 127.0.0.1 (ephemeral port) and prints one line
{"proxy_url": "http://127.0.0.1:PORT"} once ready; it stops on SIGTERM or
SIGINT, or when its standard input closes (when that is a pipe).

The model is a proxy that sits next to the client, with the network between
the proxy and the server:

- The client's TCP connect and its CONNECT request reach the relay at once
  (loopback). The relay opens its own connection to the upstream proxy (the
  fake API service), forwards the CONNECT head and holds the upstream's reply
  back until one RTT has passed since the CONNECT arrived: the cost of a TCP
  connect over the network before a real proxy can answer "200".
- After the reply head, every byte read from either side is written to the
  other side RTT/2 after it was read, in the order it was read. A TLS 1.3
  handshake therefore costs one RTT, each request/answer exchange one RTT, and
  answers that the server sends together arrive together (no bandwidth limit).

With --tcp (the direct route) it is no proxy but the server's address itself:
it listens on --listen HOST:PORT, and every connection is relayed as it is to
--upstream with the same delay of RTT/2 on every byte each way. The client's
TCP handshake is the one thing it cannot delay (the kernel completes it
before the relay sees the connection), so a TLS 1.3 connection costs one RTT
here, not two. With --handshake it charges for it after all: bytes from the
client leave no earlier than one RTT after the connection was accepted (and
then RTT/2 later arrive), as if connect() had taken its round trip; a client
that connects early and sends later pays nothing for it.

With --rtt-ms 0 the relay only forwards. With --trace FILE it appends one
line per chunk to FILE: "seconds conn event bytes", where event is
  connect    the CONNECT head arrived from the client (with --tcp: the
             client's connection was accepted)
  c>         bytes read from the client      >c   bytes written to the client
  s>         bytes read from the server      >s   bytes written to the server
  close      the client's connection ended
(seconds on the monotonic clock), for bench/timeline.py.
"""

import argparse
import asyncio
import collections
import itertools
import json
import os
import signal
import stat
import sys

MAX_HEAD = 64 * 1024
# asyncio's epoll wait rounds its timeout up to a whole millisecond, so a
# timer fires 0 to 1 ms late (0.6 ms on average, measured over the hops of a
# `view` run): 16 hops would add ~10 ms that no network has. Timers are set
# this much early so that bytes leave, on average, when they are due.
TIMER_EARLY = 0.0005


class Trace:
    """The optional chunk log; every method is a no-op without a file."""

    def __init__(self, path):
        self.file = open(path, "a", encoding="ascii", buffering=1 << 16) if path else None
        self.flush_pending = False

    def __call__(self, loop, conn, event, size=0):
        if self.file:
            self.file.write("%.6f %d %s %d\n" % (loop.time(), conn, event, size))
            if not self.flush_pending:  # written out shortly, not line by line
                self.flush_pending = True
                loop.call_later(0.05, self.flush)

    def flush(self):
        self.flush_pending = False
        if self.file:
            self.file.flush()


class DelayedPipe:
    """Writes byte strings to a transport `delay` seconds after they were put,
    in the order they were put; a None marks the end of the stream."""

    def __init__(self, loop, delay, on_write=None):
        self.loop, self.delay = loop, delay
        self.on_write = on_write  # called with each byte string as it is written
        self.queue = collections.deque()  # (due time, bytes or None)
        self.timer = None
        self.transport = None  # set once the receiving side exists
        self.closed = False

    def attach(self, transport):
        self.transport = transport
        self._schedule()

    def put(self, data, extra_delay=0.0):
        if self.closed:
            return
        due = self.loop.time() + self.delay + extra_delay
        if self.queue and due < self.queue[-1][0]:
            due = self.queue[-1][0]  # never overtake what was put earlier
        self.queue.append((due, data))
        self._schedule()

    def _schedule(self):
        if self.timer is not None or not self.queue or self.transport is None:
            return
        due = self.queue[0][0]
        if due <= self.loop.time() + TIMER_EARLY:
            self._flush()
        else:
            self.timer = self.loop.call_at(due - TIMER_EARLY, self._on_timer)

    def _on_timer(self):
        self.timer = None
        self._flush()

    def _flush(self):
        now = self.loop.time() + TIMER_EARLY
        while self.queue and self.queue[0][0] <= now:
            _, data = self.queue.popleft()
            if self.closed:
                return
            if data is None:
                self.closed = True
                self.queue.clear()
                self.transport.close()
                return
            self.transport.write(data)
            if self.on_write:
                self.on_write(data)
        self._schedule()

    def abort(self):
        self.closed = True
        self.queue.clear()
        if self.timer is not None:
            self.timer.cancel()
            self.timer = None
        if self.transport is not None:
            self.transport.abort()


class Upstream(asyncio.Protocol):
    """The relay's connection to the upstream proxy."""

    def __init__(self, tunnel):
        self.tunnel = tunnel

    def connection_made(self, transport):
        self.tunnel.upstream_made(transport)

    def data_received(self, data):
        self.tunnel.from_upstream(data)

    def eof_received(self):
        self.tunnel.to_client.put(None)
        return True

    def connection_lost(self, exc):
        if exc is not None:
            self.tunnel.to_client.abort()
        else:
            self.tunnel.to_client.put(None)


class Tunnel(asyncio.Protocol):
    """One client connection: its CONNECT head, then the delayed tunnel."""

    def __init__(self, relay):
        self.relay = relay
        self.loop = relay.loop
        self.conn = next(relay.conn_ids)
        trace = relay.trace
        half = relay.rtt / 2
        self.to_upstream = DelayedPipe(self.loop, half,
                                       lambda d: trace(self.loop, self.conn, ">s", len(d)))
        self.to_client = DelayedPipe(self.loop, half,
                                     lambda d: trace(self.loop, self.conn, ">c", len(d)))
        self.head = b""
        self.head_done = False
        self.reply = b""
        self.reply_done = False
        self.connect_time = None

    def connection_made(self, transport):
        self.client = transport
        self.to_client.attach(transport)
        if self.relay.tcp:
            # No head to wait for: the stream is relayed from its first byte.
            self.head_done = self.reply_done = True
            self.connect_time = self.loop.time()
            self.relay.trace(self.loop, self.conn, "connect")
            self.loop.create_task(self._open_upstream())

    def data_received(self, data):
        self.relay.trace(self.loop, self.conn, "c>", len(data))
        if self.head_done:
            # --handshake: nothing the client sends can leave before its
            # connection would have been set up, one RTT after it began.
            hold = 0.0
            if self.relay.handshake:
                hold = max(0.0, self.connect_time + self.relay.rtt - self.loop.time())
            self.to_upstream.put(data, extra_delay=hold)
            return
        self.head += data
        end = self.head.find(b"\r\n\r\n")
        if end < 0:
            if len(self.head) > MAX_HEAD:
                self.client.abort()
            return
        self.head_done = True
        self.connect_time = self.loop.time()
        self.relay.trace(self.loop, self.conn, "connect")
        head, rest = self.head[:end + 4], self.head[end + 4:]
        self.head = b""
        # The CONNECT head itself goes upstream at once: the relay stands in
        # for a proxy near the client, and its upstream connect is what costs
        # the round trip (paid below, when the reply is held back).
        self.to_upstream.queue.append((self.loop.time(), head))
        if rest:
            self.to_upstream.put(rest)
        self.loop.create_task(self._open_upstream())

    async def _open_upstream(self):
        try:
            await self.loop.create_connection(lambda: Upstream(self), self.relay.host,
                                              self.relay.port)
        except OSError:
            self.client.abort()

    def upstream_made(self, transport):
        self.to_upstream.attach(transport)

    def from_upstream(self, data):
        self.relay.trace(self.loop, self.conn, "s>", len(data))
        if self.reply_done:
            self.to_client.put(data)
            return
        self.reply += data
        end = self.reply.find(b"\r\n\r\n")
        if end < 0:
            return
        self.reply_done = True
        head, rest = self.reply[:end + 4], self.reply[end + 4:]
        self.reply = b""
        # The reply leaves one RTT after the CONNECT arrived (the upstream TCP
        # connect); anything after it follows the ordinary delay.
        hold = max(0.0, self.connect_time + self.relay.rtt - self.loop.time())
        self.to_client.put(head, extra_delay=hold - self.to_client.delay)
        if rest:
            self.to_client.put(rest)

    def eof_received(self):
        self.to_upstream.put(None)
        return True

    def connection_lost(self, exc):
        self.relay.trace(self.loop, self.conn, "close")
        if exc is not None:
            self.to_upstream.abort()
        else:
            self.to_upstream.put(None)


class Relay:
    def __init__(self, loop, upstream, rtt, trace, tcp=False, handshake=False):
        self.loop = loop
        self.tcp = tcp
        self.handshake = handshake
        self.trace = trace
        self.conn_ids = itertools.count(1)
        address = upstream.split("://", 1)[-1].rstrip("/")
        self.host, _, port = address.rpartition(":")
        self.port = int(port)
        self.rtt = rtt


def stdin_is_lifeline():
    try:
        mode = os.fstat(0).st_mode
    except OSError:
        return False
    return stat.S_ISFIFO(mode) or stat.S_ISSOCK(mode)


async def main_async(args):
    loop = asyncio.get_running_loop()
    trace = Trace(args.trace)
    relay = Relay(loop, args.upstream, args.rtt_ms / 1000.0, trace, args.tcp,
                  args.tcp and args.handshake)
    host, _, port = args.listen.rpartition(":")
    server = await loop.create_server(lambda: Tunnel(relay), host, int(port), backlog=4096,
                                      reuse_address=True)
    port = server.sockets[0].getsockname()[1]
    stop = asyncio.Event()
    for sig in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(sig, stop.set)
    if stdin_is_lifeline():
        def on_stdin():
            if not os.read(0, 4096):
                loop.remove_reader(0)
                stop.set()
        loop.add_reader(0, on_stdin)
    print(json.dumps({"proxy_url": "http://127.0.0.1:%d" % port}), flush=True)
    try:
        await asyncio.wait_for(stop.wait(), timeout=args.max_seconds)
    except asyncio.TimeoutError:
        print("latency_relay: stopping after %s seconds" % args.max_seconds, file=sys.stderr)
    server.close()
    trace.flush()


def main():
    parser = argparse.ArgumentParser(description="CONNECT relay that simulates network latency.")
    parser.add_argument("--upstream", required=True,
                        help="upstream proxy, http://HOST:PORT (with --tcp: the server, HOST:PORT)")
    parser.add_argument("--tcp", action="store_true",
                        help="relay plain TCP connections instead of serving CONNECT")
    parser.add_argument("--handshake", action="store_true",
                        help="with --tcp: charge TCP's handshake, one RTT from the accept "
                        "before the client's first byte may leave")
    parser.add_argument("--listen", default="127.0.0.1:0", help="address to listen on, HOST:PORT")
    parser.add_argument("--rtt-ms", type=float, default=50.0, help="round-trip time in ms")
    parser.add_argument("--trace", help="append a line per relayed chunk to this file")
    parser.add_argument("--max-seconds", type=float, default=1800,
                        help="stop after this many seconds at the latest")
    asyncio.run(main_async(parser.parse_args()))


if __name__ == "__main__":
    main()
