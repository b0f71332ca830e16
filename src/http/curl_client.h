// The libcurl HTTPS client. The process's own is defaultHttpClient()
// (http_client.h); this header adds clients with other limits.
#pragma once

#include "http/client_limits.h"
#include "http/http_client.h"

namespace quire::http {

// A client of its own with other limits, for tests and tools that drive the
// client directly; never destroyed. Use one client per process: the
// process's trust store and libcurl's global state are shared.
HttpClient& newCurlHttpClient(const ClientLimits& limits);

}  // namespace quire::http
