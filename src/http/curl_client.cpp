// The process's HTTPS client: libcurl's multi interface driven by a
// single-threaded event loop inside run(). Every started transfer is in
// flight at once; results go out through the Done callbacks.
//
// What the client decides itself rather than leaving to libcurl:
// - redirects (followed here, so that the limit, Referer and error texts are
//   ours), proxies (ours only: libcurl's own environment handling is off),
//   the trust store (tls_trust.h), gzip decoding (answer.h, so that a
//   compressed stream cut short is a read failure);
// - the TLS handshake limit (libcurl has one connect timeout for TCP and TLS
//   together): each new TLS context gets a clock that the handshake's end
//   stops; the loop aborts a transfer whose handshake has run 10 seconds;
// - stalls: a transfer that has sent its request and then receives no byte
//   for 30 seconds is aborted by the loop; so is a fetch that has not ended
//   within its time from its first request (ClientLimits::fetch), however
//   steadily its bytes trickle in;
// - memory: the bodies held at once stay within ClientLimits::bodyBudget;
// - when the loop sleeps: until a socket is ready, libcurl's next timer or
//   the watchdogs' next deadline, and never longer than a quarter second,
//   so that a wake-up that goes missing costs a short delay, not a hang;
// - when transfers start, so that over HTTP/2 they share one connection and
//   over HTTP/1.1 a pool of connections sized from what the run measures,
//   within the descriptor limit (admission.h);
// - that what a pass writes leaves in full segments, and what the loop
//   read is acknowledged before the loop waits (socket_batch.h).
#include "http/curl_client.h"

#include <curl/curl.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/quote.h"
#include "base/system.h"
#include "http/admission.h"
#include "http/answer.h"
#include "http/body_budget.h"
#include "http/client_limits.h"
#include "http/fetch_error.h"
#include "http/http_client.h"
#include "http/proxy.h"
#include "http/redirect.h"
#include "http/socket_batch.h"
#include "http/tls_trust.h"
#include "http/url_ref.h"

namespace quire::http {
namespace {

using Clock = std::chrono::steady_clock;

constexpr long kConnectTimeoutSeconds = kConnectLimit.count();
constexpr long kIdleConnectionSeconds = 90;
// The longest single wait of the loop (it waits only while transfers are
// active); its deadlines and libcurl's timers shorten it. A wake-up that
// goes missing costs this much, never a hang.
constexpr int kLongestWaitMillis = 250;

class CurlHttpClient;

// One fetch: its current request and the answer being received.
struct Transfer {
  CurlHttpClient* client = nullptr;
  HttpClient::Done done;
  std::string url;  // the current request's URL, as sent
  int requestNumber = 1;
  CURL* easy = nullptr;
  std::string key;  // see destinationKey
  ProxyRoute route;
  std::string referer;
  bool probe = false;   // first transfer to key, the others wait for its answer
  bool resent = false;  // sent again after its shared connection failed (mayResend)
  // The loop thread's CPU time when a probe was handed to libcurl.
  std::chrono::microseconds cpuAtStart{0};
  Answer answer;

  // Watchdogs.
  // When the fetch's time is up; set as its first request is sent, and
  // kept across redirects and a resend.
  std::optional<Clock::time_point> fetchDeadline;
  bool requestSent = false;
  Clock::time_point lastData;
  std::shared_ptr<HandshakeClock> handshake;
  char errorText[CURL_ERROR_SIZE] = {};

  void resetAnswer() {
    answer.reset();
    requestSent = false;
    handshake.reset();
    errorText[0] = '\0';
  }
};

class CurlHttpClient final : public HttpClient {
 public:
  explicit CurlHttpClient(const ClientLimits& limits);
  void startGet(const std::string& url, Done done) override;
  void run() override;

  // Called from the header callback when an answer shows the protocol.
  void learnProtocol(const Transfer& t, bool h2);

  // libcurl's connections, as they open and close.
  void noteSocket(curl_socket_t fd) { batch_.add(fd); }
  void forgetSocket(curl_socket_t fd) { batch_.remove(fd); }

  // A watchdog deadline has come into being (a handshake or a request has
  // started): the loop wakes for it at the latest.
  void noteDeadline(Clock::time_point when) {
    if (when < nextDeadline_) nextDeadline_ = when;
  }

