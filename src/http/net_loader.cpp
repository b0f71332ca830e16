// defaultHttpClient() for the program: loads the network module on the first
// fetch. The module is looked for beside the executable's file (the build
// tree) and then in the installed location relative to it, whatever the
// prefix the two were installed under. While it loads, the first fetch's
// proxy tunnel, or its direct connection, is opened on another thread
// (early_tunnel.h).
#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include "base/system.h"
#include "http/early_tunnel.h"
#include "http/http_client.h"
#include "http/net_module.h"
#include "http/proxy.h"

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
      done(Error("Get \"" + url + "\": " + reason_));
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

struct Module {
  HttpClient* client = nullptr;
  void (*adoptTunnel)(const char* url, int fd) = nullptr;
};

Module load() {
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
      continue;
    }
    Module module;  // the module stays loaded for good
    module.client = entry();
    module.adoptTunnel =
        reinterpret_cast<void (*)(const char*, int)>(::dlsym(handle, kNetModuleAdoptTunnel));
    return module;
  }
  return Module{new UnavailableClient("cannot load the network module: " + errors), nullptr};
}

// How long the first fetch waits, after the module has loaded, for its early
// tunnel. Past that, the proxy is slow or stuck, and the module's own attempt
// (with its full timeout and error texts) takes over.
constexpr auto kEarlyTunnelWait = std::chrono::seconds(5);
// The same for the direct route's early connection: a connect still
// pending by then is to a distant or unreachable address, which libcurl's
// own attempt (racing IPv6 and IPv4) handles better.
constexpr auto kEarlyConnectionWait = std::chrono::milliseconds(300);

// The client until the first fetch, which loads the module.
class LoadingClient final : public HttpClient {
 public:
  void startGet(const std::string& url, Done done) override {
    if (client_ == nullptr) client_ = loadFor(url);
    client_->startGet(url, std::move(done));
  }
  void run() override {
    if (client_ != nullptr) client_->run();
  }

 private:
  static HttpClient* loadFor(const std::string& url) {
    // The module reads the same variables again for itself; they do not
    // change during a run.
    const ProxySettings proxies = ProxySettings::fromEnvironment(
        [](const std::string& name) { return realSystem().getenv(name); });
    const Result<ProxyRoute> route = proxies.routeFor(url);
    std::optional<EarlyTunnel> tunnel;
    if (route.ok()) tunnel.emplace(url, route.value());
    const Module module = load();
    if (tunnel) {
      const auto wait = route.value().direct() ? kEarlyConnectionWait : kEarlyTunnelWait;
      const int fd = tunnel->take(std::chrono::steady_clock::now() + wait);
      if (fd >= 0 && module.adoptTunnel != nullptr) {
        module.adoptTunnel(url.c_str(), fd);
      } else if (fd >= 0) {
        ::close(fd);
      }
    }
    return module.client;
  }

  HttpClient* client_ = nullptr;
};

}  // namespace

HttpClient& defaultHttpClient() {
  static LoadingClient* const client = new LoadingClient();
  return *client;
}

}  // namespace quire::http
