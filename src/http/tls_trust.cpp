// One X509_STORE for the process, so that roots are read once, not per
// connection. Its roots are OpenSSL's default paths (SSL_CERT_FILE and
// SSL_CERT_DIR honoured), with the bundle file read lazily: see
// default_roots.h. Even so, building it reads and indexes the bundle, a
// millisecond or two, so it is built on a thread of its own, started with
// the client, and the first TLS context waits for it then.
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
    std::promise<X509_STORE*> built;
    store_ = built.get_future();
    loader_ = std::thread([built = std::move(built)]() mutable {
      built.set_value(newDefaultRootStore());
      // OpenSSL fills its tables of algorithms, groups and ciphers at the
      // first TLS context, which costs milliseconds. The client's own first
      // context does so too; whichever comes first, the other finds them
      // filled. Done here after the store, so that the store never waits
      // for it.
      SSL_CTX_free(SSL_CTX_new(TLS_client_method()));
    });
  }
  // The store, once built; nullptr only if OpenSSL could not allocate it,
  // or if loading never started.
  X509_STORE* get() {
    std::call_once(got_, [this] {
      if (store_.valid()) storePtr_ = store_.get();
    });
    return storePtr_;
  }
  void join() {
    std::call_once(joined_, [this] {
      if (loader_.joinable()) loader_.join();
    });
  }

 private:
  bool started_ = false;
  std::thread loader_;
  std::future<X509_STORE*> store_;
  std::once_flag got_;
  std::once_flag joined_;
  X509_STORE* storePtr_ = nullptr;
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

// OpenSSL reports each record's header as it reads the record.
void onTLSMessage(int writing, int /*version*/, int contentType, const void* /*buf*/,
                  size_t /*len*/, SSL* /*ssl*/, void* /*arg*/) {
  if (writing == 0 && contentType == SSL3_RT_HEADER) ++recordsReceived;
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
