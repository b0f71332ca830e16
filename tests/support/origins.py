"""Real origins from Debian's packages, serving the fake service's generated
data as static files, inside the namespace of netns.py.

    from support import netns, origins
    netns.enter(); netns.map_hosts()
    tls = origins.Certificates()             # test CA (trusted) + API host certificate
    site = origins.write_site(workdir, {"count": 40, "seed": 7})
    with origins.Nginx(site, tls, gzip=True) as server:   # 127.0.0.1:443
        ...                                  # server.address, server.output()
    with origins.H2o(site, tls) as server:
        ...

Certificates(workdir=None) makes a test CA, puts it in the namespace's system
trust store (netns.trust_ca) and signs a certificate for the API host (and
localhost) with it: .ca, .cert, .key are file paths, .ca_key the CA's key.

write_site(root, items_config) writes what the service's "items" data answers
as files: /v0/item/N.json for every story and reply, /v0/{top,new,best}stories.json,
and /404.html (NOT_FOUND_HTML, the page both servers send for a missing
path). Returns root. The bytes are the service's own bodies, so a run against
a server here and a run through the fake service must print the same.

Each server class takes the site, the Certificates and its options, writes
its configuration into a directory of its own, and is a netns.Server
(start/stop, context manager) listening on host:port (default
127.0.0.1:443). Options:

  Nginx:  http2=True        offer h2 in ALPN (False: HTTP/1.1 only)
          tls=("TLSv1.3",)  ssl_protocols
          gzip=True         gzip for application/json, from the first byte
          max_streams=None  http2_max_concurrent_streams
          keepalive_requests=None  requests per connection, then GOAWAY / close
          .requests() reads its access log
  H2o:    compress=True     compress: ON (gzip for application/json)
  Apache: HTTP/1.1 only, no compression
          keepalive_requests=20  MaxKeepAliveRequests: requests per connection
          .requests() reads its access log, as Nginx's does

They use Debian's binaries (/usr/sbin/nginx, /usr/bin/h2o, /usr/sbin/apache2),
never the system's configuration, logs or service.

clean_env(extra) is this process's environment without proxy or CA
variables, with TZ=UTC, updated with extra.

TinyProxy(port=3128) is a plain CONNECT proxy (tinyproxy) on 127.0.0.1 for
the proxy route in front of them: .url is its HTTPS_PROXY value.
"""

import os
import subprocess
import tempfile

from support import certs, items, netns

NGINX = "/usr/sbin/nginx"
APACHE = "/usr/sbin/apache2"
APACHE_MODULES = "/usr/lib/apache2/modules"
H2O = "/usr/bin/h2o"
NOT_FOUND_HTML = ("<html>\r\n<head><title>404 Not Found</title></head>\r\n<body>\r\n"
                  "<center><h1>404 Not Found</h1></center>\r\n</body>\r\n</html>\r\n")


def run_quire(quire, args, env, hosts=None, timeout=90):
    """quire's (status, stdout, stderr) for args; with hosts (an address or a
    list of them) the API host leads there for this run only. A run longer
    than timeout seconds fails the test, with what it wrote to stderr."""
    argv = [quire, *args] if hosts is None else netns.with_hosts([quire, *args], hosts)
    try:
        proc = subprocess.run(argv, capture_output=True, env=env, timeout=timeout)
    except subprocess.TimeoutExpired as e:
        raise AssertionError("quire %s ran longer than %d s; stderr: %r"
                             % (" ".join(args), timeout, e.stderr)) from None
    return proc.returncode, proc.stdout, proc.stderr


def clean_env(extra):
    """The user's environment without proxy or CA variables, with TZ=UTC and
    extra: what a program run against these servers is given."""
    env = {k: v for k, v in os.environ.items()
           if k.lower() not in ("http_proxy", "https_proxy", "all_proxy", "no_proxy",
                                "ssl_cert_file", "ssl_cert_dir", "curl_ca_bundle")}
    env["TZ"] = "UTC"
    env.update(extra)
    return env


