"""A fake Hacker News API behind an HTTP CONNECT proxy, for end-to-end tests.

    PYTHONPATH=tests /usr/bin/python3 -m support.fake_api --config CONFIG.json [--workdir DIR] [--max-seconds N]

Listens on 127.0.0.1 (ephemeral port) and, once ready, prints one JSON line:
    {"proxy_url": "http://127.0.0.1:PORT", "ca_file": ..., "log_file": ...}
then serves until SIGTERM/SIGINT, until its standard input (when a pipe)
closes, or until --max-seconds have passed.

The client reaches it the way a user behind a corporate proxy reaches the real
API: HTTPS_PROXY names this proxy, SSL_CERT_FILE the test CA. With the
"origin" key it also serves as the API host itself, TLS from the first byte,
on the address given (127.0.0.1:443 in a test's own network namespace, where
the API host's name leads there); the ready line then adds "origin". A CONNECT is
answered by terminating TLS here (certificate for the API host, ALPN h2 and
http/1.1) and serving the tunnel's requests from the configured routes;
absolute-form plain HTTP requests are served from the same routes. The config
keys are described in README.md beside this file. Every connect, handshake and
request is logged as one JSON line in the log file.
"""

import argparse
import asyncio
import base64
import http
import itertools
import json
import os
import shutil
import signal
import ssl
import stat
import sys
import tempfile
import traceback
import warnings

from support import certs, h2_server, routes

API_HOST = "hacker-news.firebaseio.com"
NO_BODY_STATUSES = {204, 304}
MAX_HEAD = 64 * 1024


class EventLog:
    """Appends one JSON object per line; each line is written and flushed whole."""

    def __init__(self, path):
        self._file = open(path, "a", encoding="utf-8")

    def write(self, **event):
        self._file.write(json.dumps(event) + "\n")
        self._file.flush()


class Request:
    def __init__(self, method, target, version, headers):
        self.method, self.target, self.version = method, target, version
        self.headers = headers  # (lower-case name, value) pairs in order

    def header(self, name):
        values = [v for n, v in self.headers if n == name]
        return ", ".join(values) if values else None

    def header_dict(self):
        out = {}
        for n, v in self.headers:
            out[n] = out[n] + ", " + v if n in out else v
        return out

    def keep_alive(self):
        tokens = [t.strip().lower() for t in (self.header("connection") or "").split(",")]
        if self.version == "HTTP/1.0":
            return "keep-alive" in tokens
        return "close" not in tokens


class BadRequest(Exception):
    pass


async def read_request(reader):
    """Reads one request head; None at a clean end of the connection."""
    try:
        data = await reader.readuntil(b"\r\n\r\n")
    except asyncio.IncompleteReadError as e:
        if e.partial.strip():
            raise BadRequest("connection ended inside a request head")
        return None
    except asyncio.LimitOverrunError:
        raise BadRequest("request head too large")
    lines = data.decode("latin-1").split("\r\n")
    while lines and not lines[0]:
        lines.pop(0)
    parts = lines[0].split(" ") if lines else []
    if len(parts) != 3:
        raise BadRequest("bad request line %r" % (lines[0] if lines else ""))
    headers = []
    for line in lines[1:]:
        if line:
            name, _, value = line.partition(":")
            headers.append((name.strip().lower(), value.strip()))
    request = Request(parts[0], parts[1], parts[2], headers)
    length = request.header("content-length")
    if length and length.isdigit() and int(length) > 0:
        await reader.readexactly(int(length))
    return request


def request_path(target):
    """The origin-form path?query of a request target (absolute-form included)."""
    if target.startswith("http://") or target.startswith("https://"):
        rest = target.split("://", 1)[1]
        slash = rest.find("/")
        return rest[slash:] if slash >= 0 else "/"
    return target


def reason(status):
    try:
        return http.HTTPStatus(status).phrase
    except ValueError:
        return "Status"


# What trickle_head sends again and again: an interim answer (103 Early Hints).
TRICKLED_HEAD = b"HTTP/1.1 103 Early Hints\r\nLink: </style.css>; rel=preload\r\n\r\n"


