// The first fetch of a run through an http proxy opens its CONNECT tunnel
// in the program, on a thread of its own, while the network module loads:
// loading libcurl and its thirty-odd libraries takes 10 to 15 ms, which the
// proxy's round trip then hides. Without a proxy the thread resolves the
// host and opens the TCP connection itself, so that the handshake's round
// trip overlaps the load instead of following it. The module adopts the
// open socket as its first connection (see adoptTunnel in curl_client.h).
//
// The early tunnel is only a head start: whatever goes wrong (no tunnel
// route, refused connection, a proxy that answers anything but 2xx, no
// answer within the wait) just means no tunnel, and the module then
// connects through the proxy itself and reports the failure in its words.
#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <string_view>

#include "http/proxy.h"

namespace quire::http {

// The CONNECT request for authority ("host:port", an IPv6 host in
// brackets): the Host header, Basic proxy authorization when route has
// credentials, and the User-Agent.
std::string connectRequest(std::string_view authority, const ProxyRoute& route);

// Whether a proxy's reply head (up to and including its blank line) opens
// the tunnel: an HTTP/1.x status line with a 2xx status.
bool opensTunnel(std::string_view head);

// The "host:port" that an https request URL is tunnelled to; empty when
// the URL is not https or its host cannot go into a CONNECT line as it is.
std::string tunnelAuthority(std::string_view requestURL);

// Connects to the host of an https request URL itself (the direct route),
// giving up at deadline (name resolution excepted). The connected,
// non-blocking socket, or -1. connecting, if given, is called once the
// first connection attempt is under way (its SYN sent) or nothing could be
// tried.
int openDirect(std::string_view requestURL, std::chrono::steady_clock::time_point deadline,
               const std::function<void()>& connecting = {});

// Connects to route's http proxy and asks it for a tunnel to authority,
// giving up at deadline (name resolution excepted). The connected,
// non-blocking socket, positioned just after the proxy's reply head, or -1.
// requestSent, if given, is called once the request is out or has failed.
int openTunnel(std::string_view authority, const ProxyRoute& route,
               std::chrono::steady_clock::time_point deadline,
               const std::function<void()>& requestSent = {});

// A tunnel being opened on a detached thread.
class EarlyTunnel {
 public:
  // Starts opening a tunnel for an https requestURL when route is an http
  // proxy that tunnels it, or a connection to its host when route is
  // direct, and returns once the request is sent (the connection made) or a
  // few milliseconds have passed; otherwise the result is "no tunnel" at
  // once.
  EarlyTunnel(std::string_view requestURL, const ProxyRoute& route);

  // The tunnel's socket, waiting for it until deadline; -1 when there is
  // none by then. A tunnel that opens later is closed by its thread. Call
  // once.
  int take(std::chrono::steady_clock::time_point deadline);

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
  std::future<void> done_;
};

}  // namespace quire::http
