// defaultHttpClient() for programs that link the net library itself (tests,
// the fetch driver): the libcurl client without the module loader.
#include "http/curl_client.h"
#include "http/http_client.h"

namespace quire::http {

HttpClient& defaultHttpClient() { return curlHttpClient(); }

}  // namespace quire::http
