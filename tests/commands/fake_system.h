// A fake System for the handler tests: captures both output streams (each
// write kept separately too), answers stdoutIsTerminal as told and formats
// local time in UTC.
#pragma once

#include <ctime>
#include <optional>
#include <string>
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

  const std::string& stdoutText() const { return stdout_; }
  const std::string& stderrText() const { return stderr_; }
  size_t writeCount() const { return writes_.size(); }

 private:
  bool terminal_;
  std::string stdout_;
  std::string stderr_;
  std::vector<std::string> writes_;
};

}  // namespace quire::testing
