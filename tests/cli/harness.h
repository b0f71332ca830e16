// A fake System and a way to run one command line through the dispatcher
// against the program's own tree, with recording run handlers.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/system.h"
#include "cli/command.h"
#include "cli/completion_scripts.h"
#include "cli/dispatch.h"
#include "cli/program_tree.h"

namespace quire::cli::testing {

class FakeSystem final : public System {
 public:
  std::string stdoutText;
  std::string stderrText;
  std::map<std::string, std::string> env;
  Status outCheckedResult;  // what outChecked reports (and then writes nothing)

  struct Append {
    std::string path, data;
  };
  std::vector<Append> appends;  // the appends that succeeded
  AppendResult appendResult = AppendResult::kOk;
  std::string appendError;  // the text reported with kWriteFailed

  void out(std::string_view data) override { stdoutText.append(data); }
  void err(std::string_view data) override { stderrText.append(data); }
  Status outChecked(std::string_view data) override {
    if (outCheckedResult.ok()) stdoutText.append(data);
    return outCheckedResult;
  }
  std::optional<std::string> getenv(const std::string& name) const override {
    const auto it = env.find(name);
    if (it == env.end()) return std::nullopt;
    return it->second;
  }
  bool stdoutIsTerminal() const override { return false; }
  std::string localTime(int64_t) const override { return ""; }
  AppendResult appendToFile(const std::string& path, std::string_view data,
                            std::string* error) override {
    if (appendResult == AppendResult::kOk) appends.push_back({path, std::string(data)});
    if (appendResult == AppendResult::kWriteFailed && error != nullptr) *error = appendError;
    return appendResult;
  }
};

// What the recording handlers saw, and what they answer.
struct HandlerLog {
  std::vector<std::string> calls;  // "list" or "view", in order
  std::vector<std::string> args;   // the positional words of the last call
  RunStatus answer = RunStatus::Ok();
};

struct ScriptRequest {
  Shell shell;
  std::string rootName;
  bool descriptions;
};

// One run of the program's tree over words.
struct Run {
  FakeSystem sys;
  Storages storages;
  HandlerLog handlers;
  std::vector<ScriptRequest> scripts;
  std::unique_ptr<Command> root;
  int exitStatus = -1;
};

// Builds the tree, runs the dispatcher over words and keeps everything for
// inspection. env and the handlers' answer are set before the run.
std::unique_ptr<Run> runProgram(const std::vector<std::string>& words,
                                const std::map<std::string, std::string>& env = {},
                                RunStatus handlerAnswer = RunStatus::Ok());

// The program's tree with recording handlers, without running it.
std::unique_ptr<Command> programTree(Storages& storages, HandlerLog& log);

// The script text the fake generator returns.
std::string fakeScript(Shell shell, std::string_view rootName, bool descriptions);

}  // namespace quire::cli::testing
