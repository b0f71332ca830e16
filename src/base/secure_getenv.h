// Environment variables as a library that trusts its environment only when
// the process does not run with raised privileges.
#pragma once

namespace quire {

// getenv(name), but nullptr in a set-user-ID or set-group-ID process, as
// OpenSSL reads its own variables (SSL_CERT_FILE, SSL_CERT_DIR).
const char* secureGetenv(const char* name);

}  // namespace quire
