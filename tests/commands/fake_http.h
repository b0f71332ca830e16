// A fake HTTP seam for the handler tests: URLs map to bodies or to request
// errors, started requests complete only inside run(), in start order or in
// reverse, and every start is recorded with whether it came during run().
#pragma once

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "http/http_client.h"

namespace quire::testing {

inline const std::string kAPI = "https://hacker-news.firebaseio.com/v0";

inline std::string itemURL(long long id) { return kAPI + "/item/" + std::to_string(id) + ".json"; }

class FakeHttp final : public http::HttpClient {
 public:
  enum class Order { kStart, kReverse };

  // The body served for url (the status code never matters).
  void serve(const std::string& url, std::string body) {
    routes_.insert_or_assign(url, Result<std::string>(std::move(body)));
  }
  // A request error for url, with the text the user would see.
  void fail(const std::string& url, std::string message) {
    routes_.insert_or_assign(url, Result<std::string>(Error(std::move(message))));
  }

  void setOrder(Order order) { order_ = order; }
  // Called at every start with the URL, before the request is queued.
  void onStart(std::function<void(const std::string&)> hook) { onStart_ = std::move(hook); }

  void startGet(const std::string& url, Done done) override {
    if (onStart_) onStart_(url);
    requested_.push_back(url);
    if (running_) startedDuringRun_ = true;
    pending_.push_back({url, std::move(done)});
  }

  void run() override {
    running_ = true;
    pendingAtRun_.push_back(pending_.size());
    while (!pending_.empty()) {
      std::vector<Pending> batch;
      batch.swap(pending_);
      if (order_ == Order::kReverse) std::reverse(batch.begin(), batch.end());
      for (Pending& p : batch) {
        const auto it = routes_.find(p.url);
        p.done(it != routes_.end() ? it->second
                                   : Result<std::string>(Error("Get \"" + p.url + "\": no route")));
      }
    }
    running_ = false;
  }

  // Every URL requested, in start order.
  const std::vector<std::string>& requested() const { return requested_; }
  // How many requests were waiting when each run() began.
  const std::vector<size_t>& pendingAtRun() const { return pendingAtRun_; }
  bool startedDuringRun() const { return startedDuringRun_; }

 private:
  struct Pending {
    std::string url;
    Done done;
  };
  std::map<std::string, Result<std::string>> routes_;
  Order order_ = Order::kStart;
  std::function<void(const std::string&)> onStart_;
  std::vector<Pending> pending_;
  std::vector<std::string> requested_;
  std::vector<size_t> pendingAtRun_;
  bool running_ = false;
  bool startedDuringRun_ = false;
};

}  // namespace quire::testing
