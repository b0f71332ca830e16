// defaultHttpClient() for the program: loads the network module on the first
// call. The module is looked for beside the executable (the build tree) and
// then in the installed location relative to it.
#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <string>
#include <utility>

#include "api/http.h"
#include "api/net_module.h"

#ifndef QUIRE_NET_MODULE_INSTALLED
#define QUIRE_NET_MODULE_INSTALLED "../lib/quire/quire-net.so"
#endif

namespace quire::api {
namespace {

// Stands in for the client when the module cannot be loaded: every fetch
// fails as a request error that says why.
class UnavailableClient final : public HttpClient {
 public:
  explicit UnavailableClient(std::string reason) : reason_(std::move(reason)) {}
  void startGet(const std::string& url, Done done) override {
    pending_.emplace_back(url, std::move(done));
  }
  void run() override {
    while (!pending_.empty()) {
      auto [url, done] = std::move(pending_.front());
      pending_.erase(pending_.begin());
      done(Error("Get \"" + url + "\": " + reason_));
    }
  }

 private:
  std::string reason_;
  std::vector<std::pair<std::string, Done>> pending_;
};

std::string executableDir() {
  char buf[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  std::string path(buf, static_cast<size_t>(n));
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

HttpClient* load() {
  const std::string dir = executableDir();
  std::string errors;
  for (const std::string& path : {dir + "/quire-net.so", dir + "/" + QUIRE_NET_MODULE_INSTALLED}) {
    void* handle = ::dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (handle == nullptr) {
      if (errors.empty()) errors = ::dlerror();
      continue;
    }
    using Entry = HttpClient* (*)();
    auto entry = reinterpret_cast<Entry>(::dlsym(handle, kNetModuleEntry));
    if (entry != nullptr) return entry();  // the module stays loaded for good
    errors = ::dlerror();
  }
  return new UnavailableClient("cannot load the network module: " + errors);
}

}  // namespace

HttpClient& defaultHttpClient() {
  static HttpClient* const client = load();
  return *client;
}

}  // namespace quire::api