async def send_h1_response(writer, plan, keep_alive):
    """Carries out a Plan on an HTTP/1.1 connection; returns whether it stays usable."""
    if plan.delay:
        await asyncio.sleep(plan.delay)
    if plan.action == "reset":
        writer.transport.abort()
        return False
    if plan.action == "stall_head":
        await asyncio.sleep(plan.seconds)
        writer.transport.abort()
        return False
    if plan.action == "trickle_head":
        # Interim answers, one every `seconds`, and never the final one.
        while not writer.transport.is_closing():
            writer.write(TRICKLED_HEAD)
            await writer.drain()
            await asyncio.sleep(plan.seconds)
        return False

    head = ["HTTP/1.1 %d %s" % (plan.status, reason(plan.status))]
    head += ["%s: %s" % (n, v) for n, v in plan.headers]
    if not plan.has_header("content-type"):
        head.append("Content-Type: application/json; charset=utf-8")
    bodyless = plan.status in NO_BODY_STATUSES or 100 <= plan.status < 200
    chunked = False
    if not bodyless and not plan.has_header("content-length") and not plan.has_header(
            "transfer-encoding"):
        if plan.length is not None:
            head.append("Content-Length: %d" % plan.length)
        else:
            head.append("Transfer-Encoding: chunked")
            chunked = True
    if not keep_alive:
        head.append("Connection: close")
    # The head goes out with the first piece of the body: one write (one TLS
    # record) for a small answer.
    pending = ("\r\n".join(head) + "\r\n\r\n").encode("latin-1")

    def frame(data):
        return b"%x\r\n%s\r\n" % (len(data), data) if chunked else data

    if bodyless:
        writer.write(pending)
        await writer.drain()
        return keep_alive
    if plan.action == "trickle":
        # The head, then the body one byte every `seconds`.
        writer.write(pending)
        await writer.drain()
        for chunk in plan.chunks():
            for at in range(len(chunk)):
                await asyncio.sleep(plan.seconds)
                if writer.transport.is_closing():
                    return False
                writer.write(frame(chunk[at:at + 1]))
                await writer.drain()
        if chunked:
            writer.write(b"0\r\n\r\n")
        await writer.drain()
        return keep_alive
    limit = plan.partial if plan.action else None
    sent = 0
    for chunk in plan.chunks():
        if limit is not None:
            chunk = chunk[:limit - sent]
        if chunk:
            writer.write(pending + frame(chunk))
            pending = b""
            sent += len(chunk)
            await writer.drain()
        if limit is not None and sent >= limit:
            break
    if pending:
        writer.write(pending)
    if plan.action == "stall_body":
        await asyncio.sleep(plan.seconds)
    if plan.action:
        writer.transport.abort()
        return False
    if chunked:
        writer.write(b"0\r\n\r\n")
    await writer.drain()
    return keep_alive


class FakeService:
    def __init__(self, config, workdir, log):
        self.config = config
        self.log = log
        self.router = routes.Router(config)
        self.conn_ids = itertools.count(1)
        self.proxy_auth = config.get("proxy_auth")
        self.max_streams = int(config.get("max_streams", 100))
        self.connect_delay = float(config.get("connect_delay_ms", 0)) / 1000.0
        hosts = [API_HOST] + list(config.get("extra_hosts", []))
        mode = config.get("tls", "ok")
        ca = config.get("ca")
        self.ca_file, cert, key = certs.make_certificates(
            workdir, mode, hosts, ca=(ca["cert"], ca["key"]) if ca else None)
        self.tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.tls.load_cert_chain(cert, key)
        self.tls.set_alpn_protocols(["h2", "http/1.1"] if config.get("http2", True)
                                    else ["http/1.1"])
        if mode == "tls11_only":
            with warnings.catch_warnings():
                warnings.simplefilter("ignore", DeprecationWarning)
                self.tls.minimum_version = ssl.TLSVersion.TLSv1_1
                self.tls.maximum_version = ssl.TLSVersion.TLSv1_1
            self.tls.set_ciphers("DEFAULT:@SECLEVEL=0")
        self.tls.sni_callback = self._remember_sni
        self.sni = {}

    def _remember_sni(self, ssl_object, server_name, _context):
        self.sni[id(ssl_object)] = server_name

    def _auth_ok(self, value):
        if not self.proxy_auth:
            return True
        expected = "Basic " + base64.b64encode(self.proxy_auth.encode()).decode()
        return value == expected

    async def handle(self, reader, writer):
        await self._guarded(self._serve, reader, writer)

    async def handle_origin(self, reader, writer):
        await self._guarded(self._serve_origin, reader, writer)

    async def _guarded(self, serve, reader, writer):
        conn = next(self.conn_ids)
        try:
            await serve(conn, reader, writer)
        except (ConnectionError, BadRequest, ssl.SSLError, asyncio.IncompleteReadError,
                asyncio.TimeoutError):
            pass
        except Exception:  # a fault of this service: show it, keep serving others
            traceback.print_exc()
        finally:
            writer.transport.abort()

    async def _reject_auth(self, writer):
        writer.write(b"HTTP/1.1 407 Proxy Authentication Required\r\n"
                     b"Proxy-Authenticate: Basic realm=\"fake-api\"\r\n"
                     b"Content-Length: 0\r\n\r\n")
        await writer.drain()

    async def _serve(self, conn, reader, writer):
        while True:
            request = await read_request(reader)
            if request is None:
                return
            auth = request.header("proxy-authorization")
            if request.method == "CONNECT":
                accepted = self._auth_ok(auth)
                self.log.write(event="connect", conn=conn, target=request.target,
                               proxy_authorization=auth, accepted=accepted)
                if not accepted:
                    await self._reject_auth(writer)
                    continue
                if self.connect_delay:
                    await asyncio.sleep(self.connect_delay)
                writer.write(b"HTTP/1.1 200 Connection established\r\n\r\n")
                await writer.drain()
                await self._serve_tunnel(conn, reader, writer)
                return
            absolute = "://" in request.target
            if absolute and not self._auth_ok(auth):
                self.log.write(event="proxy_auth_rejected", conn=conn, target=request.target,
                               proxy_authorization=auth)
                await self._reject_auth(writer)
                continue
            if not await self.serve_h1(conn, "plain", request, writer):
                return

    async def _serve_origin(self, conn, reader, writer):
        local = writer.get_extra_info("sockname")
        self.log.write(event="accept", conn=conn, local=format_address(local[0], local[1]))
        await self._serve_tunnel(conn, reader, writer)

    async def serve_h1(self, conn, alpn, request, writer):
        path = request_path(request.target)
        event = dict(event="request", conn=conn, alpn=alpn, method=request.method, path=path,
                     headers=request.header_dict())
        if path != request.target:
            event["url"] = request.target
        self.log.write(**event)
        plan = self.router.plan(path)
        keep = await send_h1_response(writer, plan, request.keep_alive())
        self.log.write(event="response", conn=conn, path=path, status=plan.status,
                       action=plan.action)
        return keep

    async def _serve_tunnel(self, conn, reader, writer):
        try:
            # Generous: a client under valgrind or a sanitizer on a loaded
            # machine can take many seconds over its part of the handshake.
            await writer.start_tls(self.tls, ssl_handshake_timeout=60)
        except (ssl.SSLError, ConnectionError, OSError, asyncio.TimeoutError) as e:
            self.log.write(event="tls_error", conn=conn, error=str(e) or type(e).__name__)
            return
        ssl_object = writer.get_extra_info("ssl_object")
        alpn = ssl_object.selected_alpn_protocol() or "http/1.1"
        self.log.write(event="tls", conn=conn, alpn=alpn, version=ssl_object.version(),
                       sni=self.sni.pop(id(ssl_object), None),
                       session_reused=ssl_object.session_reused)
        if alpn == "h2":
            await h2_server.H2Session(self, conn, reader, writer).run()
            return
        while True:
            request = await read_request(reader)
            if request is None or not await self.serve_h1(conn, alpn, request, writer):
                return


