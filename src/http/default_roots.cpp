#include "http/default_roots.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/secure_getenv.h"

namespace quire::http {
namespace {

// One certificate of the bundle: its subject, decoded, and its DER bytes,
// decoded into a certificate only when a verification asks for the subject.
struct Entry {
  X509_NAME* subject = nullptr;
  std::string der;
  bool added = false;  // given to the store (or found undecodable) already
};

struct Index {
  std::vector<Entry> entries;
  std::mutex mutex;  // over `added`: verifications may run on several threads
  ~Index() {
    for (Entry& e : entries) X509_NAME_free(e.subject);
  }
};

// A DER element: where its contents start and how long they are.
struct Element {
  unsigned char tag = 0;
  size_t header = 0;  // tag and length bytes
  size_t length = 0;  // contents
};

std::optional<Element> readElement(std::string_view der) {
  if (der.size() < 2) return std::nullopt;
  Element e;
  e.tag = static_cast<unsigned char>(der[0]);
  if ((e.tag & 0x1f) == 0x1f) return std::nullopt;  // multi-byte tags do not occur here
  const auto first = static_cast<unsigned char>(der[1]);
  if (first < 0x80) {
    e.header = 2;
    e.length = first;
  } else {
    const size_t count = first & 0x7f;
    if (count == 0 || count > 4 || der.size() < 2 + count) return std::nullopt;
    for (size_t i = 0; i < count; ++i) {
      e.length = e.length << 8 | static_cast<unsigned char>(der[2 + i]);
    }
    e.header = 2 + count;
  }
  if (e.length > der.size() - e.header) return std::nullopt;
  return e;
}

// The subject Name of a DER certificate, as the bytes of its element; empty
// when the certificate's outline is not what X.509 lays down.
std::string_view subjectOf(std::string_view der) {
  const std::optional<Element> cert = readElement(der);
  if (!cert || cert->tag != 0x30 || cert->header + cert->length != der.size()) return {};
  std::string_view rest = der.substr(cert->header, cert->length);
  const std::optional<Element> tbs = readElement(rest);
  if (!tbs || tbs->tag != 0x30) return {};
  rest = rest.substr(tbs->header, tbs->length);
  // version [0] (optional), serialNumber, signature, issuer, validity, subject
  static constexpr unsigned char kFields[] = {0xa0, 0x02, 0x30, 0x30, 0x30};
  for (unsigned char want : kFields) {
    const std::optional<Element> field = readElement(rest);
    if (!field) return {};
    if (field->tag != want) {
      if (want == 0xa0) continue;  // no version: a v1 certificate
      return {};
    }
    rest = rest.substr(field->header + field->length);
  }
  const std::optional<Element> subject = readElement(rest);
  if (!subject || subject->tag != 0x30) return {};
  return rest.substr(0, subject->header + subject->length);
}

std::string_view trimmed(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) {
    line.remove_suffix(1);
  }
  return line;
}

// The base64 text of a PEM body, decoded; nullopt if it is not base64.
std::optional<std::string> decodeBase64(const std::string& text) {
  if (text.empty() || text.size() % 4 != 0) return std::nullopt;
  std::string out(text.size() / 4 * 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<int>(text.size()));
  if (n < 0) return std::nullopt;
  size_t padding = 0;
  if (text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
  out.resize(static_cast<size_t>(n) - padding);
  return out;
}

// Reads every block of a PEM file of certificates into entries; false when
// the file holds anything this index does not serve exactly as OpenSSL's
// own reader would (see addBundleLookup).
bool readBundle(std::string_view text, std::vector<Entry>& entries) {
  constexpr std::string_view kBegin = "-----BEGIN ";
  constexpr std::string_view kDashes = "-----";
  bool inBlock = false;
  std::string body;  // the block's base64 so far
  std::string end;   // the line that ends the block
  body.reserve(4096);
  entries.reserve(text.size() / 1500);  // a root takes 1 to 3 KB of text
  while (!text.empty()) {
    const size_t newline = text.find('\n');
    const std::string_view line = trimmed(text.substr(0, newline));
    text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
    if (!inBlock) {
      if (!line.starts_with(kBegin)) continue;  // text between blocks
      if (!line.ends_with(kDashes) || line.size() < kBegin.size() + kDashes.size()) return false;
      const std::string_view name =
          line.substr(kBegin.size(), line.size() - kBegin.size() - kDashes.size());
      if (name != "CERTIFICATE" && name != "X509 CERTIFICATE") return false;
      end = "-----END " + std::string(name) + "-----";
      inBlock = true;
      body.clear();
      continue;
    }
    if (line != end) {
      // Blank lines and "Name: value" lines are PEM headers.
      if (line.empty() || line.find(':') != std::string_view::npos) return false;
      for (char c : line) {
        if (c != ' ' && c != '\t') body.push_back(c);
      }
      continue;
    }
    std::optional<std::string> der = decodeBase64(body);
    inBlock = false;
    if (!der) return false;
    const std::string_view subject = subjectOf(*der);
    if (subject.empty()) return false;
    const auto* p = reinterpret_cast<const unsigned char*>(subject.data());
    X509_NAME* name = d2i_X509_NAME(nullptr, &p, static_cast<long>(subject.size()));
    if (name == nullptr) return false;
    if (p != reinterpret_cast<const unsigned char*>(subject.data() + subject.size())) {
      X509_NAME_free(name);
      return false;
    }
    entries.push_back(Entry{name, std::move(*der), false});
  }
  return !inBlock;  // a block left open is for OpenSSL's reader to judge
}

void freeIndex(X509_LOOKUP* lookup) {
  delete static_cast<Index*>(X509_LOOKUP_get_method_data(lookup));
}

// Decodes the bundle's certificates named `name` into the store, then
// answers from the store as its cache would: OpenSSL hands the first match
// on, and looks at the others in the store when that one does not do.
int bySubject(X509_LOOKUP* lookup, X509_LOOKUP_TYPE type, const X509_NAME* name, X509_OBJECT* ret) {
  auto* index = static_cast<Index*>(X509_LOOKUP_get_method_data(lookup));
  X509_STORE* store = X509_LOOKUP_get_store(lookup);
  if (index == nullptr || store == nullptr || type != X509_LU_X509) return 0;
  bool any = false;
  {
    std::lock_guard<std::mutex> lock(index->mutex);
    for (Entry& e : index->entries) {
      if (X509_NAME_cmp(e.subject, name) != 0) continue;
      any = true;
      if (e.added) continue;
      e.added = true;
      const auto* p = reinterpret_cast<const unsigned char*>(e.der.data());
      X509* cert = d2i_X509(nullptr, &p, static_cast<long>(e.der.size()));
      if (cert == nullptr) continue;
      X509_STORE_add_cert(store, cert);  // a certificate there already is no error
      X509_free(cert);
    }
  }
  if (!any || X509_STORE_lock(store) != 1) return 0;
  int found = 0;
  X509_OBJECT* obj =
      X509_OBJECT_retrieve_by_subject(X509_STORE_get0_objects(store), X509_LU_X509, name);
  X509* cert = obj == nullptr ? nullptr : X509_OBJECT_get0_X509(obj);
  // The caller takes its own reference to what ret names; the store keeps
  // the certificate alive, so ret must not hold one.
  if (cert != nullptr && X509_OBJECT_set1_X509(ret, cert) == 1) {
    X509_free(cert);
    found = 1;
  }
  X509_STORE_unlock(store);
  return found;
}

std::optional<std::string> readFile(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return std::nullopt;
  std::string text;
  char buf[65536];
  size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) return std::nullopt;
  return text;
}

X509_LOOKUP_METHOD* bundleMethod() {
  static X509_LOOKUP_METHOD* const method = [] {
    X509_LOOKUP_METHOD* m = X509_LOOKUP_meth_new("quire PEM bundle by subject");
    if (m != nullptr) {
      X509_LOOKUP_meth_set_free(m, freeIndex);
      X509_LOOKUP_meth_set_get_by_subject(m, bySubject);
    }
    return m;
  }();
  return method;
}

}  // namespace

