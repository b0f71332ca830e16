// The dispatcher and flag parser over arbitrary command lines, run through
// the program's own tree with handlers that print nothing. The first byte
// chooses what a handler answers (its value mod 3: done, a usage error,
// failed having reported its own error); the rest, split at NUL bytes, are
// the words. What must hold for every command line:
// - a run that reached no handler: a failed run (status 1) wrote nothing to
//   standard output and its standard error is "Error: ..." lines; a
//   successful one printed help, a script or a completion answer on
//   standard output, with standard error used only by the completion
//   request; or it asked for help on an unknown topic, reported on standard
//   error alone;
// - a run that reached a handler ran exactly one, and view's only ever sees
//   exactly one positional word; done, it printed nothing and ends with
//   status 0; a usage error ends with status 1, "Error: <its message>"
//   first on standard error and nothing on standard output; a failure adds
//   nothing to what the handler printed (nothing here);
// - every input runs over a tree built for it, and a second run of the
//   same input answers alike (one input in 16).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "program_run.h"

#define check(condition) QUIRE_FUZZ_CHECK(condition)

using quire::System;
using quire::cli::RunStatus;
using quire::fuzz::endsWith;
using quire::fuzz::ProgramRun;
using quire::fuzz::RunSetup;
using quire::fuzz::startsWith;

namespace {

constexpr std::string_view kRefusal = "refused by the handler";

// A completion answer: candidate lines, then ":<directive>\n".
bool isCompletionAnswer(const ProgramRun& run) {
  const size_t colon = run.out.rfind(":");
  if (colon == std::string::npos || (colon != 0 && run.out[colon - 1] != '\n')) return false;
  const std::string_view directive = std::string_view(run.out).substr(colon + 1);
  return directive.size() >= 2 && endsWith(directive, "\n") &&
         directive.find_first_not_of("0123456789") == directive.size() - 1;
}

void checkWithoutHandler(const ProgramRun& run) {
  if (run.exitStatus == 1) {
    check(run.out.empty());
    check(startsWith(run.err, "Error: ") && endsWith(run.err, "\n"));
  } else if (run.out.empty()) {
    // Only the help command's unknown topic succeeds without output.
    check(startsWith(run.err, "Unknown help topic [") && endsWith(run.err, "\n"));
  } else if (!run.err.empty()) {
    check(isCompletionAnswer(run));
    const size_t last = run.err.rfind('\n', run.err.size() - 2);
    const std::string_view closing =
        std::string_view(run.err).substr(last == std::string::npos ? 0 : last + 1);
    check(startsWith(closing, "Completion ended with directive: ") && endsWith(closing, "\n"));
  }
}

void checkWithHandler(const ProgramRun& run, RunStatus::Kind answer) {
  check(run.calls.size() == 1);
  if (run.calls[0] == "view") check(run.args.size() == 1);
  switch (answer) {
    case RunStatus::Kind::kOk:
      check(run.exitStatus == 0 && run.out.empty() && run.err.empty());
      break;
    case RunStatus::Kind::kUsageError:
      check(run.exitStatus == 1 && run.out.empty());
      check(startsWith(run.err, "Error: " + std::string(kRefusal) + "\n"));
      break;
    case RunStatus::Kind::kFailed:
      check(run.exitStatus == 1 && run.out.empty() && run.err.empty());
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::vector<std::string> words =
      quire::fuzz::splitWords(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
  if (words.size() > 64) return 0;

  // The three answers, built once rather than for every input.
  static const RunSetup setups[3] = {
      {{}, System::AppendResult::kOk, RunStatus::Ok()},
      {{}, System::AppendResult::kOk, RunStatus::UsageError(std::string(kRefusal))},
      {{}, System::AppendResult::kOk, RunStatus::Failed()},
  };
  const RunSetup& setup = setups[data[0] % 3];
  const RunStatus::Kind answer = setup.answer.kind();

  const ProgramRun run = quire::fuzz::runProgram(words, setup);
  check(run.exitStatus == 0 || run.exitStatus == 1);
  check(run.calls.size() <= 1);
  if (run.calls.empty()) {
    checkWithoutHandler(run);
  } else {
    checkWithHandler(run, answer);
  }
  if (quire::fuzz::runTwice(data, size)) check(run == quire::fuzz::runProgram(words, setup));
  return 0;
}
