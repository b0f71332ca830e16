// The limits that bound one run of the HTTPS client in time and memory,
// beside the fixed ones for connecting (30 seconds) and the TLS handshake
// (10 seconds), the stall watchdog (30 seconds without data) and the cap on
// a single answer's body (Answer::kMaxBodyBytes). The process's client uses
// the defaults; a test makes a client of its own with smaller ones.
#pragma once

#include <chrono>
#include <cstddef>

namespace quire::http {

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
