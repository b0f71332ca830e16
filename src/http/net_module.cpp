/*
 * Exports the client and its socket adoption under unmangled C names with default visibility, so
 * that dlsym can find them.
 */
#include "http/net_module.h"

#include "http/curl_client.h"

extern "C" __attribute__((visibility("default"))) quire::http::HttpClient* quire_net_client() {
  return &quire::http::curlHttpClient();
}

extern "C" __attribute__((visibility("default"))) void quire_net_adopt_tunnel(const char* url,
                                                                              int fd) {
  quire::http::adoptTunnel(url, fd);
}
