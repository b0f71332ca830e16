"""Real proxies from Debian's packages, started on loopback for one test.

Each launcher writes a configuration into a directory of its own under the
caller's workdir (name: that directory's name), and returns a Proxy, a
netns.Server that starts the daemon in the foreground on __enter__, is
ready once its port accepts connections and stops it on __exit__. The
daemons resolve the API host the way the system does, so they are meant to
run inside the namespace of netns.py, whose /etc/hosts maps it to loopback.

    with proxies.squid(workdir, auth=("reader", "p@ss")) as proxy:
        env["HTTPS_PROXY"] = proxy.url   # http://reader:p%40ss@127.0.0.1:PORT

  squid(workdir, auth=None, deny_connect=False)   CONNECT proxy, basic auth
  squid_bump(workdir, ca, ca_key)                 CONNECT proxy that intercepts
                                                  TLS (ssl_bump): it answers
                                                  with certificates it signs
                                                  with the CA, and trusts only
                                                  the CA upstream
  tinyproxy(workdir, max_clients=200)             CONNECT proxy
  stunnel(workdir, upstream, cert, key, host)     TLS in front of the proxy on
                                                  port upstream: https://host:PORT
  microsocks(workdir, auth=None, scheme="socks5") SOCKS5, user/password auth

Proxy.url is the proxy URL for HTTPS_PROXY, credentials percent-encoded in
it; Proxy.port its port; Proxy.log() what the daemon wrote (its output and
its log files: squid's access log names every CONNECT).
"""

import os
import shutil
import socket
import subprocess
import urllib.parse

from support import netns

# squid-openssl's certificate generator, which squid_bump needs.
CERTGEN = "/usr/lib/squid/security_file_certgen"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def proxy_url(scheme, host, port, auth=None):
    """A proxy URL with the user name and password percent-encoded."""
    userinfo = ""
    if auth:
        user, password = auth
        userinfo = "%s:%s@" % (urllib.parse.quote(user, safe=""),
                               urllib.parse.quote(password, safe=""))
    return "%s://%s%s:%d" % (scheme, userinfo, host, port)


class Proxy(netns.Server):
    """A proxy daemon as a netns.Server, with its URL and its own log files."""

    def __init__(self, argv, port, url, directory, log_files=()):
        super().__init__(argv, port=port, cwd=directory)
        self.url, self.directory = url, directory
        self._log_files = [os.path.join(directory, f) for f in log_files]

    def log(self):
        """Everything the daemon wrote: its output and its log files."""
        parts = [self.output()]
        for path in self._log_files:
            try:
                with open(path, "rb") as f:
                    parts.append(f.read().decode(errors="replace"))
            except OSError:
                pass
        return "\n".join(parts)


def _directory(workdir, name, owner=None):
    path = os.path.join(workdir, name)
    os.makedirs(path, exist_ok=True)
    if owner:
        # The daemon drops root for this user and still writes its logs here.
        os.chmod(workdir, 0o755)
        shutil.chown(path, owner, owner if owner != "nobody" else "nogroup")
    return path


def _write(path, text, mode=0o644):
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    os.chmod(path, mode)


def squid(workdir, auth=None, deny_connect=False, name="squid"):
    """squid 5 as a CONNECT proxy on 127.0.0.1, caching nothing. With auth
    (user, password) it asks for basic proxy authentication; deny_connect
    makes it refuse every CONNECT with 403."""
    d = _directory(workdir, name, owner="proxy")
    port = free_port()
    rules = []
    if deny_connect:
        rules.append("http_access deny CONNECT")
    if auth:
        user, password = auth
        digest = subprocess.run(["openssl", "passwd", "-apr1", "-stdin"], input=password.encode(),
                                capture_output=True, check=True, timeout=30).stdout.decode().strip()
        _write(os.path.join(d, "passwd"), "%s:%s\n" % (user, digest))
        rules += ["auth_param basic program /usr/lib/squid/basic_ncsa_auth %s/passwd" % d,
                  "auth_param basic realm quire-test",
                  "acl authenticated proxy_auth REQUIRED",
                  "http_access allow CONNECT SSL_ports authenticated"]
    else:
        rules.append("http_access allow CONNECT SSL_ports")
    config = "\n".join([
        "http_port 127.0.0.1:%d" % port,
        *_squid_basics(d),
        "http_access deny !CONNECT",
        "http_access deny CONNECT !SSL_ports",
        *rules,
        "http_access deny all",
        ""])
    _write(os.path.join(d, "squid.conf"), config)
    return Proxy(["squid", "-N", "-f", os.path.join(d, "squid.conf")], port,
                 proxy_url("http", "127.0.0.1", port, auth), d,
                 ("cache.log", "access.log"))


