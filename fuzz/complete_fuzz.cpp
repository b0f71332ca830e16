// The completion request command over arbitrary words. The first byte
// chooses how it is called: bit 0 __completeNoDesc, bit 1 descriptions
// turned off by QUIRE_COMPLETION_DESCRIPTIONS, bit 2 QUIRE_ACTIVE_HELP=0,
// bit 3 a debug file in BASH_COMP_DEBUG_FILE, bits 4-5 how appending to it
// ends (written, cannot be opened, write fails). The rest, split at NUL
// bytes, are the words after the request command; the last is the word
// under the cursor. What must hold:
// - status 0 and standard output of candidate lines and ":<directive>\n",
//   the directive 0 or 4 (NoSpace needs a flag name ending in "=", and this
//   tree has none); only a failing debug-file write ends with status 1 and
//   "Error: <its text>" alone on standard error;
// - a candidate is one line without white space at either end; its value
//   begins with the word under the cursor (after the "=" of "--=...") and
//   is given once; without descriptions it is the value alone;
// - standard error ends with the closing line naming the directive, after
//   at most one "[Debug] [Error] ..." report, which comes with no
//   candidates and directive 0 and is also what the debug file receives.
// A word under the cursor that is a flag's value gets no candidates: the
// program has no value completer.
// Every input runs over a tree built for it; one in 16 is run twice and
// must answer alike.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "program_run.h"

#define check(condition) QUIRE_FUZZ_CHECK(condition)

using quire::System;
using quire::fuzz::endsWith;
using quire::fuzz::ProgramRun;
using quire::fuzz::RunSetup;
using quire::fuzz::startsWith;

namespace {

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t mode = data[0];
  const bool noDescCommand = (mode & 1) != 0;
  // The request command, then the words after it.
  std::vector<std::string> words =
      quire::fuzz::splitWords(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
  if (words.empty()) words.emplace_back();
  if (words.size() > 64) return 0;
  words.insert(words.begin(), noDescCommand ? "__completeNoDesc" : "__complete");
  const std::span<const std::string> args(words.begin() + 1, words.end());

  RunSetup setup;
  if ((mode & 2) != 0) setup.env["QUIRE_COMPLETION_DESCRIPTIONS"] = "false";
  if ((mode & 4) != 0) setup.env["QUIRE_ACTIVE_HELP"] = "0";
  const bool debugFile = (mode & 8) != 0;
  if (debugFile) setup.env["BASH_COMP_DEBUG_FILE"] = "debug.log";
  switch ((mode >> 4) & 3) {
    case 1:
      setup.appendResult = System::AppendResult::kOpenFailed;
      break;
    case 2:
      setup.appendResult = System::AppendResult::kWriteFailed;
      break;
    default:
      break;
  }
  const bool descriptions = !noDescCommand && (mode & 2) == 0;

  const ProgramRun run = quire::fuzz::runProgram(words, setup);
  if (quire::fuzz::runTwice(data, size)) check(run == quire::fuzz::runProgram(words, setup));
  check(run.calls.empty());
  // The word the candidates must begin with: the word under the cursor, or
  // for "--=..." (a value with no flag name) what follows the "=".
  std::string_view current = args.back();
  if (startsWith(current, "--=")) current.remove_prefix(3);
  // After "--" the words are positional and the word under the cursor is
  // compared as its value part was read; only that case is left out.
  const bool terminated = std::find(args.begin(), args.end() - 1, "--") != args.end() - 1;

  // The report, if any, then the closing line.
  std::string_view err = run.err;
  std::string_view report;
  if (startsWith(err, "[Debug] [Error] ")) {
    const size_t closing = err.rfind("Completion ended with directive: ");
    report = err.substr(0, closing == std::string_view::npos ? err.size() : closing);
    err.remove_prefix(report.size());
    check(endsWith(report, "\n"));
  }

  if (run.exitStatus == 1) {
    check(debugFile && setup.appendResult == System::AppendResult::kWriteFailed);
    check(run.out.empty() && run.err == "Error: write debug.log: no space left on device\n");
    return 0;
  }
  check(run.exitStatus == 0);
  if (debugFile && !report.empty() && setup.appendResult == System::AppendResult::kOk) {
    check(run.appends.size() == 1 && run.appends[0].path == "debug.log" &&
          run.appends[0].data == report);
  } else {
    check(run.appends.empty());
  }

  // Standard output: candidate lines, then the directive line.
  check(endsWith(run.out, "\n"));
  const size_t lastLine = run.out.rfind('\n', run.out.size() - 2);
  const size_t directiveAt = lastLine == std::string::npos ? 0 : lastLine + 1;
  const std::string_view directive = std::string_view(run.out).substr(directiveAt);
  check(directive == ":0\n" || directive == ":4\n");
  check(err == (directive == ":0\n" ? "Completion ended with directive: Default\n"
                                    : "Completion ended with directive: NoFileCompletion\n"));
  if (!report.empty()) check(directiveAt == 0 && directive == ":0\n");

  std::vector<std::string_view> values;
  values.reserve(16);
  std::string_view candidates = std::string_view(run.out).substr(0, directiveAt);
  while (!candidates.empty()) {
    const size_t nl = candidates.find('\n');
    const std::string_view line = candidates.substr(0, nl);
    candidates.remove_prefix(nl + 1);
    check(!line.empty() && !isBlank(line.front()) && !isBlank(line.back()));
    const std::string_view value = line.substr(0, line.find('\t'));
    if (!descriptions) check(value == line);
    if (!terminated) check(startsWith(value, current));
    values.push_back(value);
  }
  std::sort(values.begin(), values.end());
  check(std::adjacent_find(values.begin(), values.end()) == values.end());
  return 0;
}
