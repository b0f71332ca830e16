/*
 * Tests the opening of a connection ahead of the transfer, either through an HTTP proxy with
 * CONNECT or straight to the host. The text functions are checked on their own first, then real
 * sockets are opened against FakeProxy, which serves a single connection on a thread of its own. A
 * socket test creates the fake, opens through its port, closes the descriptor it got, and only
 * then asks what the fake saw. That order matters, because the fake's thread waits up to 5 seconds
 * for the client to close.
 */
#include "http/early_tunnel.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "base/system.h"

namespace quire::http {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A route through a loopback proxy that must be asked for a tunnel. Credentials are left unset;
// the tests that need them fill them in.
ProxyRoute httpProxy(int port) {
  ProxyRoute route;
  route.url = "http://127.0.0.1:" + std::to_string(port);
  route.tunnel = true;
  return route;
}

TEST(EarlyTunnelTest, ConnectRequest) {
  ProxyRoute route = httpProxy(3128);
  EXPECT_EQ(connectRequest("hacker-news.firebaseio.com:443", route),
            "CONNECT hacker-news.firebaseio.com:443 HTTP/1.1\r\n"
            "Host: hacker-news.firebaseio.com:443\r\n"
            "User-Agent: quire/" QUIRE_VERSION "\r\n\r\n");
  // Basic credentials, with each length of base64 padding.
  struct Case {
    const char* user;
    const char* password;
    const char* encoded;
  };
  // The padding follows from the length of user, colon and password: 14 bytes leave two over and
  // give one "=", 4 bytes leave one and give two, 3 bytes give none. A colon inside the password
  // is kept, and a non-ASCII name is encoded as its raw bytes.
  for (const Case& c : {Case{"user", "pass:word", "dXNlcjpwYXNzOndvcmQ="}, Case{"a", "b", "YTpi"},
                        Case{"ab", "c", "YWI6Yw=="}, Case{"\xc3\xa9", "", "w6k6"}}) {
    route.hasCredentials = true;
    route.username = c.user;
    route.password = c.password;
    // The line ends on both sides are part of the search, so the header has to stand as a complete
    // line of its own.
    EXPECT_NE(connectRequest("[::1]:8443", route)
                  .find("\r\nProxy-Authorization: Basic " + std::string(c.encoded) + "\r\n"),
              std::string::npos)
        << c.encoded;
  }
}

// Any 2xx status opens a tunnel, not just 200, but the answer must be HTTP/1.x and the status
// exactly three digits long: both "20" and "2000" are refused.
TEST(EarlyTunnelTest, WhatOpensATunnel) {
  for (const char* yes : {"HTTP/1.1 200 Connection established\r\n\r\n", "HTTP/1.0 200\r\n\r\n",
                          "HTTP/1.1 204 No Content\r\n\r\n"}) {
    EXPECT_TRUE(opensTunnel(yes)) << yes;
  }
  for (const char* no :
       {"HTTP/1.1 407 Proxy Authentication Required\r\n\r\n", "HTTP/1.1 502 Bad Gateway\r\n\r\n",
        "HTTP/2 200\r\n\r\n", "HTTP/1.1 2000 x\r\n\r\n", "HTTP/1.1 20\r\n\r\n",
        "\x00\xffnonsense\r\n\r\n", ""}) {
    EXPECT_FALSE(opensTunnel(no)) << no;
  }
}

// The port is always written out, 443 if the URL names none, and an IPv6 address keeps its
// brackets. A host with percent escapes or non-ASCII letters gives an empty result, as does a URL
// that isn't https.
TEST(EarlyTunnelTest, TunnelAuthority) {
  EXPECT_EQ(tunnelAuthority("https://hacker-news.firebaseio.com/v0/item/1.json"),
            "hacker-news.firebaseio.com:443");
  EXPECT_EQ(tunnelAuthority("https://[::1]:8443/x"), "[::1]:8443");
  EXPECT_EQ(tunnelAuthority("http://example.com/"), "");  // not tunnelled
  EXPECT_EQ(tunnelAuthority("https://ex%41mple.com/"), "");
  EXPECT_EQ(tunnelAuthority("https://bücher.example/"), "");
}

// A one-connection proxy on 127.0.0.1: reads the request head, waits
// `delay`, writes `reply`, then reports what it read and whether the client
// closed its end afterwards.
class FakeProxy {
 public:
  FakeProxy(std::string reply, std::chrono::milliseconds delay = 0ms) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // The port in addr is zero, so the system picks a free one and getsockname reads it back.
    // Listening starts before the thread does, so a client can connect even if accept hasn't been
    // reached yet.
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
        ::listen(listener_, 1) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      ADD_FAILURE() << "no listener";
    }
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this, reply = std::move(reply), delay] {
      const int fd = ::accept(listener_, nullptr, nullptr);
      if (fd < 0) return;
      char buf[4096];
      // The head may arrive in several pieces. The loop also ends when the client closes without
      // sending anything, as on a direct route.
      while (request_.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        request_.append(buf, static_cast<size_t>(n));
      }
      std::this_thread::sleep_for(delay);
      if (!reply.empty()) (void)sendNoSignal(fd, reply.data(), reply.size());
      pollfd p{fd, POLLIN, 0};
      // A recv of 0 means the client closed its end. Further data, an error or 5 seconds of
      // silence leave the flag false.
      clientClosed_ = ::poll(&p, 1, 5000) == 1 && ::recv(fd, buf, sizeof buf, 0) == 0;
      ::close(fd);
    });
  }
  // The shutdown wakes a thread still blocked in accept because nobody connected; without it the
  // join would wait forever.
  ~FakeProxy() {
    ::shutdown(listener_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    ::close(listener_);
  }
  int port() const { return port_; }
  // Valid once the client has closed its end (or after 5 s).
  const std::string& request() {
    // Joins without a check, so call this once at most and before clientClosed(), which does
    // check.
    thread_.join();
    return request_;
  }
  bool clientClosed() {
    if (thread_.joinable()) thread_.join();
    return clientClosed_;
  }

 private:
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
  // This and the flag below are written by the thread, so they are read only after it has been
  // joined.
  std::string request_;
  bool clientClosed_ = false;
};

