// What a run handler reports back to the dispatcher.
#pragma once

#include <string>
#include <utility>

namespace quire::cli {

class RunStatus {
 public:
  enum class Kind { kOk, kUsageError, kFailed };

  // The run succeeded; exit status 0.
  static RunStatus Ok() { return RunStatus(Kind::kOk, ""); }
  // A command-line error the handler found before doing anything (a bad id,
  // a negative count): the dispatcher reports it like every command error
  // (error line, the command's usage block, an empty line); exit status 1.
  static RunStatus UsageError(std::string message) {
    return RunStatus(Kind::kUsageError, std::move(message));
  }
  // The handler already wrote its own "Error: ..." line; exit status 1.
  static RunStatus Failed() { return RunStatus(Kind::kFailed, ""); }

  Kind kind() const { return kind_; }
  bool ok() const { return kind_ == Kind::kOk; }
  const std::string& message() const { return message_; }

 private:
  RunStatus(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}
  Kind kind_;
  std::string message_;
};

}  // namespace quire::cli
