// The libcurl HTTPS client (net library only). The program reaches it
// through net_module.cpp, loaded on the first fetch; tests that link the net
// library directly reach it through net_direct.cpp.
#pragma once

#include <string>

#include "http/http_client.h"

namespace quire::http {

// The one client of the process, created on the first call and never
// destroyed.
HttpClient& curlHttpClient();

// Gives curlHttpClient() fd, a connected socket through which url's proxy
// has opened a CONNECT tunnel to url's host and port (or, when url's route
// is direct, connected to that host and port itself), to use as the first
// connection there. The client owns and closes it.
void adoptTunnel(const std::string& url, int fd);

}  // namespace quire::http