TEST(EarlyTunnelTest, OpensThroughAProxyThatAnswers200) {
  FakeProxy proxy("HTTP/1.1 200 Connection established\r\n\r\n");
  const int fd = openTunnel("example.com:443", httpProxy(proxy.port()), Clock::now() + 5s);
  ASSERT_GE(fd, 0);
  ::close(fd);
  EXPECT_TRUE(proxy.request().starts_with("CONNECT example.com:443 HTTP/1.1\r\n"));
}

TEST(EarlyTunnelTest, NoTunnelWhenTheProxyRefusesOrMisbehaves) {
  // Apart from the plain refusal, these are bytes following the head, a head that never ends, and
  // no answer at all. In the last two the fake keeps the connection open, so only the deadline
  // ends the wait.
  for (const char* reply :
       {"HTTP/1.1 407 Proxy Authentication Required\r\nContent-Length: 0\r\n\r\n",
        "HTTP/1.1 200 OK\r\n\r\nunexpected bytes", "HTTP/1.1 200 OK\r\n", ""}) {
    FakeProxy proxy(reply);
    EXPECT_EQ(openTunnel("example.com:443", httpProxy(proxy.port()), Clock::now() + 1s), -1)
        << reply;
  }
  // Nobody listening; and a route that is not an http proxy.
  int port = 0;
  {
    // Lives just long enough to obtain a port number; once it is destroyed, nothing listens there.
    FakeProxy gone("");
    port = gone.port();
  }
  EXPECT_EQ(openTunnel("example.com:443", httpProxy(port), Clock::now() + 1s), -1);
  ProxyRoute socks = httpProxy(1080);
  socks.url = "socks5h://127.0.0.1:1080";
  socks.tunnel = false;
  EXPECT_EQ(openTunnel("example.com:443", socks, Clock::now() + 1s), -1);
}

TEST(EarlyTunnelTest, ATunnelTooLateIsClosedByItsThread) {
  FakeProxy proxy("HTTP/1.1 200 Connection established\r\n\r\n", 300ms);
  EarlyTunnel tunnel("https://example.com/", httpProxy(proxy.port()));
  // The proxy answers after 300 ms but take gives up after 50, so the descriptor never reaches the
  // caller and closing it is left to the thread.
  EXPECT_EQ(tunnel.take(Clock::now() + 50ms), -1);
  EXPECT_TRUE(proxy.clientClosed());  // the thread closed it once it opened
}

TEST(EarlyTunnelTest, TakeWaitsForATunnelInTime) {
  FakeProxy proxy("HTTP/1.1 200 Connection established\r\n\r\n", 50ms);
  EarlyTunnel tunnel("https://example.com/", httpProxy(proxy.port()));
  // Here the tunnel opens within the deadline, and the descriptor then belongs to the caller, who
  // must close it.
  const int fd = tunnel.take(Clock::now() + 5s);
  ASSERT_GE(fd, 0);
  ::close(fd);
  EXPECT_TRUE(proxy.clientClosed());
  EXPECT_EQ(EarlyTunnel("http://example.com/", httpProxy(proxy.port())).take(Clock::now()), -1);
}

TEST(EarlyTunnelTest, DirectRouteConnectsToTheHostAndSendsNothing) {
  // By address and by name ("localhost" may name ::1 first, where nobody
  // listens: the next address is tried).
  for (const char* host : {"127.0.0.1", "localhost"}) {
    FakeProxy server("");
    EarlyTunnel early("https://" + std::string(host) + ":" + std::to_string(server.port()) + "/x",
                      ProxyRoute{});
    const int fd = early.take(Clock::now() + 5s);
    ASSERT_GE(fd, 0) << host;
    ::close(fd);
    // The fake's read loop ended on the close without a byte received, so opening early leaves the
    // stream untouched.
    EXPECT_EQ(server.request(), "") << host;  // the TLS handshake is libcurl's
    EXPECT_TRUE(server.clientClosed()) << host;
  }
}

TEST(EarlyTunnelTest, DirectRouteWithoutAConnection) {
  int port = 0;
  {
    FakeProxy gone("");
    port = gone.port();
  }
  // A refused connection gives -1, the same result as a failed tunnel.
  EXPECT_EQ(openDirect("https://127.0.0.1:" + std::to_string(port) + "/", Clock::now() + 1s), -1);
  // Only https URLs are connected early.
  FakeProxy server("");
  const std::string plain = "http://127.0.0.1:" + std::to_string(server.port()) + "/";
  EXPECT_EQ(EarlyTunnel(plain, ProxyRoute{}).take(Clock::now() + 1s), -1);
}

}  // namespace
}  // namespace quire::http
