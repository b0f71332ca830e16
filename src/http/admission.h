// When transfers may start, by destination.
//
// The first transfer to a destination goes alone (the probe); once its
// answer shows the protocol, the others follow. Over HTTP/2 they all share
// one connection, at most kMaxStreamsPerConnection at a time: the rest wait
// in the client, which keeps memory and libcurl's per-wake-up work bounded by
// the streams in flight. Over HTTP/1.1 (or when the probe learned nothing)
// each transfer gets a connection of its own, as far as the process may open
// sockets: a transfer that found no file descriptor would fail, and list
// would drop its story without a word; beyond that budget, transfers wait
// for connections to come free.
//
// Pure bookkeeping: the client reports what starts, ends and is learned, and
// asks what to do next. Single-threaded, like the client's loop.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "http/proxy.h"
#include "http/url_ref.h"

namespace quire::http {

// Scheme, host, port and proxy: what makes connections interchangeable.
// nullopt for a URL that no connection can serve (no host, not http(s)).
std::optional<std::string> destinationKey(const URLRef& ref, const ProxyRoute& route);

class Admission {
 public:
  // Streams in flight on one h2 connection: libcurl's default and what
  // HTTP/2 servers commonly allow.
  static constexpr size_t kMaxStreamsPerConnection = 100;

  // socketBudget: connections the process may have open at once.
  explicit Admission(size_t socketBudget) : socketBudget_(socketBudget) {}

  enum class Verdict {
    kStart,         // start it now
    kStartAsProbe,  // start it now, alone: others to its destination wait for its answer
    kWait,          // hold it until something ends or is learned
  };
  // What to do with a transfer to key that wants to start. kStartAsProbe is
  // given once per destination, until that probe ends (probeEnded).
  Verdict verdict(const std::string& key);

  // A transfer to key waits for its destination's probe.
  bool awaitsProbe(const std::string& key) const { return probing_.count(key) != 0; }

  // A transfer to key was handed to libcurl / has left it.
  void started(const std::string& key);
  void ended(const std::string& key);

  // An answer from key showed its protocol. Returns false if it was known.
  bool learn(const std::string& key, bool h2);
  // The probe to key ended. If it learned nothing, the others to key start
  // all at once.
  void probeEnded(const std::string& key);
  // No probe is left running: nothing waits for one any more.
  void forgetProbes() { probing_.clear(); }

  // What key is known to speak: true for h2, false for HTTP/1.1.
  std::optional<bool> speaksH2(const std::string& key) const;

  // The per-host connection limit libcurl should apply: 1 while every
  // active transfer's destination is known to speak h2 (they multiplex on
  // one connection), else 0 (no limit).
  long hostConnectionLimit() const { return unknownActive_ == 0 ? 1 : 0; }

 private:
  bool mayStart(const std::string& key) const;

  size_t socketBudget_;
  std::map<std::string, bool> isH2_;
  std::set<std::string> probing_;
  std::set<std::string> ungated_;  // the probe learned nothing
  std::map<std::string, size_t> activeByKey_;
  // Active transfers whose destination is not known to speak h2: those
  // that need a connection each. Kept as a count so that no decision looks
  // at every transfer.
  size_t unknownActive_ = 0;
};

}  // namespace quire::http
