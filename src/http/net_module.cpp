/*
 * Exports the curl-backed client under an unmangled name for run-time lookup.
 */
#include "http/net_module.h"

#include "http/curl_client.h"

extern "C" __attribute__((visibility("default"))) quire::http::HttpClient* quire_net_client() {
  return &quire::http::curlHttpClient();
}
