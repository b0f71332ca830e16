// The roots a TLS client trusts by default: OpenSSL's default certificate
// file (SSL_CERT_FILE, else the system bundle) and default directory
// (SSL_CERT_DIR, else the system's hashed directory), reached lazily.
//
// Reading the system bundle into a store means decoding every certificate
// in it, keys included: about 145 of them, tens of milliseconds of CPU in
// every run that fetches. A verification asks the store for the few issuers
// its chain names. So the bundle is read once, only each certificate's
// subject name is decoded, and a certificate is decoded and added to the
// store when a verification asks for its subject; the store then holds it as
// if the file had been loaded whole.
//
// The bundle's lookup comes first among the store's lookups, so it answers
// exactly the subjects that the whole file, loaded into the store
// beforehand, would have answered from the store's cache: the lookups after
// it (the hashed directory) are asked only for subjects the file has no
// certificate for, as they would be after a whole load. The accepted roots
// are the union of file and directory, as with OpenSSL's own default paths.
#pragma once

#include <string>

struct x509_store_st;

namespace quire::http {

// Gives store (new, with no lookups yet) the default roots: what
// X509_STORE_set_default_paths gives, the file served by addBundleLookup.
// Reads the environment. Built with QUIRE_WELL_KNOWN_ROOTS (the static
// release binary), the file and the directory that no variable names are
// the first of the places Linux distributions keep them that exists, not
// the OpenSSL build's own paths.
void addDefaultRoots(x509_store_st* store);

// Adds the certificates of the PEM file at path to store, the way OpenSSL's
// file lookup loads a default file (certificates and CRLs, errors
// ignored), but lazily where that is the same thing: a file of nothing but
// plain CERTIFICATE blocks whose outline and subjects decode is indexed,
// and its certificates are decoded when asked for; any other file (trusted
// certificate blocks, CRLs, keys, PEM headers, anything unexpected) is
// loaded whole at once by OpenSSL's own file lookup. Call before adding
// the store's other lookups, so that this one comes first. A missing or
// unreadable file adds nothing.
void addBundleLookup(x509_store_st* store, const std::string& path);

}  // namespace quire::http
