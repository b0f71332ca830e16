#include "http/admission.h"

namespace quire::http {

std::optional<std::string> destinationKey(const URLRef& ref, const ProxyRoute& route) {
  const std::string host = comparableHost(ref.host);
  if (host.empty() || (ref.scheme != "https" && ref.scheme != "http")) return std::nullopt;
  return ref.scheme + "://" + host + ":" +
         (ref.port.empty() ? (ref.scheme == "https" ? "443" : "80") : ref.port) + " via " +
         route.url;
}

bool Admission::mayStart(const std::string& key) const {
  auto h2 = isH2_.find(key);
  if (h2 == isH2_.end()) return ungated_.count(key) != 0 && unknownActive_ < socketBudget_;
  if (!h2->second) return unknownActive_ < socketBudget_;
  auto active = activeByKey_.find(key);
  return active == activeByKey_.end() || active->second < kMaxStreamsPerConnection;
}

Admission::Verdict Admission::verdict(const std::string& key) {
  if (mayStart(key)) return Verdict::kStart;
  // A destination gets one probe; once its protocol is known, or the probe
  // learned nothing, a transfer that may not start waits for a free stream
  // or socket.
  if (probing_.count(key) != 0 || isH2_.count(key) != 0 || ungated_.count(key) != 0) {
    return Verdict::kWait;
  }
  probing_.insert(key);
  return Verdict::kStartAsProbe;
}

// A transfer counts as needing a connection of its own unless its
// destination is known to speak h2. Every transfer that was active when h2
// was learned started while the protocol was unknown, so learn() takes them
// all off the count at once, and ended() can tell from the destination alone
// whether the transfer was still counted.
void Admission::started(const std::string& key) {
  if (speaksH2(key) != true) ++unknownActive_;
  ++activeByKey_[key];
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
