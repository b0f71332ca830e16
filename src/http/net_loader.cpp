// defaultHttpClient() for the program: loads the network module on the first
// fetch. The module is looked for beside the executable's file (the build
// tree) and then in the installed location relative to it, whatever the
// prefix the two were installed under.
#include <dlfcn.h>

#include <string>
#include <utility>
#include <vector>

#include "base/system.h"
#include "http/fetch_error.h"
#include "http/http_client.h"
#include "http/net_module.h"

#ifndef QUIRE_NET_MODULE_INSTALLED
#define QUIRE_NET_MODULE_INSTALLED "../lib/quire/quire-net.so"
#endif

namespace quire::http {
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
      done(Error(requestErrorText(url, reason_)));
    }
  }

 private:
  std::string reason_;
  std::vector<std::pair<std::string, Done>> pending_;
};

std::string executableDir() {
  const std::string path = executablePath();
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
    if (entry == nullptr) {
      errors = ::dlerror();
      ::dlclose(handle);  // not the module: the next place may hold it
      continue;
    }
    return entry();  // the module stays loaded for good
  }
  return new UnavailableClient("cannot load the network module: " + errors);
}

// The client until the first fetch, which loads the module.
class LoadingClient final : public HttpClient {
 public:
  void startGet(const std::string& url, Done done) override {
    if (client_ == nullptr) client_ = load();
    client_->startGet(url, std::move(done));
  }
  void run() override {
    if (client_ != nullptr) client_->run();
  }

 private:
  HttpClient* client_ = nullptr;
};

}  // namespace

HttpClient& defaultHttpClient() {
  static LoadingClient* const client = new LoadingClient();
  return *client;
}

}  // namespace quire::http
