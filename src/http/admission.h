// When transfers may start, by destination.
//
// The first transfer to a destination goes alone (the probe); once its
// answer shows the protocol, the others follow. Over HTTP/2 they all share
// one connection, at most kMaxStreamsPerConnection at a time: the rest wait
// in the client, which keeps memory and libcurl's per-wake-up work bounded by
// the streams in flight. Over HTTP/1.1 (or when the probe learned nothing)
// they share a pool of keep-alive connections, one request at a time on
// each: at most poolSize() of them are in flight to a destination, and the
// rest wait for one to end, whose connection then carries the next. The
// pool is never larger than the process may open sockets: a transfer that
// found no file descriptor would fail, and list would drop its story
// without a word.
//
// The pool's size weighs what another connection costs against what it
// saves. With N requests to make, each holding its connection for a time r
// (a round trip and the server's work), and c the work of opening a
// connection that nothing overlaps (the handshake's CPU at either end),
// k connections take about N·r/k + k·c, least at k = √(N·r/c). r is the
// fastest answer so far (the others also waited behind the far side's work
// for other requests, and more so the more connections bring them at once);
// c comes from the first connection: the client's CPU
// time for it, or where the handshake took longer than that beyond a round
// trip, that (the far side's work: more for a proxy that intercepts TLS or
// opens a tunnel than for its client). It is a full handshake, and the
// process's first; the later ones resume its TLS session, and c is taken as
// kLaterOpeningShare of it. N is what is
// in flight and waiting for the destination now: the pool grows while
// requests pile up, and does not shrink as they drain (its connections are
// open by then).
//
// Pure bookkeeping: the client reports what starts, ends and is learned, and
// asks what to do next. Single-threaded, like the client's loop.
#pragma once

#include <algorithm>
#include <chrono>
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
  // HTTP/1.1 connections in flight at once, at most: in one destination's
  // pool, and in all destinations' together.
  static constexpr size_t kMaxPoolConnections = 128;
  // What a later connection to a destination costs to open, as a share of
  // what the first one was measured to cost.
  static constexpr double kLaterOpeningShare = 0.5;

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
  // A transfer to key is held after a kWait / is taken out to be asked
  // about again.
  void held(const std::string& key);
  void unheld(const std::string& key);

  // What a connection to key was seen to cost: the work of opening it that
  // nothing overlaps (the first one: its later samples are ignored), and
  // the time one request held it, from sending to the answer's end.
  void measuredOpening(const std::string& key, std::chrono::microseconds cpu);
  void measuredRequest(const std::string& key, std::chrono::microseconds held);

  // How many transfers to a destination that is not known to speak h2 may
  // be in flight at once: √(N·r/c) with N the transfers to key in flight,
  // waiting, and one more (the one asking), rounded up, or the most that
  // have been in flight at once if that is more; within 1 and the smaller
  // of kMaxPoolConnections and the socket budget, which it is until both
  // costs are known.
  size_t poolSize(const std::string& key) const;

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
  // Transfers to key handed to libcurl and not yet left it.
  size_t inFlight(const std::string& key) const;
  // HTTP/1.1 connections open at once, at most, over all destinations.
  size_t connectionCeiling() const { return std::min(socketBudget_, kMaxPoolConnections); }

  // What the pool of a destination has seen and has waiting.
  struct Pool {
    std::chrono::microseconds opening{0};  // zero: not measured
    std::chrono::microseconds fastest{0};  // the shortest request; zero: none yet
    size_t waiting = 0;
    size_t widest = 0;  // the most in flight at once since it was measured
  };

  size_t socketBudget_;
  std::map<std::string, Pool> pools_;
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
