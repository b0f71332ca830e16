// One X509_STORE for the process, so that roots are read once, not per
// connection. Its roots are OpenSSL's default paths (SSL_CERT_FILE and
// SSL_CERT_DIR honoured), with the bundle file read lazily: see
// default_roots.h. Even so, giving the store its roots reads and indexes the
// bundle, a few milliseconds, so a thread of its own does it, started with
// the client. TLS contexts take the store at once: nothing asks it for a
// root before the server's first record arrives, a round trip after the
// client's hello, and that record waits for the thread to finish.
//
// Two threads touch the store. The loader adds its lookups (and, for a
// bundle it cannot index, the bundle's certificates, under the store's
// lock). Meanwhile the loop's thread takes a reference to it for each TLS
// context, and libcurl, on that thread, sets the store's verification flags
// (X509_STORE_set_flags, once the hello is sent: 7.88 does), which the
// loader never writes. Everything that reads roots (chain verification, the
// bundle's lazy lookup) runs on the loop's thread after the first record
// has waited for the loader.
#include "http/tls_trust.h"

#include <openssl/ssl.h>
#include <openssl/x509.h>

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
    loader_ = std::thread([store = store_, filled = std::move(filled)]() mutable {
      if (store != nullptr) addDefaultRoots(store);
      filled.set_value();
      // OpenSSL fills its tables of algorithms, groups and ciphers at the
      // first TLS context, which costs milliseconds. The client's own first
      // context does so too; whichever comes first, the other finds them
      // filled. Done here after the roots, so that they never wait for it.
      SSL_CTX_free(SSL_CTX_new(TLS_client_method()));
    });
  }
  // The store, its roots possibly still being added; nullptr only if
  // OpenSSL could not allocate it, or if loading never started.
  X509_STORE* get() const { return store_; }
  // Returns once the loader has given the store its roots.
  void awaitRoots() {
    std::call_once(awaited_, [this] {
      if (filled_.valid()) filled_.wait();
    });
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
  std::future<void> filled_;
  std::once_flag awaited_;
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

uint64_t recordsReceived = 0;
bool rootsReady = false;  // the loop's thread only

// OpenSSL reports each record's header as it reads the record, before it
// processes what the record holds: the server's certificate comes in a
// later record than its first.
void onTLSMessage(int writing, int /*version*/, int contentType, const void* /*buf*/,
                  size_t /*len*/, SSL* /*ssl*/, void* /*arg*/) {
  if (writing != 0 || contentType != SSL3_RT_HEADER) return;
  ++recordsReceived;
  if (!rootsReady) {
    trustStore().awaitRoots();
    rootsReady = true;
  }
}

}  // namespace

void startLoadingTrustStore() { trustStore().startLoading(); }

std::shared_ptr<HandshakeClock> prepareTLSContext(void* sslContext) {
  auto* ctx = static_cast<SSL_CTX*>(sslContext);
  X509_STORE* store = trustStore().get();
  if (store == nullptr) return nullptr;
  SSL_CTX_set1_cert_store(ctx, store);  // takes a reference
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

uint64_t tlsRecordsReceived() { return recordsReceived; }

}  // namespace quire::http
