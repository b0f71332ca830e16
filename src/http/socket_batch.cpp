#include "http/socket_batch.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstddef>

namespace quire::http {
namespace {

#if defined(TCP_CORK) || defined(TCP_QUICKACK)
// Past this many connections the client is on an HTTP/1.1 pool, one
// request in flight per connection, written at once: corking would cost
// system calls on every connection for nothing.
constexpr size_t kMostBatched = 8;
#endif

[[maybe_unused]] bool setOption(int fd, int option, int value) {
  return ::setsockopt(fd, IPPROTO_TCP, option, &value, sizeof value) == 0;
}

}  // namespace

void SocketBatch::add(int fd) {
  if (std::find(fds_.begin(), fds_.end(), fd) != fds_.end()) return;
  fds_.push_back(fd);
  // A connection opened during a pass (the first one is) joins the batch at
  // once: its handshake and first requests may all happen in that pass.
#ifdef TCP_CORK
  if (holding_ && fds_.size() <= kMostBatched && setOption(fd, TCP_CORK, 1)) corked_.push_back(fd);
#endif
}

void SocketBatch::remove(int fd) {
  std::erase(fds_, fd);
  std::erase(corked_, fd);
}

bool SocketBatch::supported() {
#ifdef TCP_CORK
  return true;
#else
  return false;
#endif
}

void SocketBatch::hold() {
  if (holding_) return;
  holding_ = true;
#ifdef TCP_CORK
  if (fds_.size() > kMostBatched) return;
  for (int fd : fds_) {
    if (setOption(fd, TCP_CORK, 1)) corked_.push_back(fd);
  }
#endif
}

void SocketBatch::flush() {
#ifdef TCP_CORK
  // Taking the cork out sends what waits in the socket's queue at once.
  for (int fd : corked_) setOption(fd, TCP_CORK, 0);
#endif
  corked_.clear();
  holding_ = false;
}

void SocketBatch::release() {
  flush();
#ifdef TCP_QUICKACK
  // Sends an acknowledgement that the kernel was delaying, now. The option
  // does not stick, so it is set at every wait.
  if (fds_.size() <= kMostBatched) {
    for (int fd : fds_) setOption(fd, TCP_QUICKACK, 1);
  }
#endif
}

}  // namespace quire::http