  std::chrono::seconds fetchLimit() const { return limits_.fetch; }

 private:
  void startRequest(std::unique_ptr<Transfer> t, const std::string& referer);
  Status configure(Transfer& t);
  void admitOrHold(std::unique_ptr<Transfer> t);
  void admit(std::unique_ptr<Transfer> t);
  // The same request from the start, on a new easy handle (t left libcurl).
  void sendAgain(std::unique_ptr<Transfer> t);
  void releaseHeld();
  void drainMessages();
  void onDone(Transfer* t, CURLcode code);
  void checkWatchdogs();
  // How long the loop may wait for sockets before a deadline of its own.
  int waitMillis() const;
  // Removes t from the loop (if in it) and hands back its ownership.
  std::unique_ptr<Transfer> detach(Transfer* t);
  void finish(std::unique_ptr<Transfer> t, Result<std::string> result);
  void updateHostLimit();
  // Tells admission what t's connection and request cost.
  void noteCosts(const Transfer& t);

  ClientLimits limits_;
  BodyBudget budget_;
  bool ready_ = false;
  CURLM* multi_ = nullptr;
  curl_slist* headers_ = nullptr;
  CURLSH* share_ = nullptr;  // TLS sessions, shared by every transfer
  ProxySettings proxies_;
  std::vector<std::string> secrets_;

  std::map<Transfer*, std::unique_ptr<Transfer>> active_;  // in the multi handle
  std::deque<std::unique_ptr<Transfer>> held_;             // waiting for a probe or a free stream
  Admission admission_{1};
  // Results waiting for their callbacks; a body keeps its part of the
  // budget until its callback has returned.
  struct Completed {
    Done done;
    Result<std::string> result;
    BodyBudget::Share share;
  };
  std::deque<Completed> completed_;
  long hostLimit_ = 0;
  // No watchdog deadline comes before this (it may be earlier than the
  // soonest one: deadlines only move later as data arrives).
  Clock::time_point nextDeadline_ = Clock::time_point::max();
  bool mayRelease_ = false;  // something happened that a held transfer waits for

  SocketBatch batch_;
  bool carried_ = false;  // the batch holds a previous pass's writes
};

// The CPU time the calling thread has used; zero where the system cannot
// tell (admission then takes the connection's cost as unknown).
std::chrono::microseconds threadCPUTime() {
  timespec now{};
  if (::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now) != 0) return std::chrono::microseconds(0);
  return std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec));
}

CURLcode onSSLContext(CURL* /*easy*/, void* sslctx, void* userdata) {
  auto* t = static_cast<Transfer*>(userdata);
  t->handshake = prepareTLSContext(sslctx);
  if (!t->handshake) return CURLE_OUT_OF_MEMORY;
  t->client->noteDeadline(t->handshake->start + kHandshakeLimit);
  return CURLE_OK;
}

// libcurl is about to send the request (on a new or a reused connection):
// the stall clock starts.
int onRequestReady(void* clientp, char* /*primaryIP*/, char* /*localIP*/, int /*primaryPort*/,
                   int /*localPort*/) {
  auto* t = static_cast<Transfer*>(clientp);
  t->requestSent = true;
  t->lastData = Clock::now();
  t->client->noteDeadline(t->lastData + kStallLimit);
  if (!t->fetchDeadline) {
    t->fetchDeadline = t->lastData + t->client->fetchLimit();
    t->client->noteDeadline(*t->fetchDeadline);
  }
  return CURL_PREREQFUNC_OK;
}

int onSocketOptions(void* clientp, curl_socket_t fd, curlsocktype /*purpose*/) {
  static_cast<CurlHttpClient*>(clientp)->noteSocket(fd);
  return CURL_SOCKOPT_OK;
}

int onCloseSocket(void* clientp, curl_socket_t fd) {
  static_cast<CurlHttpClient*>(clientp)->forgetSocket(fd);
  return ::close(fd);
}

size_t onHeader(char* data, size_t size, size_t count, void* userdata) {
  auto* t = static_cast<Transfer*>(userdata);
  const size_t len = size * count;
  const std::string_view line(data, len);
  t->lastData = Clock::now();
  if (t->answer.takeHeaderLine(line)) t->client->learnProtocol(*t, line.starts_with("HTTP/2"));
  return len;
}

