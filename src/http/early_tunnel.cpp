#include "http/early_tunnel.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <thread>
#include <utility>

#include "base/system.h"
#include "http/url_ref.h"

namespace quire::http {
namespace {

using Clock = std::chrono::steady_clock;

// How long the constructor lets the thread run alone: enough to connect to
// a proxy nearby and send the request.
constexpr auto kHeadStart = std::chrono::milliseconds(3);

// How long the direct route's early connection tries one of the host's
// addresses before the next: past this, libcurl's own attempt (which races
// the address families) would have been faster.
constexpr auto kDirectAttempt = std::chrono::milliseconds(300);

// A proxy's reply head is a status line and a few headers; more than this
// is no proxy we want to talk to.
constexpr size_t kMaxReplyHead = size_t{16} * 1024;

std::string base64(std::string_view data) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((data.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 2 < data.size(); i += 3) {
    const unsigned v = static_cast<unsigned char>(data[i]) << 16 |
                       static_cast<unsigned char>(data[i + 1]) << 8 |
                       static_cast<unsigned char>(data[i + 2]);
    out += {kDigits[v >> 18], kDigits[(v >> 12) & 63], kDigits[(v >> 6) & 63], kDigits[v & 63]};
  }
  if (i + 1 == data.size()) {
    const unsigned v = static_cast<unsigned char>(data[i]) << 16;
    out += {kDigits[v >> 18], kDigits[(v >> 12) & 63], '=', '='};
  } else if (i + 2 == data.size()) {
    const unsigned v =
        static_cast<unsigned char>(data[i]) << 16 | static_cast<unsigned char>(data[i + 1]) << 8;
    out += {kDigits[v >> 18], kDigits[(v >> 12) & 63], kDigits[(v >> 6) & 63], '='};
  }
  return out;
}

// The routes an early tunnel serves: CONNECT through a plain http proxy.
// (TLS to the proxy, and socks, are libcurl's alone.)
bool tunnelsThroughHttpProxy(const ProxyRoute& route) {
  return route.tunnel && route.url.starts_with("http://");
}

// Milliseconds left until deadline, for poll(); 0 once it has passed.
int millisLeft(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(left);
}

// Waits for events on fd until deadline; false on timeout or error.
bool await(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, millisLeft(deadline));
    if (n > 0) return true;
    if (n == 0 || errno != EINTR) return false;
  }
}

// Connects to host:port, trying its addresses in turn, each for at most
// perAddress, giving up at deadline (name resolution excepted). connecting,
// if given, is called as the first attempt goes out.
int connectTo(const std::string& host, const std::string& port, Clock::time_point deadline,
              Clock::duration perAddress = Clock::duration::max(),
              const std::function<void()>& connecting = {}) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // An address needs no resolver (nor the name-service modules that
  // glibc would otherwise load, under the loader lock the module's load
  // holds meanwhile); a name goes to the resolver.
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0) {
    hints.ai_flags = AI_NUMERICSERV;
    if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0) return -1;
  }
  int fd = -1;
  for (addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next) {
    fd = openStreamSocket(a->ai_family, a->ai_protocol);
    if (fd < 0) continue;
    const bool connected = ::connect(fd, a->ai_addr, a->ai_addrlen) == 0;
    const int connectError = errno;
    if (a == found && connecting) connecting();
    if (!connected) {
      int error = connectError;
      const Clock::time_point now = Clock::now();
      const Clock::time_point until = deadline - now > perAddress ? now + perAddress : deadline;
      if (error == EINPROGRESS && await(fd, POLLOUT, until)) {
        socklen_t len = sizeof error;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0) error = errno;
      }
      if (error != 0) {
        ::close(fd);
        fd = -1;
      }
    }
  }
  ::freeaddrinfo(found);
  return fd;
}

bool sendAll(int fd, std::string_view data, Clock::time_point deadline) {
  while (!data.empty()) {
    const ssize_t n = sendNoSignal(fd, data.data(), data.size());
    if (n > 0) {
      data.remove_prefix(static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!await(fd, POLLOUT, deadline)) return false;
    } else {
      return false;
    }
  }
  return true;
}

// Reads the reply head. The server speaks first in no TLS version, so
// nothing may follow the head until the client's hello: bytes after it
// mean the proxy does not tunnel as it should.
bool readsOpeningReply(int fd, Clock::time_point deadline) {
  std::string head;
  char buf[2048];
  for (;;) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n > 0) {
      head.append(buf, static_cast<size_t>(n));
      const size_t end = head.find("\r\n\r\n");
      if (end != std::string::npos) {
        return end + 4 == head.size() && opensTunnel(head);
      }
      if (head.size() > kMaxReplyHead) return false;
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!await(fd, POLLIN, deadline)) return false;
    } else {
      return false;  // closed, or an error
    }
  }
}

}  // namespace

