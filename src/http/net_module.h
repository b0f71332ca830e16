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

// Hands the client a socket connected for url's route (see early_tunnel.h):
// tunnelled through its proxy, or to its host when the route is direct. It
// is used as the first connection of url's destination.
// The client owns fd from then on.
extern "C" void quire_net_adopt_tunnel(const char* url, int fd);

inline constexpr const char* kNetModuleEntry = "quire_net_client";
inline constexpr const char* kNetModuleAdoptTunnel = "quire_net_adopt_tunnel";