size_t onBody(char* data, size_t size, size_t count, void* userdata) {
  auto* t = static_cast<Transfer*>(userdata);
  const size_t len = size * count;
  t->lastData = Clock::now();
  return t->answer.takeBody(std::string_view(data, len)) ? len : 0;  // anything but len fails it
}

CurlHttpClient::CurlHttpClient(const ClientLimits& limits)
    : limits_(limits), budget_(limits.bodyBudget) {
  if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return;
  multi_ = curl_multi_init();
  if (multi_ == nullptr) return;
  curl_multi_setopt(multi_, CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX);
  curl_multi_setopt(multi_, CURLMOPT_MAX_CONCURRENT_STREAMS,
                    static_cast<long>(Admission::kMaxStreamsPerConnection));
  curl_multi_setopt(multi_, CURLMOPT_MAX_HOST_CONNECTIONS, 0L);
  // Every transfer resumes the TLS sessions of the others: a connection
  // opened after the first handshake skips the certificate exchange and its
  // verification (the session was verified when it was made). Everything
  // runs on the loop's thread, so the share needs no lock callbacks.
  share_ = curl_share_init();
  if (share_ != nullptr &&
      curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) != CURLSHE_OK) {
    curl_share_cleanup(share_);
    share_ = nullptr;
  }
  // libcurl would send "Accept: */*"; the request carries only the headers
  // it needs. Compressed answers are decoded by us (see GzipDecoder).
  headers_ = curl_slist_append(nullptr, "Accept:");
  if (headers_ != nullptr) {
    curl_slist* more = curl_slist_append(headers_, "Accept-Encoding: gzip");
    if (more == nullptr) {
      curl_slist_free_all(headers_);
      headers_ = nullptr;
    }
  }
  proxies_ = ProxySettings::fromEnvironment(
      [](const std::string& name) { return realSystem().getenv(name); });
  secrets_ = proxies_.secrets();
  ready_ = headers_ != nullptr;
  // Descriptors kept back from connections: standard streams, libcurl's
  // wake-up pair, certificate files, the output.
  constexpr rlim_t kReservedDescriptors = 16;
  // What one transfer may hold at once: its connection, and while its host
  // name resolves, the resolver thread's socket pair. Names are resolved
  // per transfer until one resolution is cached, so a crowd of transfers
  // starting together may all be resolving.
  constexpr rlim_t kDescriptorsPerTransfer = 3;
  size_t budget = 1;
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == RLIM_INFINITY) {
    budget = SIZE_MAX;
  } else if (files.rlim_cur > kReservedDescriptors + kDescriptorsPerTransfer) {
    budget = static_cast<size_t>((files.rlim_cur - kReservedDescriptors) / kDescriptorsPerTransfer);
  }
  admission_ = Admission(budget);
  // libcurl keeps four idle connections per transfer in the multi handle,
  // and closes the oldest beyond: as an HTTP/1.1 list drains, it would close
  // the pool's connections that the last requests could use. It keeps as
  // many as the largest pool instead (within the descriptor budget).
  curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS,
                    static_cast<long>(std::min(budget, Admission::kMaxPoolConnections)));
  // The client is created for a fetch: the store is needed a round trip or
  // two from now. (Not before libcurl has set OpenSSL up: OpenSSL's
  // initialisation must not run on two threads at once.)
  if (ready_) startLoadingTrustStore();
}

void CurlHttpClient::learnProtocol(const Transfer& t, bool h2) {
  if (admission_.learn(t.key, h2)) mayRelease_ = true;
}

void CurlHttpClient::startGet(const std::string& url, Done done) {
  auto t = std::make_unique<Transfer>();
  t->client = this;
  t->url = url;
  t->done = std::move(done);
  t->answer = Answer(&budget_);
  startRequest(std::move(t), "");
}