class Certificates:
    def __init__(self, workdir=None):
        self.dir = workdir or tempfile.mkdtemp(prefix="tls-", dir=netns.workdir())
        ca = certs.make_ca(self.dir)
        self.ca_key = os.path.abspath(ca[1])
        self.ca, self.cert, self.key = certs.make_certificates(
            self.dir, "ok", [netns.API_HOST, "localhost"], ca=ca)
        netns.trust_ca(self.ca)


def write_site(root, items_config):
    data = items.Generator(items_config)
    os.makedirs(os.path.join(root, "v0", "item"), exist_ok=True)

    def put(path, body):
        with open(os.path.join(root, path.lstrip("/")), "wb") as f:
            f.write(body)

    for kind in ("top", "new", "best"):
        path = "/v0/%sstories.json" % kind
        put(path, data.answer(path))
    for item_id in range(1, data.count * (1 + data.kids_max) + 1):
        path = "/v0/item/%d.json" % item_id
        body = data.answer(path)
        if body is not None:  # replies leave gaps between stories' blocks of ids
            put(path, body)
    put("/404.html", NOT_FOUND_HTML.encode())
    os.chmod(root, 0o755)
    return root


def _config_dir(prefix):
    path = tempfile.mkdtemp(prefix=prefix, dir=netns.workdir())
    os.chmod(path, 0o755)
    return path


class Nginx(netns.Server):
    def __init__(self, site, tls, http2=True, tls_versions=("TLSv1.3",), gzip=True,
                 max_streams=None, keepalive_requests=None, host="127.0.0.1", port=443,
                 timeout=30):
        self.dir = _config_dir("nginx-")
        for sub in ("body", "proxy", "fastcgi", "uwsgi", "scgi"):
            os.makedirs(os.path.join(self.dir, "temp", sub))
        listen = "%s:%d ssl%s" % ("[%s]" % host if ":" in host else host, port,
                                  " http2" if http2 else "")
        server = [
            "listen %s;" % listen,
            "server_name %s;" % netns.API_HOST,
            "ssl_certificate %s;" % tls.cert,
            "ssl_certificate_key %s;" % tls.key,
            "ssl_protocols %s;" % " ".join(tls_versions),
            "root %s;" % site,
            "error_page 404 /404.html;",
            "location = /404.html { internal; }",
        ]
        if gzip:
            # gzip_min_length 1: every body compressed, streamed without a
            # length as a production server sends it.
            server += ["gzip on;", "gzip_types application/json;", "gzip_min_length 1;"]
        if max_streams is not None:
            server.append("http2_max_concurrent_streams %d;" % max_streams)
        if keepalive_requests is not None:
            server.append("keepalive_requests %d;" % keepalive_requests)
        temp = os.path.join(self.dir, "temp")
        config = """daemon off;
worker_processes 1;
pid %(dir)s/nginx.pid;
error_log stderr notice;
events { worker_connections 1024; }
http {
    log_format quire '$connection $connection_requests $server_protocol $status $request_uri';
    access_log %(dir)s/access.log quire;
    client_body_temp_path %(temp)s/body;
    proxy_temp_path %(temp)s/proxy;
    fastcgi_temp_path %(temp)s/fastcgi;
    uwsgi_temp_path %(temp)s/uwsgi;
    scgi_temp_path %(temp)s/scgi;
    types { application/json json; text/html html; }
    default_type application/octet-stream;
    server {
        %(server)s
    }
}
""" % {"dir": self.dir, "temp": temp, "server": "\n        ".join(server)}
        conf = os.path.join(self.dir, "nginx.conf")
        with open(conf, "w", encoding="ascii") as f:
            f.write(config)
        super().__init__([NGINX, "-p", self.dir, "-c", conf, "-e", "stderr"], port=port,
                         host=host, timeout=timeout)


    def requests(self):
        """The requests served so far: dicts of connection (a number per TCP
        connection), protocol, status and path, in the order they ended."""
        with open(os.path.join(self.dir, "access.log"), encoding="ascii") as f:
            fields = [line.split() for line in f if line.endswith("\n")]
        return [{"connection": int(c), "protocol": proto, "status": int(status), "path": path}
                for c, _, proto, status, path in fields]


