"""A relay that breaks connections the way networks and servers do, between
the program and a real HTTPS server.

    relay = fault_relay.Relay(("127.0.0.2", 443), ("127.0.0.1", 8443),
                              Fault("cut", "body", response=1, offset=10),
                              tls=(cert_file, key_file), alpn="h2")
    with relay:
        ...                       # the program connects to 127.0.0.2:443
    relay.hits                    # how many connections met the fault
    relay.paths                   # (HTTP/2) the paths the program requested
    relay.struck_path             # (HTTP/2) the path of the answer struck

The relay accepts where the program connects and opens a connection of its
own to the server for each one it accepts. What goes between them is passed
on unchanged until the fault's moment on a connection the fault is for
(Fault.connections: 1 is the first accepted; None is every one), and then:

  cut    the TCP connection ends with a FIN and no TLS close_notify
  reset  it ends with a RST (SO_LINGER 0), after a pause that lets the
         client read what was passed on before it
  stall  nothing more is sent; the connection stays open until the client
         goes away (or STALL_LIMIT seconds)
  reset_stream  (HTTP/2, at head or body) RST_STREAM INTERNAL_ERROR for that
         answer's stream, sent with what came before it; the connection
         carries on, the stream's later frames dropped (the few bytes of
         flow-control window they take from the server's side are not missed
         by answers this small)

The moments (Fault.at):

  accept     as soon as the connection is accepted, before any byte
  hello      after the server's first TLS record (its ServerHello)
  handshake  after the TLS handshake, before any byte of HTTP
  head       after the head of the response-th answer on the connection
  body       after `offset` bytes of that answer's body (HTTP/2: of DATA
             payload, a DATA frame split in two where needed; HTTP/1.1:
             of the bytes after the head, chunk framing included)
  end        (HTTP/2) after the whole body of that answer, its stream left
             open: the frame that would end it goes on without END_STREAM
  after      after the last byte of that answer, before the next one

accept and hello act on the raw byte stream (the TLS session runs between
the program and the server). The later moments need the relay to see HTTP:
with tls=(cert, key) it ends the client's TLS itself with that certificate,
offering only `alpn` ("h2" or "http/1.1"), and speaks TLS with the same
protocol to the server. A fault whose moment never came on a connection it
was for (a body shorter than the offset, fewer answers) is counted in
misses, so that a test can tell that it tested nothing.
"""

import asyncio
import hpack
import socket
import ssl
import struct
import threading
from typing import NamedTuple, Optional, Tuple

API_HOST = "hacker-news.firebaseio.com"
RESET_PAUSE = 0.3  # seconds for the client to read what came before a RST
STALL_LIMIT = 120
DRAIN_LIMIT = 10  # seconds to wait for the client's own close after a cut


class Fault(NamedTuple):
    action: str  # cut, reset, stall, reset_stream
    at: str  # accept, hello, handshake, head, body, after
    response: int = 1
    offset: int = 0
    connections: Optional[Tuple[int, ...]] = (1,)

    def __str__(self):
        where = self.at
        if self.at in ("head", "body", "end", "after"):
            where += " of answer %d" % self.response
        if self.at == "body":
            where += " at byte %d" % self.offset
        return "%s %s" % (self.action, where)


RAW_MOMENTS = ("accept", "hello")
HTTP_MOMENTS = ("handshake", "head", "body", "end", "after")


class _Hit(Exception):
    """The fault's moment has come; args[0] is what may still be passed on."""


