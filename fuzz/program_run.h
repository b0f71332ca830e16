// Runs of the program's own command tree through the dispatcher, for the
// command-line fuzzers: the real tree, the real completion scripts, a fake
// System that keeps both streams, and run handlers that record their call
// and answer as told without printing anything. ReusedProgram builds the
// tree once and runs every input over it, as the dispatcher allows, so that
// an input costs its own run and not the tree's construction; runProgram
// builds a fresh tree, which the fuzzers compare it with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <string_view>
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

// Makes words[from...] the words of data split at every NUL byte: n NULs
// give n + 1 words; no bytes, no words. The strings already there are
// assigned rather than made anew, so that their buffers serve input after
// input.
inline void splitWords(std::string_view data, std::vector<std::string>& words, size_t from) {
  size_t n = from;
  for (bool more = !data.empty(); more; ++n) {
    const size_t nul = data.find('\0');
    const std::string_view word = data.substr(0, nul);
    if (n < words.size()) {
      words[n].assign(word);
    } else {
      words.emplace_back(word);
    }
    more = nul != std::string_view::npos;
    if (more) data.remove_prefix(nul + 1);
  }
  words.resize(n);
}

// One run over a tree built for it alone.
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

// The tree and its System, built once and used by every run. The run
// returned is valid until the next one, which reuses its buffers: an input
// allocates what the program does and not the harness's copies. (libFuzzer
// takes an input that leaves more allocations than it freed for a possible
// leak, runs it again and then checks for leaks; a buffer that grows frees
// the old one, so only the first growths leave one over.)
class ReusedProgram {
 public:
  ReusedProgram() {
    auto handler = [this](std::string name) {
      return [this, name](cli::Command&, const std::vector<std::string>& args) {
        last_.calls.push_back(name);
        last_.args = args;
        return setup_->answer;
      };
    };
    root_ = cli::buildProgram(storages_, handler("list"), handler("view"));
    sys_.appendError = kAppendError;
  }

  // setup's environment is lent to the System for the run.
  const ProgramRun& run(const std::vector<std::string>& words, RunSetup& setup) {
    setup_ = &setup;
    sys_.env.swap(setup.env);
    sys_.appendResult = setup.appendResult;
    last_.out.swap(sys_.stdoutText);
    last_.err.swap(sys_.stderrText);
    last_.appends.swap(sys_.appends);
    sys_.stdoutText.clear();
    sys_.stderrText.clear();
    sys_.appends.clear();
    last_.calls.clear();
    last_.args.clear();
    const Status status = cli::execute(*root_, words, sys_, cli::completionScript);
    last_.exitStatus = status.ok() ? 0 : 1;
    last_.out.swap(sys_.stdoutText);
    last_.err.swap(sys_.stderrText);
    last_.appends.swap(sys_.appends);
    last_.storages = storages_;
    sys_.env.swap(setup.env);
    return last_;
  }

 private:
  cli::Storages storages_;
  cli::testing::FakeSystem sys_;
  std::unique_ptr<cli::Command> root_;
  const RunSetup* setup_ = nullptr;
  ProgramRun last_;
};

// Whether this input is also run over a fresh tree, the reused tree's run
// compared with it: one input in 64, chosen by a hash of its bytes (FNV-1a)
// so that a reproducer always takes the same path.
inline bool comparedWithFreshTree(const uint8_t* data, size_t size) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 16777619u;
  return h % 64 == 0;
}

inline bool startsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

inline bool endsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

}  // namespace quire::fuzz