def format_address(host, port):
    return "[%s]:%d" % (host, port) if ":" in host else "%s:%d" % (host, port)


def parse_address(text):
    host, _, port = text.rpartition(":")
    return host.strip("[]"), int(port)


def stdin_is_lifeline():
    try:
        mode = os.fstat(0).st_mode
    except OSError:
        return False
    return stat.S_ISFIFO(mode) or stat.S_ISSOCK(mode)


async def main_async(args):
    with open(args.config, encoding="utf-8") as f:
        config = json.load(f)
    workdir = args.workdir or tempfile.mkdtemp(prefix="fake-api-")
    os.makedirs(workdir, exist_ok=True)
    log_file = os.path.join(os.path.abspath(workdir), "requests.jsonl")
    try:
        service = FakeService(config, workdir, EventLog(log_file))
        server = await asyncio.start_server(service.handle, "127.0.0.1", 0, limit=MAX_HEAD)
        port = server.sockets[0].getsockname()[1]
        ready = {"proxy_url": "http://127.0.0.1:%d" % port, "ca_file": service.ca_file,
                 "log_file": log_file}
        servers = [server]
        if config.get("origin"):
            host, origin_port = parse_address(config["origin"])
            origin = await asyncio.start_server(service.handle_origin, host, origin_port,
                                                limit=MAX_HEAD, reuse_address=True)
            servers.append(origin)
            ready["origin"] = format_address(host, origin.sockets[0].getsockname()[1])
        loop = asyncio.get_running_loop()
        stop = asyncio.Event()
        for sig in (signal.SIGTERM, signal.SIGINT):
            loop.add_signal_handler(sig, stop.set)
        if stdin_is_lifeline():
            def on_stdin():
                if not os.read(0, 4096):
                    loop.remove_reader(0)
                    stop.set()
            loop.add_reader(0, on_stdin)
        print(json.dumps(ready), flush=True)
        try:
            await asyncio.wait_for(stop.wait(), timeout=args.max_seconds)
        except asyncio.TimeoutError:
            print("fake_api: stopping after %s seconds" % args.max_seconds, file=sys.stderr)
        for listener in servers:
            listener.close()
    finally:
        if not args.workdir:
            shutil.rmtree(workdir, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description="Fake Hacker News API behind a proxy.")
    parser.add_argument("--config", required=True, help="JSON config file (see README.md)")
    parser.add_argument("--workdir", help="directory for certificates and log (kept)")
    parser.add_argument("--max-seconds", type=float, default=900,
                        help="stop after this many seconds at the latest")
    asyncio.run(main_async(parser.parse_args()))


if __name__ == "__main__":
    main()
