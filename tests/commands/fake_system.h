// A fake System for the handler tests: captures both output streams (each
// write kept separately too), answers stdoutIsTerminal as told, formats
// local time in UTC, and fails the checked writes from one on when told.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/system.h"

namespace quire::testing {

class FakeSystem final : public System {
 public:
  explicit FakeSystem(bool terminal = false) : terminal_(terminal) {}

  void out(std::string_view data) override {
    stdout_.append(data);
    writes_.emplace_back(data);
  }
  void err(std::string_view data) override { stderr_.append(data); }
  Status outChecked(std::string_view data) override {
    if (writes_.size() + failedWrites_ >= failFrom_) {
      ++failedWrites_;
      return Status::Failure("write /dev/stdout: " + failReason_);
    }
    out(data);
    return Status();
  }
  std::optional<std::string> getenv(const std::string&) const override { return std::nullopt; }
  bool stdoutIsTerminal() const override { return terminal_; }

  std::string localTime(int64_t unixSeconds) const override {
    const time_t t = static_cast<time_t>(unixSeconds);
    struct tm tm {};
    char buf[32];
    gmtime_r(&t, &tm);
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
  }

  AppendResult appendToFile(const std::string&, std::string_view, std::string*) override {
    return AppendResult::kOpenFailed;
  }

  // The checked write numbered index (from 0) and every later one fail with
  // reason, writing nothing.
  void failWritesFrom(size_t index, std::string reason) {
    failFrom_ = index;
    failReason_ = std::move(reason);
  }

  const std::string& stdoutText() const { return stdout_; }
  const std::string& stderrText() const { return stderr_; }
  size_t writeCount() const { return writes_.size(); }
  const std::vector<std::string>& writes() const { return writes_; }

 private:
  bool terminal_;
  std::string stdout_;
  std::string stderr_;
  std::vector<std::string> writes_;
  size_t failFrom_ = SIZE_MAX;
  size_t failedWrites_ = 0;
  std::string failReason_;
};

}  // namespace quire::testing
