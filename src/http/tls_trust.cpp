// One X509_STORE for the process, so that roots are read once, not per
// connection. Its roots are OpenSSL's default paths (SSL_CERT_FILE and
// SSL_CERT_DIR honoured), with the bundle file read lazily: see
// default_roots.h. Even so, giving the store its roots reads and indexes the
// bundle, a few milliseconds, so a thread of its own does it, started with
// the client, while the first connections open and send their hellos.
//
// Only one thread touches the store at a time: the loader until it has
// given the store its roots, the loop's thread after. A TLS context made
// before then keeps the empty store of its own (libcurl sets its
// verification flags there) until the server's first record arrives, a
// round trip after the hello: that record waits for the loader, and the
// context takes the process's store with the flags libcurl chose.
// Everything that reads roots (chain verification, the bundle's lazy
// lookup) comes after that record.
#include "http/tls_trust.h"

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <atomic>
#include <cstdlib>
#include <future>
#include <mutex>
#include <thread>

#include "http/default_roots.h"

namespace quire::http {
namespace {

class TrustStore;
TrustStore& trustStore();

class TrustStore {
 public:
  void startLoading() {
    if (started_) return;
    started_ = true;
    // A run that ends before any certificate arrives (a refused connection)
    // must not leave the loader inside OpenSSL while OpenSSL's own exit
    // handler tears it down: join it first. Handlers run in reverse order of
    // registration, and OpenSSL registered its own when libcurl set it up.
    std::atexit([] { trustStore().join(); });
    store_ = X509_STORE_new();
    std::promise<void> filled;
    filled_ = filled.get_future();
    loader_ = std::thread([this, filled = std::move(filled)]() mutable {
      if (store_ != nullptr) addDefaultRoots(store_);
      rootsIn_.store(true, std::memory_order_release);
      filled.set_value();
      // OpenSSL fills its tables of algorithms, groups and ciphers at the
      // first TLS context, which costs milliseconds. The client's own first
      // context does so too; whichever comes first, the other finds them
      // filled. Done here after the roots, so that they never wait for it.
      SSL_CTX_free(SSL_CTX_new(TLS_client_method()));
    });
  }
  // Whether OpenSSL could allocate the store (false also if loading never
  // started).
  bool exists() const { return store_ != nullptr; }
  // The store once the loader has given it its roots, else nullptr.
  X509_STORE* ifFilled() const {
    return rootsIn_.load(std::memory_order_acquire) ? store_ : nullptr;
  }
  // The store, once the loader has given it its roots (waits for that).
  X509_STORE* filled() {
    if (filled_.valid()) filled_.wait();
    return store_;
  }
  void join() {
    std::call_once(joined_, [this] {
      if (loader_.joinable()) loader_.join();
    });
  }

 private:
  bool started_ = false;
  std::thread loader_;
  X509_STORE* store_ = nullptr;  // lives as long as the process
  std::atomic<bool> rootsIn_{false};
  std::future<void> filled_;
  std::once_flag joined_;
};

TrustStore& trustStore() {
  static TrustStore* const store = new TrustStore();  // lives as long as the process
  return *store;
}

using HandshakeRef = std::shared_ptr<HandshakeClock>;

void freeHandshakeRef(void* /*parent*/, void* ptr, CRYPTO_EX_DATA* /*ad*/, int /*idx*/,
                      long /*argl*/, void* /*argp*/) {
  delete static_cast<HandshakeRef*>(ptr);
}

int handshakeIndex() {
  static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, freeHandshakeRef);
  return index;
}

void onTLSInfo(const SSL* ssl, int where, int /*ret*/) {
  if ((where & SSL_CB_HANDSHAKE_DONE) == 0) return;
  auto* ref =
      static_cast<HandshakeRef*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), handshakeIndex()));
  if (ref != nullptr) (*ref)->done = true;
}

// Gives ctx the process's store, filled, in place of its own, with the
// verification flags libcurl set on its own (libcurl sets them before the
// context callback or after the hello, depending on its version).
void takeFilledStore(SSL_CTX* ctx) {
  X509_STORE* store = trustStore().filled();
  X509_STORE* own = SSL_CTX_get_cert_store(ctx);
  if (own != nullptr) {
    X509_STORE_set_flags(store, X509_VERIFY_PARAM_get_flags(X509_STORE_get0_param(own)));
  }
  SSL_CTX_set1_cert_store(ctx, store);  // takes a reference, frees its own
}

// OpenSSL reports each record's header as it reads the record, before it
// processes what the record holds: the server's certificate comes in a
// later record than its first.
void onTLSMessage(int writing, int /*version*/, int contentType, const void* /*buf*/,
                  size_t /*len*/, SSL* ssl, void* /*arg*/) {
  if (writing != 0 || contentType != SSL3_RT_HEADER) return;
  SSL_CTX* ctx = SSL_get_SSL_CTX(ssl);
  if (SSL_CTX_get_cert_store(ctx) != trustStore().ifFilled()) takeFilledStore(ctx);
}

}  // namespace

void startLoadingTrustStore() { trustStore().startLoading(); }

std::shared_ptr<HandshakeClock> prepareTLSContext(void* sslContext) {
  auto* ctx = static_cast<SSL_CTX*>(sslContext);
  if (!trustStore().exists()) return nullptr;
  // Before the loader is done the context keeps its own store: the first
  // record received hands it over (onTLSMessage).
  if (trustStore().ifFilled() != nullptr) takeFilledStore(ctx);
  auto clock = std::make_shared<HandshakeClock>();
  auto* ref = new HandshakeRef(clock);
  if (SSL_CTX_set_ex_data(ctx, handshakeIndex(), ref) != 1) {
    delete ref;
    return nullptr;
  }
  SSL_CTX_set_info_callback(ctx, onTLSInfo);
  // libcurl installs its own message callback only for verbose output, which
  // the client never asks for.
  SSL_CTX_set_msg_callback(ctx, onTLSMessage);
  return clock;
}

}  // namespace quire::http