class _H2Answers:
    """Follows the frames that a server sends on an HTTP/2 connection."""

    def __init__(self, fault):
        self.fault = fault
        self.buf = b""
        self.answers = {}  # stream id -> answer number on the connection
        self.body_sent = 0
        self.reset_stream = None  # the stream reset by the relay
        self.struck = None  # the stream of the answer the fault struck

    def _hit(self, out, stream):
        """At the fault's moment: ends the connection, or resets the stream
        and goes on."""
        self.struck = stream
        if self.fault.action != "reset_stream":
            raise _Hit(bytes(out))
        out += struct.pack(">I", 4)[1:] + bytes([3, 0]) + struct.pack(">II", stream, 2)
        self.reset_stream = stream

    def feed(self, data):
        """What of data (with what was held back) to pass on; raises _Hit
        with the last part to pass on at the fault's moment."""
        self.buf += data
        out = bytearray()
        while len(self.buf) >= 9:
            length = int.from_bytes(self.buf[:3], "big")
            if len(self.buf) < 9 + length:
                break
            frame, self.buf = self.buf[:9 + length], self.buf[9 + length:]
            kind, flags = frame[3], frame[4]
            stream = int.from_bytes(frame[5:9], "big") & 0x7FFFFFFF
            if stream and stream == self.reset_stream:
                continue
            if kind == 1 and stream not in self.answers:  # HEADERS opening an answer
                self.answers[stream] = len(self.answers) + 1
            target = self.fault and self.answers.get(stream) == self.fault.response
            if target and self.fault.at == "body" and kind == 0:
                if flags & 0x8:
                    raise RuntimeError("padded DATA frames are not split here")
                want = self.fault.offset - self.body_sent
                payload = frame[9:]
                if len(payload) >= want and not (len(payload) == want and flags & 0x1):
                    # The first `want` bytes as a DATA frame of their own that
                    # leaves the stream open.
                    part = (want.to_bytes(3, "big") + bytes([0, flags & ~0x1 & 0xFF])
                            + frame[5:9] + payload[:want])
                    out += part if want else b""
                    self._hit(out, stream)
                    continue
                self.body_sent += len(payload)
            if target and self.fault.at == "end" and kind == 0 and flags & 0x1:
                if len(frame) > 9:
                    out += frame[:4] + bytes([flags & ~0x1 & 0xFF]) + frame[5:]
                self._hit(out, stream)
                continue
            out += frame
            if target and kind in (1, 9) and flags & 0x4 and self.fault.at == "head":
                self._hit(out, stream)
            if target and kind in (0, 1) and flags & 0x1 and self.fault.at == "after":
                self._hit(out, stream)
        return bytes(out)


class _H2Requests:
    """Follows the requests that the program sends on an HTTP/2 connection:
    the path of each stream."""

    PREFACE = b"PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n"

    def __init__(self):
        self.buf = b""
        self.preface = True
        self.decoder = hpack.Decoder()
        self.block = None  # (stream, header block so far) until END_HEADERS
        self.paths = {}  # stream id -> path

    def feed(self, data):
        self.buf += data
        if self.preface:
            if len(self.buf) < len(self.PREFACE):
                return
            self.buf, self.preface = self.buf[len(self.PREFACE):], False
        while len(self.buf) >= 9:
            length = int.from_bytes(self.buf[:3], "big")
            if len(self.buf) < 9 + length:
                return
            frame, self.buf = self.buf[:9 + length], self.buf[9 + length:]
            kind, flags = frame[3], frame[4]
            stream = int.from_bytes(frame[5:9], "big") & 0x7FFFFFFF
            payload = frame[9:]
            if kind == 1:
                if flags & 0x8:  # PADDED
                    payload = payload[1:len(payload) - payload[0]]
                if flags & 0x20:  # PRIORITY
                    payload = payload[5:]
                self.block = (stream, payload)
            elif kind == 9 and self.block:
                self.block = (stream, self.block[1] + payload)
            else:
                continue
            if flags & 0x4:  # END_HEADERS
                fields = dict(self.decoder.decode(self.block[1]))
                self.paths[self.block[0]] = fields.get(":path")
                self.block = None


