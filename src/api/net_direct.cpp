// defaultHttpClient() for programs that link the net library itself (tests,
// the fetch driver): the libcurl client without the module loader.
#include "api/curl_http.h"
#include "api/http.h"

namespace quire::api {

HttpClient& defaultHttpClient() { return curlHttpClient(); }

}  // namespace quire::api
