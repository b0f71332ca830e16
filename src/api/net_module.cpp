/*
 * Exports unmangled entry points with default visibility, so that dlsym can find them by name, and
 * forwards to the curl client.
 */
#include "api/net_module.h"

#include "api/curl_http.h"

extern "C" __attribute__((visibility("default"))) quire::api::HttpClient* quire_net_client() {
  return &quire::api::curlHttpClient();
}

extern "C" __attribute__((visibility("default"))) void quire_net_adopt_tunnel(const char* url,
                                                                              int fd) {
  quire::api::adoptTunnel(url, fd);
}