class _H1Answers:
    """Follows the answers that a server sends on an HTTP/1.1 connection."""

    def __init__(self, fault):
        self.fault = fault
        self.buf = b""
        self.state = "head"
        self.left = 0
        self.answer = 0
        self.body_sent = 0
        self.head_ended = False

    def _target(self, at):
        return self.fault and self.fault.at == at and self.answer == self.fault.response

    def feed(self, data):
        self.buf += data
        out = bytearray()
        while True:
            if self.state != "head" and self._target("body"):
                want = self.fault.offset - self.body_sent
                if len(self.buf) >= want:
                    raise _Hit(bytes(out) + self.buf[:want])
            taken = self._step()
            if taken is None:
                return bytes(out)
            part, self.buf = self.buf[:taken], self.buf[taken:]
            out += part
            if self.head_ended and self._target("head"):
                raise _Hit(bytes(out))
            if self.state == "done":
                self.state = "head"
                if self._target("after"):
                    raise _Hit(bytes(out))

    def _step(self):
        """Consumes one unit of the answer; returns its length, or None when
        more bytes are needed."""
        self.head_ended = False
        if self.state == "head":
            end = self.buf.find(b"\r\n\r\n")
            if end < 0:
                return None
            self.answer += 1
            self.body_sent = 0
            self.head_ended = True
            fields = self.buf[:end].decode("latin-1").lower().split("\r\n")[1:]
            headers = dict(f.split(":", 1) for f in fields if ":" in f)
            if "chunked" in headers.get("transfer-encoding", ""):
                self.state = "size"
            else:
                self.left = int(headers.get("content-length", "0"))
                self.state = "length" if self.left else "done"
            return end + 4
        if self.state in ("length", "data"):
            # Body bytes: of a body with a length (then done) or of a chunk
            # with its line break (then the next chunk's size).
            if not self.buf:
                return None
            n = min(self.left, len(self.buf))
            self.left -= n
            self.body_sent += n
            if not self.left:
                self.state = "done" if self.state == "length" else "size"
            return n
        if self.state in ("size", "trailer"):
            end = self.buf.find(b"\r\n")
            if end < 0:
                return None
            line = self.buf[:end]
            if self.state == "size":
                self.left = int(line.split(b";")[0], 16) + 2
                self.state = "data" if self.left > 2 else "trailer"
            elif not line:
                self.state = "done"
            self.body_sent += end + 2
            return end + 2
        raise AssertionError(self.state)


class _TLSRecords:
    """Passes on the raw stream up to the end of the server's first TLS record."""

    def __init__(self):
        self.seen = b""

    def feed(self, data):
        self.seen += data
        if len(self.seen) >= 5:
            end = 5 + int.from_bytes(self.seen[3:5], "big")
            if len(self.seen) >= end:
                raise _Hit(data[:len(data) - (len(self.seen) - end)])
        return data


class _Loop:
    """One event loop on a thread of its own, for every relay of the process."""

    _lock = threading.Lock()
    _loop = None

    @classmethod
    def get(cls):
        with cls._lock:
            if cls._loop is None:
                cls._loop = asyncio.new_event_loop()
                threading.Thread(target=cls._loop.run_forever, daemon=True).start()
            return cls._loop


