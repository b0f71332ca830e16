"""The HTTP/2 side of the fake API: one H2Session per TLS connection that chose h2.

Each request stream is answered by its own asyncio task, so per-route delays
let answers complete in any order on one connection. Body data respects the
peer's flow-control windows (a 64 MiB body waits for WINDOW_UPDATEs rather
than being buffered). Misbehaviour on HTTP/2:
  reset       RST_STREAM (INTERNAL_ERROR) before any HEADERS
  stall_head  nothing for `seconds`, then RST_STREAM (CANCEL)
  cut         HEADERS with the full content-length, part of the body, then the
              whole TCP connection is dropped
  reset_body  HEADERS, part of the body, then RST_STREAM (INTERNAL_ERROR); with
              the route's one_write all three leave in one write (one TLS
              record), so that the client reads them in one go
  stall_body  HEADERS, part of the body, nothing for `seconds`, then RST_STREAM (CANCEL)
  trickle     HEADERS, then the body one byte every `seconds`
  trickle_head  an interim HEADERS (103) every `seconds`, never the final one
"""

import asyncio

import h2.config
import h2.connection
import h2.events
import h2.exceptions
import h2.settings
from h2.errors import ErrorCodes

# Headers that HTTP/2 forbids; a route may list them for HTTP/1.1 only.
CONNECTION_HEADERS = {"connection", "keep-alive", "proxy-connection", "transfer-encoding",
                      "upgrade"}


# An answer's frames are written together (one TLS record and one send for
# a small answer, as a real server's would be); long bodies go out in pieces.
FLUSH_BYTES = 64 * 1024


class StreamGone(Exception):
    pass


