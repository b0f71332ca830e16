// The libcurl HTTPS client (net library only). The program reaches it
// through net_module.cpp, loaded on the first fetch; tests that link the net
// library directly reach it through net_direct.cpp.
#pragma once

#include "http/http_client.h"

namespace quire::http {

// The one client of the process, created on the first call and never
// destroyed.
HttpClient& curlHttpClient();

}  // namespace quire::http
