// The first connection may be a socket that the program opened while the
// network module loaded (early_tunnel.h): a tunnel through an http proxy,
// or, on the direct route, a connection to the host itself. This keeps it
// until libcurl takes it as a transfer's connection, and decides which
// transfers go over it. Transfers on it are direct connections as far as
// libcurl knows; if libcurl ever wants a new connection there, the socket
// is given up and the transfer starts again the ordinary way (nothing was
// sent).
//
// Single-threaded, like the client's loop.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace quire::http {

class AdoptedTunnel {
 public:
  // fd: a connected socket through which the proxy opened a tunnel to the
  // destination key (on the direct route: connected to it). Kept as the
  // first connection there, unless key is nullopt or a tunnel was adopted
  // before: fd is then closed.
  void adopt(std::optional<std::string> key, int fd);

  // Whether a transfer to key goes over the tunnel's connection: the first
  // one; over h2 (speaksH2) every later one too, as they share it; over
  // HTTP/1.1 one at a time (the others connect the ordinary way).
  bool serves(const std::string& key, std::optional<bool> speaksH2) const;

  // The socket for libcurl to use as the transfer's connection; -1 once it
  // was taken (libcurl wants another connection: see giveUp).
  int takeSocket();
  // fd is the tunnel's socket, connected already.
  bool isTunnelSocket(int fd) const { return fd >= 0 && fd == takenFd_; }

  // Counts the transfers on the tunnel's connection.
  void userStarted() { ++users_; }
  void userEnded() { --users_; }

  // From now on every transfer connects the ordinary way.
  void giveUp() { gone_ = true; }

 private:
  std::string key_;
  int fd_ = -1;       // until libcurl takes it
  int takenFd_ = -1;  // the socket libcurl took
  size_t users_ = 0;
  bool gone_ = false;
};

}  // namespace quire::http