class H2Session:
    def __init__(self, service, conn, reader, writer):
        self.service, self.conn, self.reader, self.writer = service, conn, reader, writer
        self.h2 = h2.connection.H2Connection(
            h2.config.H2Configuration(client_side=False, header_encoding="utf-8"))
        self.h2.local_settings = h2.settings.Settings(client=False, initial_values={
            h2.settings.SettingCodes.MAX_CONCURRENT_STREAMS: service.max_streams,
            h2.settings.SettingCodes.MAX_HEADER_LIST_SIZE:
                self.h2.DEFAULT_MAX_HEADER_LIST_SIZE,
        })
        self.window_opened = asyncio.Event()
        self.tasks = {}
        self.gone = set()  # streams reset by the peer
        self.closed = False
        self.queued = 0  # body bytes queued since the last flush

    async def flush(self):
        if self.writer.is_closing():
            # The peer is gone: asyncio would accept (and warn about) every
            # further write without ever failing, so senders must stop here.
            self.closed = True
            self._wake_senders()
            raise ConnectionResetError("connection closed by the client")
        data = self.h2.data_to_send()
        if data and not self.closed:
            self.writer.write(data)
            await self.writer.drain()

    def _wake_senders(self):
        self.window_opened.set()
        self.window_opened = asyncio.Event()

    async def run(self):
        self.h2.initiate_connection()
        await self.flush()
        try:
            while True:
                data = await self.reader.read(65536)
                if not data:
                    return
                try:
                    events = self.h2.receive_data(data)
                except h2.exceptions.ProtocolError:
                    await self.flush()
                    return
                for event in events:
                    if isinstance(event, h2.events.RequestReceived):
                        task = asyncio.create_task(self._answer(event))
                        self.tasks[event.stream_id] = task
                        task.add_done_callback(
                            lambda _t, sid=event.stream_id: self.tasks.pop(sid, None))
                    elif isinstance(event, h2.events.DataReceived):
                        self.h2.acknowledge_received_data(event.flow_controlled_length,
                                                          event.stream_id)
                    elif isinstance(event, h2.events.StreamReset):
                        self.gone.add(event.stream_id)
                        self._wake_senders()
                    elif isinstance(event, (h2.events.WindowUpdated,
                                            h2.events.RemoteSettingsChanged)):
                        self._wake_senders()
                    elif isinstance(event, h2.events.ConnectionTerminated):
                        await self.flush()
                        return
                await self.flush()
        finally:
            self.closed = True
            self._wake_senders()
            for task in list(self.tasks.values()):
                task.cancel()

    async def _answer(self, event):
        try:
            plan, path = await self._respond(event)
            self.service.log.write(event="response", conn=self.conn, path=path,
                                   status=plan.status, action=plan.action)
        except (StreamGone, h2.exceptions.StreamClosedError, ConnectionError):
            pass
        except h2.exceptions.ProtocolError:
            pass

    async def _send_body(self, sid, data):
        """Queues data on the stream; it goes out with the next flush, or at
        once when the queue is long or the window is shut."""
        view = memoryview(data)
        while view:
            if self.closed or sid in self.gone:
                raise StreamGone()
            room = min(self.h2.local_flow_control_window(sid), self.h2.max_outbound_frame_size)
            if room <= 0:
                await self.flush()
                await self.window_opened.wait()
                continue
            piece = bytes(view[:room])
            view = view[room:]
            self.h2.send_data(sid, piece)
            self.queued += len(piece)
            if self.queued >= FLUSH_BYTES:
                self.queued = 0
                await self.flush()

    async def _reset(self, sid, code):
        if not self.closed and sid not in self.gone:
            self.h2.reset_stream(sid, code)
            await self.flush()

    async def _respond(self, event):
        sid = event.stream_id
        pseudo = {n: v for n, v in event.headers if n.startswith(":")}
        headers = {}
        for n, v in event.headers:
            if not n.startswith(":") or n in (":authority", ":scheme"):
                headers[n] = headers[n] + ", " + v if n in headers else v
        path = pseudo.get(":path", "")
        self.service.log.write(event="request", conn=self.conn, alpn="h2",
                               method=pseudo.get(":method"), path=path, headers=headers)
        plan = self.service.router.plan(path)
        if plan.delay:
            await asyncio.sleep(plan.delay)
        if plan.action == "reset":
            await self._reset(sid, ErrorCodes.INTERNAL_ERROR)
            return plan, path
        if plan.action == "stall_head":
            await asyncio.sleep(plan.seconds)
            await self._reset(sid, ErrorCodes.CANCEL)
            return plan, path
        if plan.action == "trickle_head":
            while True:
                if sid in self.gone or self.closed:
                    raise StreamGone()
                self.h2.send_headers(sid, [(":status", "103"),
                                           ("link", "</style.css>; rel=preload")])
                await self.flush()
                await asyncio.sleep(plan.seconds)

        head = [(":status", str(plan.status))]
        head += [(n.lower(), v) for n, v in plan.headers if n.lower() not in CONNECTION_HEADERS]
        if not plan.has_header("content-type"):
            head.append(("content-type", "application/json; charset=utf-8"))
        if plan.length is not None and not plan.has_header("content-length"):
            head.append(("content-length", str(plan.length)))
        if sid in self.gone or self.closed:
            raise StreamGone()
        self.h2.send_headers(sid, head, end_stream=(plan.length == 0 and not plan.action))
        if plan.length == 0 and not plan.action:
            await self.flush()
            return plan, path

        if plan.action == "trickle":
            await self.flush()
            for chunk in plan.chunks():
                for at in range(len(chunk)):
                    await asyncio.sleep(plan.seconds)
                    await self._send_body(sid, chunk[at:at + 1])
                    await self.flush()
            self.h2.end_stream(sid)
            await self.flush()
            return plan, path
        limit = plan.partial if plan.action else None
        sent = 0
        for chunk in plan.chunks():
            if limit is not None:
                chunk = chunk[:limit - sent]
            await self._send_body(sid, chunk)
            sent += len(chunk)
            if limit is not None and sent >= limit:
                break
        if sid in self.gone or self.closed:
            raise StreamGone()
        if plan.action is None:
            self.h2.end_stream(sid)
        together = plan.action == "reset_body" and plan.one_write
        if together:
            self.h2.reset_stream(sid, ErrorCodes.INTERNAL_ERROR)
        await self.flush()
        if plan.action == "cut":
            self.writer.transport.abort()
        elif plan.action == "reset_body" and not together:
            await self._reset(sid, ErrorCodes.INTERNAL_ERROR)
        elif plan.action == "stall_body":
            await asyncio.sleep(plan.seconds)
            await self._reset(sid, ErrorCodes.CANCEL)
        return plan, path
