#include "http/admission.h"

#include <algorithm>
#include <cmath>

namespace quire::http {

std::optional<std::string> destinationKey(const URLRef& ref, const ProxyRoute& route) {
  const std::string host = comparableHost(ref.host);
  if (host.empty() || (ref.scheme != "https" && ref.scheme != "http")) return std::nullopt;
  return ref.scheme + "://" + host + ":" +
         (ref.port.empty() ? (ref.scheme == "https" ? "443" : "80") : ref.port) + " via " +
         route.url;
}

size_t Admission::inFlight(const std::string& key) const {
  auto active = activeByKey_.find(key);
  return active == activeByKey_.end() ? 0 : active->second;
}

bool Admission::mayStart(const std::string& key) const {
  auto h2 = isH2_.find(key);
  if (h2 != isH2_.end() && h2->second) return inFlight(key) < kMaxStreamsPerConnection;
  if (h2 == isH2_.end() && ungated_.count(key) == 0) return false;  // its probe decides
  // The ceiling holds for all destinations together: a run that reaches
  // several over HTTP/1.1 still opens no more connections at once.
  return unknownActive_ < connectionCeiling() && inFlight(key) < poolSize(key);
}

size_t Admission::poolSize(const std::string& key) const {
  const size_t most = std::max<size_t>(1, connectionCeiling());
  auto pool = pools_.find(key);
  if (pool == pools_.end() || pool->second.opening.count() <= 0 ||
      pool->second.fastest.count() <= 0) {
    return most;
  }
  const double demand = static_cast<double>(inFlight(key) + pool->second.waiting + 1);
  // A later connection resumes the first one's TLS session (no certificate
  // to send, sign or verify) and pays none of the process's first-use
  // costs: over the benchmark's proxy 50 ms away, each further connection
  // of `list -n 100` cost the client 1.6 ms of CPU (49 ms in all at 20
  // connections, 177 ms at 100), the first one 3.1 to 4.2 ms, with a P-384
  // key exchange; 0.36 ms against 1.8 ms with X25519.
  const double opening = kLaterOpeningShare * static_cast<double>(pool->second.opening.count());
  const double best =
      std::ceil(std::sqrt(demand * static_cast<double>(pool->second.fastest.count()) / opening));
  if (!(best < static_cast<double>(most))) return most;  // NaN included
  // Connections already open cost nothing more: the pool does not shrink
  // below the most it has had in flight as what waits drains.
  return std::max<size_t>({1, static_cast<size_t>(best), pool->second.widest});
}

void Admission::held(const std::string& key) { ++pools_[key].waiting; }

void Admission::unheld(const std::string& key) {
  if (auto pool = pools_.find(key); pool != pools_.end() && pool->second.waiting > 0) {
    --pool->second.waiting;
  }
}

void Admission::measuredOpening(const std::string& key, std::chrono::microseconds cpu) {
  Pool& pool = pools_[key];
  if (pool.opening.count() <= 0) pool.opening = cpu;
}

void Admission::measuredRequest(const std::string& key, std::chrono::microseconds held) {
  // The fastest answer is the round trip and the far side's work alone. The
  // others also waited behind the requests the far side was busy with: a
  // server or proxy that works through them one at a time (squid) answers
  // each later the more connections bring them at once, and a mean of those
  // times would open more connections the more it had opened.
  if (held.count() <= 0) return;
  Pool& pool = pools_[key];
  if (pool.fastest.count() <= 0 || held < pool.fastest) pool.fastest = held;
}

Admission::Verdict Admission::verdict(const std::string& key) {
  if (mayStart(key)) return Verdict::kStart;
  // A destination gets one probe; once its protocol is known, or the probe
  // learned nothing, a transfer that may not start waits for a free stream
  // or socket.
  if (probing_.count(key) != 0 || isH2_.count(key) != 0 || ungated_.count(key) != 0) {
    return Verdict::kWait;
  }
  // A probe needs a connection too: it waits while the ceiling is reached.
  if (unknownActive_ >= connectionCeiling()) return Verdict::kWait;
  probing_.insert(key);
  return Verdict::kStartAsProbe;
}

// A transfer counts as needing a connection of its own unless its
// destination is known to speak h2. Every transfer that was active when h2
// was learned started while the protocol was unknown, so learn() takes them
// all off the count at once, and ended() can tell from the destination alone
// whether the transfer was still counted.
void Admission::started(const std::string& key) {
  const size_t inFlight = ++activeByKey_[key];
  if (speaksH2(key) != true) {
    ++unknownActive_;
    if (auto pool = pools_.find(key); pool != pools_.end() && pool->second.fastest.count() > 0) {
      pool->second.widest = std::max(pool->second.widest, inFlight);
    }
  }
}

void Admission::ended(const std::string& key) {
  if (speaksH2(key) != true) --unknownActive_;
  if (auto n = activeByKey_.find(key); n != activeByKey_.end() && --n->second == 0) {
    activeByKey_.erase(n);
  }
}

bool Admission::learn(const std::string& key, bool h2) {
  if (isH2_.count(key) != 0) return false;
  isH2_[key] = h2;
  probing_.erase(key);
  ungated_.erase(key);
  if (h2) {
    if (auto n = activeByKey_.find(key); n != activeByKey_.end()) unknownActive_ -= n->second;
  }
  return true;
}

void Admission::probeEnded(const std::string& key) {
  if (isH2_.count(key) != 0) return;
  probing_.erase(key);
  ungated_.insert(key);
}

std::optional<bool> Admission::speaksH2(const std::string& key) const {
  auto h2 = isH2_.find(key);
  if (h2 == isH2_.end()) return std::nullopt;
  return h2->second;
}

}  // namespace quire::http
