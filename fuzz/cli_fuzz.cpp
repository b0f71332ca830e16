// The dispatcher and flag parser over arbitrary command lines (words split at
// NUL bytes), run through the program's own tree with handlers that print
// nothing. What must hold for every command line:
// - the same words give the same run every time (nothing leaks between runs);
// - a failed run (status 1) wrote nothing to standard output, ran no handler,
//   and its standard error is "Error: ..." lines;
// - a successful run either ran exactly one handler and printed nothing, or
//   printed help, a script or a completion answer on standard output, with
//   standard error used only by the completion request; or it asked for
//   help on an unknown topic, reported on standard error alone;
// - view's handler only ever sees exactly one positional word;
// - a handler that reports a usage error turns the same run into status 1
//   with "Error: <its message>" first on standard error and nothing on
//   standard output; one that failed on its own adds nothing to its output.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "program_run.h"

#define check(condition) QUIRE_FUZZ_CHECK(condition)

using quire::cli::RunStatus;
using quire::fuzz::endsWith;
using quire::fuzz::ProgramRun;
using quire::fuzz::RunSetup;
using quire::fuzz::startsWith;

namespace {

// A completion answer: candidate lines, then ":<directive>\n".
bool isCompletionAnswer(const ProgramRun& run) {
  const size_t colon = run.out.rfind(":");
  if (colon == std::string::npos || (colon != 0 && run.out[colon - 1] != '\n')) return false;
  const std::string_view directive = std::string_view(run.out).substr(colon + 1);
  return directive.size() >= 2 && endsWith(directive, "\n") &&
         directive.find_first_not_of("0123456789") == directive.size() - 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto words =
      quire::fuzz::splitWords(std::string_view(reinterpret_cast<const char*>(data), size));
  if (words.size() > 64) return 0;

  const ProgramRun run = quire::fuzz::runProgram(words, RunSetup{});
  check(run == quire::fuzz::runProgram(words, RunSetup{}));

  check(run.exitStatus == 0 || run.exitStatus == 1);
  check(run.calls.size() <= 1);
  if (run.exitStatus == 1) {
    check(run.out.empty());
    check(run.calls.empty());
    check(startsWith(run.err, "Error: ") && endsWith(run.err, "\n"));
  } else if (!run.calls.empty()) {
    check(run.out.empty() && run.err.empty());
    if (run.calls[0] == "view") check(run.args.size() == 1);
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

  RunSetup refusing;
  refusing.answer = RunStatus::UsageError("refused by the handler");
  const ProgramRun refused = quire::fuzz::runProgram(words, refusing);
  RunSetup failing;
  failing.answer = RunStatus::Failed();
  const ProgramRun failed = quire::fuzz::runProgram(words, failing);
  if (run.calls.empty()) {
    check(refused == run && failed == run);
  } else {
    check(refused.calls == run.calls && failed.calls == run.calls);
    check(refused.exitStatus == 1 && refused.out.empty());
    check(startsWith(refused.err, "Error: refused by the handler\n"));
    check(failed.exitStatus == 1 && failed.out.empty() && failed.err.empty());
  }
  return 0;
}
