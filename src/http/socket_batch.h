// What the event loop writes and acknowledges while it is busy, sent as the
// loop goes to wait.
//
// libcurl writes each HTTP/2 request (each TLS record) as it makes it, and
// a window update in one pass and the next requests in the next: thirty
// requests leave as thirty-odd small segments. A relay in the path that
// does not set TCP_NODELAY (tinyproxy, for one) forwards the first segment
// at once and holds the rest until that one is acknowledged, and the
// receiver delays acknowledgements by up to 40 ms. So, both ways:
// - while the loop runs pass after pass, its connections are corked, and
//   what the passes wrote leaves in full segments when the loop is about to
//   wait (or after a short while, so that a long run of passes does not
//   hold requests back);
// - before the loop waits, what was received is acknowledged at once, so
//   that a relay holding the rest of an answer for that acknowledgement
//   sends it on.
// Where the system has neither TCP_CORK nor TCP_QUICKACK this does nothing.
#ifndef QUIRE_HTTP_SOCKET_BATCH_H_
#define QUIRE_HTTP_SOCKET_BATCH_H_

#include <chrono>
#include <vector>

namespace quire::http {

class SocketBatch {
 public:
  using Clock = std::chrono::steady_clock;
  // How long writes may be held while the loop keeps running passes.
  static constexpr auto kLongestHold = std::chrono::milliseconds(2);

  // The connections, as the client learns of them and loses them. A
  // descriptor that is no longer a TCP socket is harmless: the options fail
  // on it and nothing else happens.
  void add(int fd);
  void remove(int fd);

  // Before a pass: corks the connections if they are not corked already
  // (only when there are few: many connections mean HTTP/1.1, one request
  // each, nothing to coalesce).
  void hold(Clock::time_point now);
  // After a pass that the loop follows with another at once: sends what
  // waits if it has waited kLongestHold.
  void releaseIfDue(Clock::time_point now);
  // Before the loop waits or returns: sends what waits, and acknowledges
  // what was received.
  void release();

  // Whether corking is possible on this system (for tests).
  static bool supported();

 private:
  std::vector<int> fds_;
  std::vector<int> corked_;
  bool holding_ = false;  // between hold() and release()
  Clock::time_point heldSince_;
};

}  // namespace quire::http

#endif  // QUIRE_HTTP_SOCKET_BATCH_H_