class H2o(netns.Server):
    def __init__(self, site, tls, compress=True, host="127.0.0.1", port=443, timeout=30):
        self.dir = _config_dir("h2o-")
        config = """listen:
  host: %(host)s
  port: %(port)d
  ssl:
    certificate-file: %(cert)s
    key-file: %(key)s
user: root
pid-file: %(dir)s/h2o.pid
error-log: /dev/stderr
access-log: %(dir)s/access.log
compress: %(compress)s
hosts:
  "%(name)s:%(port)d":
    paths:
      "/":
        file.dir: %(site)s
    error-doc:
      status: 404
      url: /404.html
""" % {"host": host, "port": port, "cert": tls.cert, "key": tls.key, "dir": self.dir,
            "compress": "ON" if compress else "OFF", "name": netns.API_HOST, "site": site}
        conf = os.path.join(self.dir, "h2o.conf")
        with open(conf, "w", encoding="ascii") as f:
            f.write(config)
        super().__init__([H2O, "-c", conf], port=port, host=host, timeout=timeout)


class Apache(netns.Server):
    def __init__(self, site, tls, keepalive_requests=20, host="127.0.0.1", port=443, timeout=30):
        self.dir = _config_dir("apache-")
        modules = ["mpm_event", "authz_core", "mime", "socache_shmcb", "ssl"]
        config = "\n".join(
            ["LoadModule %s_module %s/mod_%s.so" % (m, APACHE_MODULES, m) for m in modules] + [
                "ServerRoot %s" % self.dir,
                "DefaultRuntimeDir %s" % self.dir,
                "PidFile %s/apache.pid" % self.dir,
                "Mutex file:%s default" % self.dir,
                "User www-data",
                "Group www-data",
                "ServerName %s" % netns.API_HOST,
                "Listen %s:%d" % ("[%s]" % host if ":" in host else host, port),
                "ErrorLog /dev/stderr",
                # The client's port tells its connections apart; %k counts
                # the requests before this one on the connection.
                'LogFormat "%{remote}p %k %H %>s %U" quire',
                "CustomLog %s/access.log quire" % self.dir,
                "KeepAlive On",
                "MaxKeepAliveRequests %d" % keepalive_requests,
                "KeepAliveTimeout 15",
                "TypesConfig /dev/null",
                "AddType application/json .json",
                "SSLEngine on",
                "SSLProtocol -all +TLSv1.2 +TLSv1.3",
                "SSLCertificateFile %s" % tls.cert,
                "SSLCertificateKeyFile %s" % tls.key,
                "SSLSessionCache shmcb:%s/ssl_cache(512000)" % self.dir,
                "DocumentRoot %s" % site,
                "<Directory %s>" % site,
                "  Require all granted",
                "</Directory>",
                ""])
        conf = os.path.join(self.dir, "apache2.conf")
        with open(conf, "w", encoding="ascii") as f:
            f.write(config)
        super().__init__([APACHE, "-f", conf, "-DFOREGROUND"], port=port, host=host,
                         timeout=timeout)

    def requests(self):
        """The requests served so far, as Nginx.requests() gives them."""
        with open(os.path.join(self.dir, "access.log"), encoding="ascii") as f:
            fields = [line.split() for line in f if line.endswith("\n")]
        return [{"connection": int(c), "protocol": proto, "status": int(status), "path": path}
                for c, _, proto, status, path in fields]


class TinyProxy(netns.Server):
    def __init__(self, port=3128, timeout=30):
        self.dir = _config_dir("tinyproxy-")
        conf = os.path.join(self.dir, "tinyproxy.conf")
        with open(conf, "w", encoding="ascii") as f:
            f.write("User nobody\nGroup nogroup\nPort %d\nListen 127.0.0.1\nTimeout 60\n"
                    "Allow 127.0.0.1\nConnectPort 443\nMaxClients 200\nLogLevel Critical\n"
                    % port)
        super().__init__(["tinyproxy", "-d", "-c", conf], port=port, timeout=timeout)
        self.url = "http://127.0.0.1:%d" % port
