// The HTTP seam. One client serves the whole process. Requests are started
// without blocking and all run together when run() is called, so that many
// fetches are in flight before any is awaited; completion callbacks run on the
// calling thread, inside run().
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "base/result.h"

namespace quire::http {

class HttpClient {
 public:
  // The whole decoded (gunzipped) body, or the request/read error with the
  // exact text the user sees ("Get \"<url>\": <cause>", "unexpected EOF"...).
  // The status code is never examined.
  using Done = std::function<void(Result<std::string> body)>;

  virtual ~HttpClient() = default;

  // Starts a GET of url (absolute, already escaped). done is called exactly
  // once, from within run().
  virtual void startGet(const std::string& url, Done done) = 0;

  // Runs every started request to completion. Requests may be started from
  // inside a callback; run() returns when none is left.
  virtual void run() = 0;
};

// The process's real HTTPS client (libcurl), created on first use and never
// destroyed.
HttpClient& defaultHttpClient();

}  // namespace quire::http
