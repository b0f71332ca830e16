// What the event loop's passes write leaves in full segments, and what they
// read is acknowledged before the loop waits (why: the event loop's rules in
// docs/ARCHITECTURE.md):
// - a pass runs with its connections corked, and what it wrote leaves as it
//   ends; a pass after which callbacks run (they start new requests, which
//   the next pass writes) leaves its writes to go with the next pass's;
// - before the loop waits, what was received is acknowledged at once, so
//   that a relay holding the rest of an answer for that acknowledgement
//   sends it on.
// Where the system has neither TCP_CORK nor TCP_QUICKACK this does nothing.
#pragma once

#include <vector>

namespace quire::http {

class SocketBatch {
 public:
  // The connections, as the client learns of them and loses them. A
  // descriptor that is no longer a TCP socket is harmless: the options fail
  // on it and nothing else happens.
  void add(int fd);
  void remove(int fd);

  // Before a pass: corks the connections if they are not corked already
  // (only when there are few: many connections mean an HTTP/1.1 pool, one
  // request in flight on each, nothing to coalesce). A connection added
  // while they are corked is corked at once.
  void hold();
  // Sends what the passes since hold() wrote.
  void flush();
  // Before the loop waits: flush(), and acknowledges what was received.
  void release();

  // Whether corking is possible on this system (for tests).
  static bool supported();

 private:
  std::vector<int> fds_;
  std::vector<int> corked_;
  bool holding_ = false;  // between hold() and flush()
};

}  // namespace quire::http
