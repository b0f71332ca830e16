// The boundary between the program and its network module, quire-net.so.
//
// Linking libcurl and OpenSSL into the program would load them, and their
// own dependencies, at every start, which makes `quire --help` and every
// completion request several times slower to start. So the HTTPS client
// lives in a module that the program loads the first time it fetches.
#pragma once

namespace quire::http {
class HttpClient;
}

// The module's entry point: the process's HTTPS client. Never null.
extern "C" quire::http::HttpClient* quire_net_client();

inline constexpr const char* kNetModuleEntry = "quire_net_client";
