#include "api/net_module.h"

#include "api/curl_http.h"

extern "C" __attribute__((visibility("default"))) quire::api::HttpClient* quire_net_client() {
  return &quire::api::curlHttpClient();
}
