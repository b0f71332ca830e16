// The limits that bound one run of the HTTPS client in time and memory.
// This header is the one place they are stated: the client enforces them,
// and what tells the user of them (the manual page) reads them from here.
//
// The fixed ones hold for every client. ClientLimits holds those a client is
// made with: the process's client uses the defaults; a test makes a client
// of its own with smaller ones (curl_client.h).
#pragma once

#include <chrono>
#include <cstddef>

namespace quire::http {

// Connecting to a host (or its proxy) fails after this long.
inline constexpr std::chrono::seconds kConnectLimit{30};
// A TLS handshake that has run this long is aborted.
inline constexpr std::chrono::seconds kHandshakeLimit{10};
// A transfer that has sent its request and then receives no byte for this
// long is aborted.
inline constexpr std::chrono::seconds kStallLimit{30};
// The largest decoded body of one answer; a larger one fails its transfer.
inline constexpr size_t kMaxBodyBytes = size_t{64} << 20;

struct ClientLimits {
  // A fetch ends within this time from the moment its first request is
  // sent, redirects and the reading of the final body included; a person
  // on a slow but working link never meets it. Whole seconds, since the
  // error text names the number.
  std::chrono::seconds fetch{60};
  // The decoded bodies of all answers held at once (those still arriving
  // and those delivered but not yet decoded) stay within this many bytes; a
  // piece of a body that would pass it fails that fetch.
  size_t bodyBudget = size_t{256} << 20;
};

}  // namespace quire::http