void addBundleLookup(X509_STORE* store, const std::string& path) {
  const std::optional<std::string> text = readFile(path);
  if (!text) return;  // as OpenSSL's loader: a missing file adds nothing
  auto index = std::make_unique<Index>();
  X509_LOOKUP_METHOD* method = bundleMethod();
  if (method != nullptr && readBundle(*text, index->entries)) {
    X509_LOOKUP* lookup = X509_STORE_add_lookup(store, method);
    if (lookup != nullptr && X509_LOOKUP_set_method_data(lookup, index.get()) == 1) {
      index.release();
      return;
    }
  }
  // Anything else is read whole now, by OpenSSL's own file lookup.
  X509_LOOKUP* file = X509_STORE_add_lookup(store, X509_LOOKUP_file());
  if (file != nullptr) X509_LOOKUP_load_file(file, path.c_str(), X509_FILETYPE_PEM);
}

namespace {

// Where the roots come from when no variable names them: a bundle file and
// a hashed directory, either of which may be missing (nullptr).
#ifndef QUIRE_WELL_KNOWN_ROOTS
// OpenSSL's own default file and directory, those of the system the
// program was built for.
const char* defaultBundle() { return X509_get_default_cert_file(); }
const char* defaultDirectory() { return X509_get_default_cert_dir(); }
#else
// The static release binary runs on Linux systems that share nothing with
// the machine it was built on: the default paths of the OpenSSL it links
// are that machine's. Instead, the places where distributions keep the
// system's roots, in this order; the first that exists is taken.
constexpr const char* kBundleFiles[] = {
    "/etc/ssl/certs/ca-certificates.crt",                 // Debian, Ubuntu, Arch, Gentoo, Alpine
    "/etc/pki/tls/certs/ca-bundle.crt",                   // Fedora, RHEL, CentOS
    "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem",  // Fedora and RHEL, where the above is not
    "/etc/ssl/ca-bundle.pem",                             // openSUSE, SLES
    "/etc/pki/tls/cacert.pem",                            // OpenELEC
    "/etc/ssl/cert.pem",                                  // Alpine, systems with LibreSSL
};
constexpr const char* kHashedDirectories[] = {
    "/etc/ssl/certs",      // Debian, Ubuntu, openSUSE, Alpine, Arch
    "/etc/pki/tls/certs",  // Fedora, RHEL
};

// The first of paths that is a file (regular), or a directory; nullptr if
// none is.
template <size_t N>
const char* firstExisting(const char* const (&paths)[N], std::filesystem::file_type type) {
  for (const char* path : paths) {
    std::error_code error;
    if (std::filesystem::status(path, error).type() == type) return path;
  }
  return nullptr;
}

const char* defaultBundle() {
  return firstExisting(kBundleFiles, std::filesystem::file_type::regular);
}
const char* defaultDirectory() {
  return firstExisting(kHashedDirectories, std::filesystem::file_type::directory);
}
#endif

}  // namespace

void addDefaultRoots(X509_STORE* store) {
  // The same sources, in the same order, as X509_STORE_set_default_paths:
  // the file, the hashed directory, then the directory as an OSSL_STORE,
  // each named by its variable (read as OpenSSL reads them: not in setuid
  // programs), else by its default place.
  const char* file = secureGetenv(X509_get_default_cert_file_env());
  if (file == nullptr) file = defaultBundle();
  if (file != nullptr) addBundleLookup(store, file);
  const char* dirs = secureGetenv(X509_get_default_cert_dir_env());
  if (dirs == nullptr) dirs = defaultDirectory();
  if (dirs != nullptr) {
    if (X509_LOOKUP* dir = X509_STORE_add_lookup(store, X509_LOOKUP_hash_dir())) {
      X509_LOOKUP_add_dir(dir, dirs, X509_FILETYPE_PEM);
    }
    if (X509_LOOKUP* uri = X509_STORE_add_lookup(store, X509_LOOKUP_store())) {
      X509_LOOKUP_add_store(uri, dirs);
    }
  }
  ERR_clear_error();  // a missing file or directory is no error here
}

}  // namespace quire::http
