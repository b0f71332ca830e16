/*
 * Holds one connected socket for one destination until libcurl takes it, then decides which
 * transfers may share that connection.
 */
#include "http/adopted_tunnel.h"

#include <unistd.h>

#include <utility>

namespace quire::http {

void AdoptedTunnel::adopt(std::optional<std::string> key, int fd) {
  if (!key || !key_.empty()) {
    ::close(fd);
    return;
  }
  key_ = std::move(*key);
  fd_ = fd;
}

bool AdoptedTunnel::serves(const std::string& key, std::optional<bool> speaksH2) const {
  if (gone_ || key_.empty() || key != key_) return false;
  if (fd_ >= 0) return true;
  if (speaksH2 == true) return true;
  // With HTTP/1.1 or a still unknown protocol, only an idle connection serves.
  return users_ == 0;
}

int AdoptedTunnel::takeSocket() {
  if (fd_ < 0) return -1;
  takenFd_ = fd_;
  fd_ = -1;
  return takenFd_;
}

}  // namespace quire::http
