// The libcurl HTTPS client (net library only). The program reaches it
// through net_module.cpp, loaded on the first fetch; tests that link the net
// library directly reach it through net_direct.cpp.
#pragma once

#include "http/client_limits.h"
#include "http/http_client.h"

namespace quire::http {

// The one client of the process, created on the first call and never
// destroyed.
HttpClient& curlHttpClient();

// A client of its own with other limits, for tests and tools that drive the
// client directly; never destroyed. Use one client per process: the
// process's trust store and libcurl's global state are shared.
HttpClient& newCurlHttpClient(const ClientLimits& limits);

}  // namespace quire::http