def _squid_basics(d):
    """What every squid of the tests sets: its files in d, no cache, no
    helpers it does not need, names from /etc/hosts (no name server is
    reachable in the namespace), and the ACLs for CONNECT to port 443."""
    return ["visible_hostname quire-test-proxy",
            "pid_filename %s/squid.pid" % d,
            "cache_log %s/cache.log" % d,
            "access_log stdio:%s/access.log" % d,
            "cache deny all",
            "cache_mem 8 MB",
            "netdb_filename none",
            "pinger_enable off",
            "shutdown_lifetime 0 seconds",
            "dns_nameservers 127.0.0.1",
            "acl SSL_ports port 443",
            "acl CONNECT method CONNECT"]


def squid_bump(workdir, ca, ca_key, name="squid-bump"):
    """squid (Debian's squid-openssl) as a CONNECT proxy that bumps every
    tunnel: it ends the client's TLS itself with a certificate for the host
    signed by ca/ca_key, reads the requests, and sends them on over TLS
    connections of its own, trusting ca alone. HTTP/1.1 on both sides."""
    d = _directory(workdir, name, owner="proxy")
    port = free_port()
    db = os.path.join(d, "ssl_db")
    subprocess.run([CERTGEN, "-c", "-s", db, "-M", "4MB"],
                   check=True, capture_output=True, timeout=30)
    shutil.chown(db, "proxy", "proxy")
    for root, dirs, files in os.walk(db):
        for entry in dirs + files:
            shutil.chown(os.path.join(root, entry), "proxy", "proxy")
    signer = os.path.join(d, "signer.pem")
    with open(signer, "w", encoding="ascii") as out:
        for path in (ca, ca_key):
            with open(path, encoding="ascii") as f:
                out.write(f.read())
    os.chmod(signer, 0o644)
    config = "\n".join([
        "http_port 127.0.0.1:%d ssl-bump tls-cert=%s generate-host-certificates=on "
        "dynamic_cert_mem_cache_size=4MB" % (port, signer),
        "sslcrtd_program %s -s %s -M 4MB" % (CERTGEN, db),
        "sslcrtd_children 4",
        "acl step1 at_step SslBump1",
        "ssl_bump peek step1",
        "ssl_bump bump all",
        "tls_outgoing_options cafile=%s" % ca,
        *_squid_basics(d),
        "http_access deny CONNECT !SSL_ports",
        "http_access allow localhost",
        "http_access deny all",
        ""])
    _write(os.path.join(d, "squid.conf"), config)
    return Proxy(["squid", "-N", "-f", os.path.join(d, "squid.conf")], port,
                 proxy_url("http", "127.0.0.1", port), d, ("cache.log", "access.log"))


def tinyproxy(workdir, name="tinyproxy", max_clients=200):
    """tinyproxy as a CONNECT proxy on 127.0.0.1, to port 443 only, with at
    most max_clients connections at once (the next ones wait)."""
    d = _directory(workdir, name, owner="nobody")
    port = free_port()
    _write(os.path.join(d, "tinyproxy.conf"), "\n".join([
        "User nobody",
        "Group nogroup",
        "Port %d" % port,
        "Listen 127.0.0.1",
        "Timeout 120",
        "MaxClients %d" % max_clients,
        "LogFile \"%s/tinyproxy.log\"" % d,
        "LogLevel Info",
        "Allow 127.0.0.1",
        "ConnectPort 443",
        ""]))
    return Proxy(["tinyproxy", "-d", "-c", os.path.join(d, "tinyproxy.conf")], port,
                 proxy_url("http", "127.0.0.1", port), d, ("tinyproxy.log",))


def stunnel(workdir, upstream, cert_file, key_file, host="localhost", auth=None,
            name="stunnel"):
    """stunnel terminating TLS on 127.0.0.1 with cert_file and passing the
    plain stream on to the proxy at port upstream: an https proxy reached as
    https://host:PORT (host must name 127.0.0.1 in /etc/hosts)."""
    d = _directory(workdir, name)
    port = free_port()
    _write(os.path.join(d, "stunnel.conf"), "\n".join([
        "foreground = yes",
        "pid =",
        "output = %s/stunnel.log" % d,
        "[https-proxy]",
        "accept = 127.0.0.1:%d" % port,
        "connect = 127.0.0.1:%d" % upstream,
        "cert = %s" % cert_file,
        "key = %s" % key_file,
        ""]))
    return Proxy(["stunnel4", os.path.join(d, "stunnel.conf")], port,
                 proxy_url("https", host, port, auth), d, ("stunnel.log",))


def microsocks(workdir, auth=None, scheme="socks5", name="microsocks"):
    """microsocks, a SOCKS5 server on 127.0.0.1; with auth (user, password)
    it takes only username/password authentication."""
    d = _directory(workdir, name)
    port = free_port()
    argv = ["microsocks", "-i", "127.0.0.1", "-p", str(port)]
    if auth:
        argv += ["-u", auth[0], "-P", auth[1]]
    return Proxy(argv, port, proxy_url(scheme, "127.0.0.1", port, auth), d)