std::string connectRequest(std::string_view authority, const ProxyRoute& route) {
  std::string request = "CONNECT ";
  request.append(authority).append(" HTTP/1.1\r\nHost: ").append(authority).append("\r\n");
  if (route.hasCredentials) {
    request +=
        "Proxy-Authorization: Basic " + base64(route.username + ":" + route.password) + "\r\n";
  }
  request += "User-Agent: quire/" QUIRE_VERSION "\r\n\r\n";
  return request;
}

bool opensTunnel(std::string_view head) {
  // "HTTP/1.x NNN" and then a space or the end of the line.
  if (head.size() < 12 || !head.starts_with("HTTP/1.") || head[8] != ' ') return false;
  if (head[9] != '2' || head[10] < '0' || head[10] > '9' || head[11] < '0' || head[11] > '9') {
    return false;
  }
  return head.size() == 12 || head[12] == ' ' || head[12] == '\r';
}

std::string tunnelAuthority(std::string_view requestURL) {
  const Result<URLRef> url = readURLRef(withoutFragment(requestURL));
  if (!url.ok() || url.value().scheme != "https" || url.value().host.empty()) return "";
  for (const char c : url.value().host) {
    // What may stand in a request line as it is: no escapes, no controls.
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '.' || c == '[' || c == ']' || c == ':';
    if (!plain) return "";
  }
  const std::string& port = url.value().port;
  return url.value().host + ":" + (port.empty() ? "443" : port);
}

int openTunnel(std::string_view authority, const ProxyRoute& route, Clock::time_point deadline,
               const std::function<void()>& requestSent) {
  int fd = -1;
  if (!authority.empty() && tunnelsThroughHttpProxy(route)) {
    if (const Result<URLRef> proxy = readURLRef(route.url); proxy.ok()) {
      fd = connectTo(comparableHost(proxy.value().host), proxy.value().port, deadline);
    }
  }
  const bool sent = fd >= 0 && sendAll(fd, connectRequest(authority, route), deadline);
  if (requestSent) requestSent();
  if (!sent || !readsOpeningReply(fd, deadline)) {
    if (fd >= 0) ::close(fd);
    return -1;
  }
  return fd;
}

int openDirect(std::string_view requestURL, Clock::time_point deadline,
               const std::function<void()>& connecting) {
  // Whatever happens, the caller hears of it once.
  bool told = false;
  const auto tell = [&] {
    if (!told && connecting) connecting();
    told = true;
  };
  int fd = -1;
  const Result<URLRef> url = readURLRef(withoutFragment(requestURL));
  if (!tunnelAuthority(requestURL).empty() && url.ok()) {
    const std::string& port = url.value().port;
    fd = connectTo(comparableHost(url.value().host), port.empty() ? "443" : port, deadline,
                   kDirectAttempt, tell);
  }
  tell();
  return fd;
}

// Whoever of the thread and take() comes second owns the socket: a late
// thread closes it, a late take() uses it.
struct EarlyTunnel::Shared {
  std::atomic<bool> claimed{false};
  int fd = -1;
};

EarlyTunnel::EarlyTunnel(std::string_view requestURL, const ProxyRoute& route)
    : shared_(std::make_shared<Shared>()) {
  std::string authority = tunnelAuthority(requestURL);
  std::promise<void> finished;
  done_ = finished.get_future();
  if (authority.empty() || !(tunnelsThroughHttpProxy(route) || route.direct())) {
    shared_->claimed = true;
    finished.set_value();
    return;
  }
  // The deadline bounds the thread's own waits; take() decides how long the
  // caller waits for it.
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(30);
  std::promise<void> sent;
  std::future<void> requestSent = sent.get_future();
  std::thread([shared = shared_, authority = std::move(authority), route,
               url = std::string(requestURL), finished = std::move(finished),
               sent = std::move(sent), deadline]() mutable {
    if (route.direct()) {
      shared->fd = openDirect(url, deadline, [&sent] { sent.set_value(); });
    } else {
      shared->fd = openTunnel(authority, route, deadline, [&sent] { sent.set_value(); });
    }
    if (shared->claimed.exchange(true) && shared->fd >= 0) ::close(shared->fd);
    finished.set_value();
  }).detach();
  // The caller goes on to load the network module, whose mappings hold the
  // process's memory map for writing for milliseconds at a time; a thread
  // that has just started faults on every page it touches and would wait
  // behind them. So let it get its request out first (the CONNECT request,
  // or on the direct route the connection's first packet), if that is
  // quick.
  requestSent.wait_for(kHeadStart);
}

int EarlyTunnel::take(Clock::time_point deadline) {
  if (done_.wait_until(deadline) == std::future_status::ready) return shared_->fd;
  if (!shared_->claimed.exchange(true)) return -1;  // the thread closes it
  done_.wait();                                     // it has just finished
  return shared_->fd;
}

}  // namespace quire::http