class Relay:
    def __init__(self, listen, upstream, fault=None, tls=None, alpn="h2"):
        if fault and fault.at in HTTP_MOMENTS and not tls:
            raise ValueError("%s needs the relay to end TLS (tls=(cert, key))" % fault)
        if fault and fault.action == "reset_stream" and (
                alpn != "h2" or fault.at not in ("head", "body")):
            raise ValueError("%s: only at an HTTP/2 answer's head or body" % fault)
        if fault and fault.at == "end" and alpn != "h2":
            raise ValueError("%s: only over HTTP/2" % fault)
        self.listen, self.upstream, self.fault, self.alpn = listen, upstream, fault, alpn
        self.hits = 0
        self.misses = 0
        self.paths = []
        self.struck_path = None
        self.accepted = 0
        self._client_tls = self._upstream_tls = None
        if tls:
            self._client_tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            self._client_tls.load_cert_chain(*tls)
            self._client_tls.set_alpn_protocols([alpn])
            self._upstream_tls = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
            self._upstream_tls.check_hostname = False
            self._upstream_tls.verify_mode = ssl.CERT_NONE
            self._upstream_tls.set_alpn_protocols([alpn])
        self._loop = _Loop.get()
        self._server = None
        self._tasks = set()

    def __enter__(self):
        self._call(self._start())
        return self

    def __exit__(self, *exc):
        self._call(self._stop())
        return False

    def _call(self, coro):
        return asyncio.run_coroutine_threadsafe(coro, self._loop).result(timeout=30)

    async def _start(self):
        self._server = await asyncio.start_server(self._serve, *self.listen,
                                                  ssl=self._client_tls, reuse_address=True)

    async def _stop(self):
        self._server.close()
        for task in list(self._tasks):
            task.cancel()
        await asyncio.gather(*self._tasks, return_exceptions=True)

    def _for_this_connection(self):
        self.accepted += 1
        f = self.fault
        return f if f and (f.connections is None or self.accepted in f.connections) else None

    async def _serve(self, reader, writer):
        task = asyncio.current_task()
        self._tasks.add(task)
        fault = self._for_this_connection()
        up_writer = None
        try:
            if fault and fault.at in ("accept", "handshake"):
                self.hits += 1
                await self._act(fault.action, reader, writer)
                return
            up_reader, up_writer = await asyncio.open_connection(
                *self.upstream, ssl=self._upstream_tls,
                server_hostname=API_HOST if self._upstream_tls else None)
            requests = _H2Requests() if self._client_tls and self.alpn == "h2" else None
            pump = asyncio.ensure_future(self._pump(reader, up_writer, requests))
            try:
                struck = await self._answers(fault, up_reader, writer, requests)
            finally:
                pump.cancel()
                await asyncio.gather(pump, return_exceptions=True)
            if struck:
                # Only now is the client's side read by nobody else.
                self.hits += 1
                await self._act(fault.action, reader, writer)
        except (OSError, asyncio.IncompleteReadError):
            pass  # the client or the server went away: nothing left to break
        finally:
            for w in (writer, up_writer):
                if w is not None:
                    w.transport.abort()
            self._tasks.discard(task)

    async def _pump(self, reader, writer, requests=None):
        try:
            while data := await reader.read(65536):
                if requests:
                    known = len(requests.paths)
                    requests.feed(data)
                    self.paths += list(requests.paths.values())[known:]
                writer.write(data)
                await writer.drain()
        except OSError:
            pass

    async def _answers(self, fault, up_reader, writer, requests=None):
        """Passes the server's bytes on; True once the fault's moment came
        (what came before it passed on), False when the server closed."""
        if fault is None:
            tracker = None
        elif fault.at == "hello":
            tracker = _TLSRecords()
        elif self.alpn == "h2":
            tracker = _H2Answers(fault)
        else:
            tracker = _H1Answers(fault)
        struck_stream = False
        while data := await up_reader.read(65536):
            try:
                out = tracker.feed(data) if tracker else data
            except _Hit as hit:
                writer.write(hit.args[0])
                if requests and getattr(tracker, "struck", None):
                    self.struck_path = requests.paths.get(tracker.struck)
                return True
            writer.write(out)
            await writer.drain()
            if getattr(tracker, "reset_stream", None) is not None and not struck_stream:
                struck_stream = True
                self.hits += 1
        if tracker and not struck_stream:
            self.misses += 1
        return False

    async def _flushed(self, writer):
        await writer.drain()
        transports = [writer.transport]
        inner = getattr(writer.transport, "_ssl_protocol", None)
        if inner is not None:
            transports.append(inner._transport)
        for _ in range(500):
            if all(t.get_write_buffer_size() == 0 for t in transports if t):
                return
            await asyncio.sleep(0.01)

    async def _discard_until_closed(self, reader, seconds):
        try:
            async with asyncio.timeout(seconds):
                while await reader.read(65536):
                    pass
        except (TimeoutError, OSError):
            pass

    async def _act(self, action, reader, writer):
        await self._flushed(writer)
        sock = writer.get_extra_info("socket")
        if action == "cut":
            sock.shutdown(socket.SHUT_WR)
            await self._discard_until_closed(reader, DRAIN_LIMIT)
        elif action == "reset":
            await asyncio.sleep(RESET_PAUSE)
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        elif action == "stall":
            await self._discard_until_closed(reader, STALL_LIMIT)
        else:
            raise ValueError(action)
        writer.transport.abort()