void CurlHttpClient::startRequest(std::unique_ptr<Transfer> t, const std::string& referer) {
  // Every failure here is a request error for this URL.
  auto fail = [this, &t](std::string_view cause) {
    std::string text = requestErrorText(t->url, cause);
    finish(std::move(t), Error(std::move(text)));
  };
  if (!ready_) return fail("the HTTP client could not be set up");
  const Result<URLRef> url = readURLRef(withoutFragment(t->url));
  if (!url.ok()) return fail(url.error().message());
  const std::string& scheme = url.value().scheme;
  if (scheme != "https" && scheme != "http") {
    return fail("unsupported protocol scheme " + quote(scheme));
  }
  const std::string host = comparableHost(url.value().host);
  if (host.empty()) return fail("no host in request URL");
  Result<ProxyRoute> route = proxies_.routeFor(t->url);
  if (!route.ok()) {
    finish(std::move(t), route.error());
    return;
  }
  t->key = *destinationKey(url.value(), route.value());
  t->route = std::move(route.value());
  t->referer = referer;
  admitOrHold(std::move(t));
}

Status CurlHttpClient::configure(Transfer& t) {
  const ProxyRoute& route = t.route;
  const std::string& referer = t.referer;
  t.easy = curl_easy_init();
  if (t.easy == nullptr) return Status::Failure("out of memory");
  CURL* e = t.easy;
  CURLcode rc = CURLE_OK;
  auto set = [&rc, e](CURLoption option, auto value) {
    if (rc == CURLE_OK) rc = curl_easy_setopt(e, option, value);
  };
  set(CURLOPT_PRIVATE, static_cast<void*>(&t));
  set(CURLOPT_ERRORBUFFER, t.errorText);
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_URL, t.url.c_str());
  set(CURLOPT_PATH_AS_IS, 1L);  // sent as formed: no dot-segment removal
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  set(CURLOPT_HTTPGET, 1L);
  set(CURLOPT_FOLLOWLOCATION, 0L);
  set(CURLOPT_FAILONERROR, 0L);
  set(CURLOPT_HTTP_CONTENT_DECODING, 0L);
  set(CURLOPT_USERAGENT, "quire/" QUIRE_VERSION);
  set(CURLOPT_HTTPHEADER, headers_);
  set(CURLOPT_REFERER, referer.empty() ? nullptr : referer.c_str());
  set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  // Waiting for a connection that may turn out to multiplex only helps
  // until the destination is known to speak HTTP/1.1.
  set(CURLOPT_PIPEWAIT, admission_.speaksH2(t.key) == false ? 0L : 1L);
  // Item bodies are a few KiB; the default 16 KiB receive buffer per
  // transfer made up most of the memory of a 500-item list.
  set(CURLOPT_BUFFERSIZE, 4096L);
  set(CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  set(CURLOPT_MAXAGE_CONN, kIdleConnectionSeconds);

  // TLS: verification stays on; no CA file or directory per connection, the
  // process's store goes into every TLS context instead (the proxy's too).
  set(CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  set(CURLOPT_PROXY_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  set(CURLOPT_PROXY_SSL_VERIFYPEER, 1L);
  set(CURLOPT_PROXY_SSL_VERIFYHOST, 2L);
  set(CURLOPT_CAINFO, static_cast<const char*>(nullptr));
  set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
  set(CURLOPT_PROXY_CAINFO, static_cast<const char*>(nullptr));
  set(CURLOPT_PROXY_CAPATH, static_cast<const char*>(nullptr));
  // libcurl would put the first context's store into every later one; each
  // context takes the process's store itself (tls_trust.h).
  set(CURLOPT_CA_CACHE_TIMEOUT, 0L);
  if (share_ != nullptr) set(CURLOPT_SHARE, share_);
  set(CURLOPT_SSL_CTX_FUNCTION, onSSLContext);
  set(CURLOPT_SSL_CTX_DATA, static_cast<void*>(&t));

  set(CURLOPT_HEADERFUNCTION, onHeader);
  set(CURLOPT_HEADERDATA, static_cast<void*>(&t));
  set(CURLOPT_WRITEFUNCTION, onBody);
  set(CURLOPT_WRITEDATA, static_cast<void*>(&t));
  set(CURLOPT_PREREQFUNCTION, onRequestReady);
  set(CURLOPT_PREREQDATA, static_cast<void*>(&t));
  set(CURLOPT_SOCKOPTFUNCTION, onSocketOptions);
  set(CURLOPT_SOCKOPTDATA, static_cast<void*>(this));
  set(CURLOPT_CLOSESOCKETFUNCTION, onCloseSocket);
  set(CURLOPT_CLOSESOCKETDATA, static_cast<void*>(this));

  // Only our rules choose the proxy: an explicit value ("" for direct) keeps
  // libcurl from reading the environment itself.
  set(CURLOPT_NOPROXY, "");
  set(CURLOPT_PROXY, route.url.c_str());
  if (!route.direct()) {
    long type = CURLPROXY_HTTP;
    if (route.url.starts_with("https://")) type = CURLPROXY_HTTPS;
    if (route.url.starts_with("socks5h://")) type = CURLPROXY_SOCKS5_HOSTNAME;
    set(CURLOPT_PROXYTYPE, type);
    set(CURLOPT_HTTPPROXYTUNNEL, route.tunnel ? 1L : 0L);
    set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    if (route.hasCredentials) {
      set(CURLOPT_PROXYUSERNAME, route.username.c_str());
      set(CURLOPT_PROXYPASSWORD, route.password.c_str());
      set(CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
    }
  }
  if (rc != CURLE_OK) return Status::Failure(curl_easy_strerror(rc));
  return Status::OK();
}

void CurlHttpClient::admitOrHold(std::unique_ptr<Transfer> t) {
  switch (admission_.verdict(t->key)) {
    case Admission::Verdict::kStart:
      admit(std::move(t));
      return;
    case Admission::Verdict::kStartAsProbe:
      t->probe = true;
      admit(std::move(t));
      return;
    case Admission::Verdict::kWait:
      admission_.held(t->key);
      held_.push_back(std::move(t));
      return;
  }
}

void CurlHttpClient::sendAgain(std::unique_ptr<Transfer> t) {
  curl_easy_cleanup(t->easy);
  t->easy = nullptr;
  t->resetAnswer();
  if (t->probe) {
    admit(std::move(t));  // still the one the others wait for
  } else {
    admitOrHold(std::move(t));
  }
}

void CurlHttpClient::admit(std::unique_ptr<Transfer> t) {
  if (Status s = configure(*t); !s.ok()) {
    std::string text = requestErrorText(t->url, s.message());
    finish(std::move(t), Error(std::move(text)));
    return;
  }
  t->lastData = Clock::now();
  if (t->probe) t->cpuAtStart = threadCPUTime();
  Transfer* raw = t.get();
  if (CURLMcode rc = curl_multi_add_handle(multi_, raw->easy); rc != CURLM_OK) {
    std::string text = requestErrorText(raw->url, curl_multi_strerror(rc));
    finish(std::move(t), Error(std::move(text)));
    return;
  }
  admission_.started(raw->key);
  active_.emplace(raw, std::move(t));
  updateHostLimit();
}

void CurlHttpClient::releaseHeld() {
  // Held transfers wait for a stream, a socket or a probe's answer: only an
  // ended transfer or a learned protocol can let one go.
  if (!mayRelease_) return;
  mayRelease_ = false;
  std::deque<std::unique_ptr<Transfer>> waiting;
  waiting.swap(held_);
  for (std::unique_ptr<Transfer>& t : waiting) {
    if (admission_.awaitsProbe(t->key)) {
      held_.push_back(std::move(t));
    } else {
      admission_.unheld(t->key);
      admitOrHold(std::move(t));
    }
  }
}

void CurlHttpClient::updateHostLimit() {
  const long wanted = admission_.hostConnectionLimit();
  if (wanted != hostLimit_) {
    hostLimit_ = wanted;
    curl_multi_setopt(multi_, CURLMOPT_MAX_HOST_CONNECTIONS, wanted);
  }
}

std::unique_ptr<Transfer> CurlHttpClient::detach(Transfer* t) {
  mayRelease_ = true;
  auto it = active_.find(t);
  std::unique_ptr<Transfer> owned = std::move(it->second);
  active_.erase(it);
  noteCosts(*owned);
  admission_.ended(owned->key);
  curl_multi_remove_handle(multi_, owned->easy);
  return owned;
}

void CurlHttpClient::noteCosts(const Transfer& t) {
  if (!t.answer.headDone()) return;  // what it held the connection for says nothing
  curl_off_t pretransfer = 0;
  curl_off_t total = 0;
  if (curl_easy_getinfo(t.easy, CURLINFO_PRETRANSFER_TIME_T, &pretransfer) == CURLE_OK &&
      curl_easy_getinfo(t.easy, CURLINFO_TOTAL_TIME_T, &total) == CURLE_OK && total > pretransfer) {
    admission_.measuredRequest(t.key, std::chrono::microseconds(total - pretransfer));
  }
  // The probe ran alone to its destination: the loop's CPU time while it
  // ran is what opening its connection cost this side (the handshake,
  // mostly). The far side's share shows in the handshake's time beyond its
  // round trips (the request's time for each: TLS's, and a tunnel's
  // CONNECT): a proxy that intercepts TLS, or one that opens a tunnel,
  // costs more than its client.
  long opened = 0;
  if (t.probe && curl_easy_getinfo(t.easy, CURLINFO_NUM_CONNECTS, &opened) == CURLE_OK &&
      opened > 0) {
    std::chrono::microseconds cost = threadCPUTime() - t.cpuAtStart;
    curl_off_t connected = 0;
    curl_off_t secured = 0;
    if (curl_easy_getinfo(t.easy, CURLINFO_CONNECT_TIME_T, &connected) == CURLE_OK &&
        curl_easy_getinfo(t.easy, CURLINFO_APPCONNECT_TIME_T, &secured) == CURLE_OK &&
        secured > connected) {
      const curl_off_t roundTrips = t.route.tunnel ? 2 : 1;
      cost = std::max(cost, std::chrono::microseconds(secured - connected -
                                                      roundTrips * (total - pretransfer)));
    }
    admission_.measuredOpening(t.key, cost);
  }
}

void CurlHttpClient::finish(std::unique_ptr<Transfer> t, Result<std::string> result) {
  if (t->probe) {
    admission_.probeEnded(t->key);
    mayRelease_ = true;
  }
  if (t->easy != nullptr) curl_easy_cleanup(t->easy);
  // A failed fetch's body (if any) goes back to the budget with t.
  BodyBudget::Share share = result.ok() ? t->answer.takeShare() : BodyBudget::Share();
  completed_.push_back({std::move(t->done), std::move(result), std::move(share)});
}

// Whether the libcurl loaded (curl_version_info: the static one of
// tools/build-curl or the system's) is older than versionNum, as
// CURLVERSION_NOW numbers versions: 0xXXYYZZ for XX.YY.ZZ.
bool libcurlOlderThan(unsigned versionNum) {
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  return info == nullptr || info->version_num < versionNum;
}

// Whether the libcurl loaded drops an HTTP/2 head it has buffered for a
// transfer when the stream is reset before the transfer's next turn: 7.88
// does, the oldest this client is built with; 8.14 hands every head to the
// header callback as its frames are read (its source was read for it), and
// so the versions from 8.14 on are left alone.
bool libcurlDropsHeadsOfResetStreams() {
  static const bool drops = libcurlOlderThan(0x080e00);  // 8.14.0
  return drops;
}

// Whether a final head arrived for easy's request, even one libcurl never
// handed over: libcurl 7.88 drops an HTTP/2 head it has buffered when the
// stream is reset before the transfer's next turn (the head, some body and
// RST_STREAM read together). It has recorded the head's :status by then,
// and its header API still shows it. With a libcurl that hands every head
// over, no head handed over means none arrived.
bool finalHeadArrived(CURL* easy) {
  if (!libcurlDropsHeadsOfResetStreams()) return false;
  curl_header* status = nullptr;
  if (curl_easy_header(easy, ":status", 0, CURLH_PSEUDO, -1, &status) != CURLHE_OK) return false;
  // Interim (1xx) heads come first; the last :status is the one that counts.
  if (status->amount > 1 && curl_easy_header(easy, ":status", status->amount - 1, CURLH_PSEUDO, -1,
                                             &status) != CURLHE_OK) {
    return false;
  }
  return status->value != nullptr && status->value[0] != '1';
}

// Whether the body came in whole, as far as the answer itself tells: all the
// bytes its Content-Length announced, or a gzip stream that reached its end.
bool bodyCameWhole(CURL* easy, const Answer& answer) {
  if (answer.gzipEnded()) return true;
  curl_off_t announced = -1;
  curl_off_t received = 0;
  return curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK &&
         curl_easy_getinfo(easy, CURLINFO_SIZE_DOWNLOAD_T, &received) == CURLE_OK &&
         announced >= 0 && received == announced;
}

// Whether a failed transfer still has its whole answer: its final head and
// a body complete by its own framing arrived before the connection or the
// stream broke (the end of the stream, or the connection's close, is all
// that went missing). Such an answer is delivered as if nothing broke.
bool answeredWhole(CURL* easy, const Answer& answer) {
  return answer.headDone() && !answer.isRedirect() && !answer.tooLarge() && !answer.overBudget() &&
         !answer.badGzip() && bodyCameWhole(easy, answer);
}

// A connection shared by several transfers can end under them: a server
// that ends it (HTTP/2 GOAWAY after so many requests) answers the streams it
// took and closes, and where a proxy in between closes at once, or the close
// comes before a stream's end, the write or the read fails, and with it
// whichever transfer made it, wherever its answer had got to: libcurl 7.88
// fails a stream whose head came on a write that finds the connection gone,
// its body still unread. One that had not got its whole answer is sent
// again, once, on another connection (libcurl keeps none that failed): a GET
// may be repeated, and nothing of an answer is handed over before it is
// whole. A transfer on a connection of its own fails as it is, as does one
// whose answer itself was at fault (too large, bad gzip data) and a redirect,
// which is followed.
bool mayResend(const Transfer& t, CURLcode code) {
  if (t.resent) return false;
  if (code != CURLE_SEND_ERROR && code != CURLE_RECV_ERROR && code != CURLE_PARTIAL_FILE) {
    return false;
  }
  long opened = 0;
  if (curl_easy_getinfo(t.easy, CURLINFO_NUM_CONNECTS, &opened) != CURLE_OK || opened != 0) {
    return false;
  }
  const Answer& answer = t.answer;
  if (answer.tooLarge() || answer.overBudget() || answer.badGzip()) return false;
  if (answer.headDone() && answer.isRedirect()) return false;
  return !answeredWhole(t.easy, answer);
}

void CurlHttpClient::drainMessages() {
  int left = 0;
  while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
    if (msg->msg != CURLMSG_DONE) continue;
    CURL* easy = msg->easy_handle;
    const CURLcode code = msg->data.result;
    void* priv = nullptr;
    curl_easy_getinfo(easy, CURLINFO_PRIVATE, &priv);
    onDone(static_cast<Transfer*>(priv), code);
  }
}

void CurlHttpClient::onDone(Transfer* raw, CURLcode code) {
  std::unique_ptr<Transfer> t = detach(raw);
  if (mayResend(*t, code)) {
    t->resent = true;
    sendAgain(std::move(t));
    return;
  }
  const Answer& answer = t->answer;
  const bool redirectHead = answer.headDone() && answer.isRedirect();
  // A redirect is followed even when reading its (discarded) body failed.
  if (code == CURLE_OK || redirectHead || answeredWhole(t->easy, answer)) {
    if (!answer.headDone()) {
      std::string text = requestErrorText(t->url, "no answer received");
      finish(std::move(t), Error(std::move(text)));
      return;
    }
    NextStep step = nextStep(t->url, t->requestNumber, answer.status(), answer.location());
    switch (step.kind) {
      case NextStep::Kind::kAnswer: {
        if (!answer.bodyComplete()) {
          finish(std::move(t), Error(std::string(kUnexpectedEOF)));
          return;
        }
        std::string body = t->answer.takeBodyText();
        finish(std::move(t), std::move(body));
        return;
      }
      case NextStep::Kind::kFail:
        finish(std::move(t), Error(std::move(step.error)));
        return;
      case NextStep::Kind::kFollow:
        curl_easy_cleanup(t->easy);
        t->easy = nullptr;
        t->probe = false;
        t->url = std::move(step.url);
        ++t->requestNumber;
        t->resetAnswer();
        startRequest(std::move(t), step.referer);
        return;
    }
  }
  if (answer.tooLarge()) {
    finish(std::move(t), Error(std::string(kBodyTooLarge)));
  } else if (answer.overBudget()) {
    finish(std::move(t), Error(bodyBudgetText(budget_.total())));
  } else if (answer.badGzip()) {
    finish(std::move(t), Error(std::string(kBadGzip)));
  } else if (answer.headDone() || finalHeadArrived(t->easy)) {
    std::string_view text = kUnexpectedEOF;
    if (code == CURLE_HTTP2_STREAM) text = kStreamReset;
    finish(std::move(t), Error(std::string(text)));
  } else {
    const std::string cause = cleanCause(t->errorText, curl_easy_strerror(code), secrets_);
    std::string text = requestErrorText(t->url, cause);
    finish(std::move(t), Error(std::move(text)));
  }
}

void CurlHttpClient::checkWatchdogs() {
  // Looking costs O(transfers), so the loop looks only once the earliest
  // deadline may have come, and learns the next one while it looks.
  const Clock::time_point now = Clock::now();
  if (now < nextDeadline_) return;
  nextDeadline_ = Clock::time_point::max();
  std::vector<std::pair<Transfer*, std::string>> aborted;
  for (const auto& [raw, t] : active_) {
    if (t->handshake && !t->handshake->done) {
      if (now - t->handshake->start < kHandshakeLimit) {
        noteDeadline(t->handshake->start + kHandshakeLimit);
      } else {
        curl_off_t appconnect = 0;
        curl_easy_getinfo(t->easy, CURLINFO_APPCONNECT_TIME_T, &appconnect);
        if (appconnect == 0) {
          aborted.emplace_back(raw, requestErrorText(t->url, kTLSHandshakeTimeout));
          continue;
        }
        t->handshake->done = true;  // libcurl saw it end
      }
    }
    if (t->fetchDeadline) {
      if (now < *t->fetchDeadline) {
        noteDeadline(*t->fetchDeadline);
      } else {
        aborted.emplace_back(raw,
                             t->answer.headDone()
                                 ? bodyTimeoutText(limits_.fetch)
                                 : requestErrorText(t->url, requestTimeoutCause(limits_.fetch)));
        continue;
      }
    }
    if (t->requestSent) {
      if (now - t->lastData < kStallLimit) {
        noteDeadline(t->lastData + kStallLimit);
      } else {
        aborted.emplace_back(raw, t->answer.headDone() ? std::string(kBodyStalled)
                                                       : requestErrorText(t->url, kRequestStalled));
      }
    }
  }
  for (auto& [raw, text] : aborted) finish(detach(raw), Error(std::move(text)));
}

int CurlHttpClient::waitMillis() const {
  if (nextDeadline_ == Clock::time_point::max()) return kLongestWaitMillis;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(nextDeadline_ - Clock::now());
  if (left.count() <= 0) return 0;
  return left.count() < kLongestWaitMillis ? static_cast<int>(left.count()) : kLongestWaitMillis;
}

void CurlHttpClient::run() {
  for (;;) {
    // Callbacks may start new requests (or even run a nested loop).
    while (!completed_.empty()) {
      Completed c = std::move(completed_.front());
      completed_.pop_front();
      c.done(std::move(c.result));
    }  // the body's share goes back here, with the decoded body gone
    releaseHeld();
    if (active_.empty()) {
      // What the last pass wrote stays held: a caller that fetches more
      // next sends it with its requests (the kernel sends it within 200 ms
      // in any case, and at the connection's close).
      if (completed_.empty() && held_.empty()) return;
      if (completed_.empty()) {
        admission_.forgetProbes();  // no probe is left to wait for
        mayRelease_ = true;
      }
      continue;
    }
    int running = 0;
    batch_.hold();
    curl_multi_perform(multi_, &running);
    drainMessages();
    checkWatchdogs();
    updateHostLimit();
    // What the pass wrote stays held while the callbacks run: the requests
    // they start leave with it at the end of the next pass, and no later.
    if (!completed_.empty() || mayRelease_) {
      if (carried_) batch_.flush();
      carried_ = !carried_;
      continue;
    }
    carried_ = false;
    batch_.release();
    curl_multi_poll(multi_, nullptr, 0, waitMillis(), nullptr);
  }
}

}  // namespace

namespace {
CurlHttpClient& theClient() {
  // Created at the first call, a handler's before its first fetch, and never
  // destroyed: its connections end with the process. Nothing of libcurl or
  // OpenSSL is touched before.
  static CurlHttpClient* const client = new CurlHttpClient(ClientLimits{});
  return *client;
}
}  // namespace

HttpClient& defaultHttpClient() { return theClient(); }

HttpClient& newCurlHttpClient(const ClientLimits& limits) {
  // Kept where the leak checker sees them, like the process's client.
  static std::vector<CurlHttpClient*>* const made = new std::vector<CurlHttpClient*>();
  made->push_back(new CurlHttpClient(limits));
  return *made->back();
}

}  // namespace quire::http
