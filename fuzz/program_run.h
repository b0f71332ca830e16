// One run of the program's own command tree through the dispatcher, for the
// command-line fuzzers: the real tree, built for the run alone, the real
// completion scripts, a fake System that keeps both streams, and run
// handlers that record their call and answer as told without printing
// anything.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "cli/completion_scripts.h"
#include "cli/dispatch.h"
#include "cli/program_tree.h"
#include "cli/run_status.h"
#include "tests/cli/harness.h"

// Ends the run with the failed condition named, for libFuzzer to report.
#define QUIRE_FUZZ_CHECK(condition)                                                      \
  do {                                                                                   \
    if (!(condition)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                      \
    }                                                                                    \
  } while (false)

namespace quire::fuzz {

struct ProgramRun {
  int exitStatus = -1;
  std::string out, err;
  std::vector<std::string> calls;  // "list" or "view"
  std::vector<std::string> args;   // positional words of the last call
  cli::Storages storages;
  std::vector<cli::testing::FakeSystem::Append> appends;

  bool operator==(const ProgramRun& o) const {
    return exitStatus == o.exitStatus && out == o.out && err == o.err && calls == o.calls &&
           args == o.args && storages.count == o.storages.count &&
           storages.jsonOutput == o.storages.jsonOutput &&
           storages.storyType == o.storages.storyType && appends.size() == o.appends.size();
  }
};

struct RunSetup {
  std::map<std::string, std::string> env;
  System::AppendResult appendResult = System::AppendResult::kOk;
  cli::RunStatus answer = cli::RunStatus::Ok();
};

inline constexpr std::string_view kAppendError = "write debug.log: no space left on device";

// The words split at every NUL byte: n NULs give n + 1 words; no bytes, no
// words.
inline std::vector<std::string> splitWords(std::string_view data) {
  std::vector<std::string> words;
  if (data.empty()) return words;
  for (;;) {
    const size_t nul = data.find('\0');
    words.emplace_back(data.substr(0, nul));
    if (nul == std::string_view::npos) return words;
    data.remove_prefix(nul + 1);
  }
}

inline ProgramRun runProgram(const std::vector<std::string>& words, const RunSetup& setup) {
  ProgramRun run;
  cli::testing::FakeSystem sys;
  sys.env = setup.env;
  sys.appendResult = setup.appendResult;
  sys.appendError = kAppendError;
  auto handler = [&run, &setup](std::string name) {
    return [&run, &setup, name](cli::Command&, const std::vector<std::string>& args) {
      run.calls.push_back(name);
      run.args = args;
      return setup.answer;
    };
  };
  auto root = cli::buildProgram(run.storages, handler("list"), handler("view"));
  const Status status = cli::execute(*root, words, sys, cli::completionScript);
  run.exitStatus = status.ok() ? 0 : 1;
  run.out = std::move(sys.stdoutText);
  run.err = std::move(sys.stderrText);
  run.appends = std::move(sys.appends);
  return run;
}

// Whether this input is run a second time, the two runs compared: one
// input in 16, chosen by a hash of its bytes (FNV-1a) so that a reproducer
// always takes the same path. The second run answering otherwise would show
// state that a run leaves behind in the process.
inline bool runTwice(const uint8_t* data, size_t size) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 16777619u;
  return h % 16 == 0;
}

inline bool startsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

inline bool endsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

}  // namespace quire::fuzz
