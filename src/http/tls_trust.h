// Trust for TLS connections: one store of roots for the whole process, and a
// clock on each handshake. OpenSSL stays behind this header: TLS contexts
// travel as untyped pointers.
#pragma once

#include <chrono>
#include <memory>

namespace quire::http {

// The clock of one TLS handshake. Shared between the transfer that opened
// the connection (which reads it) and the connection's TLS context (which
// sets done when the handshake completes); either may outlive the other.
struct HandshakeClock {
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  bool done = false;
};

// Starts giving the process's trust store its roots on a thread of its own;
// the first record a server sends waits for it. Later calls do nothing.
// Called when the client is created, a round trip or more before a
// certificate arrives.
void startLoadingTrustStore();

// Prepares sslContext (an SSL_CTX* about to set up one connection): the
// process's trust store for verification, given to it once the store has
// its roots (at once, or when the connection's first record arrives, which
// then waits for them), and a handshake clock that the end of the handshake
// stops. Returns the clock, or nullptr when OpenSSL could not allocate what
// it needs (the connection must then not be made).
std::shared_ptr<HandshakeClock> prepareTLSContext(void* sslContext);

}  // namespace quire::http
