/*
 * Builds the program's tree with handlers that record their calls, runs one command line over it
 * through execute, and returns the streams, storages and recorded requests together in a Run.
 */
#include "harness.h"

#include "cli/dispatch.h"

namespace quire::cli::testing {

std::unique_ptr<Command> programTree(Storages& storages, HandlerLog& log) {
  // The name is copied into each handler but the log is held by reference, so the log must outlive
  // the tree.
  auto recorder = [&log](std::string name) {
    return [&log, name](Command&, const std::vector<std::string>& args) {
      log.calls.push_back(name);
      log.args = args;
      return log.answer;
    };
  };
  return buildProgram(storages, recorder("list"), recorder("view"));
}

std::string fakeScript(Shell shell, std::string_view rootName, bool descriptions) {
  // Indexed by the value of Shell, so the names must stay in the order of its enumerators.
  static constexpr const char* kNames[] = {"bash", "zsh", "fish", "powershell"};
  return std::string("script ") + kNames[static_cast<int>(shell)] + " for " +
         std::string(rootName) + (descriptions ? " with" : " without") + " descriptions\n";
}

std::unique_ptr<Run> runProgram(const std::vector<std::string>& words,
                                const std::map<std::string, std::string>& env,
                                RunStatus handlerAnswer) {
  auto run = std::make_unique<Run>();
  run->sys.env = env;
  // The answer and the environment must be in place before execute reads them.
  run->handlers.answer = std::move(handlerAnswer);
  run->root = programTree(run->storages, run->handlers);
  Run* r = run.get();
  const ScriptGenerator generator = [r](Shell shell, std::string_view rootName, bool descriptions) {
    r->scripts.push_back({shell, std::string(rootName), descriptions});
    return fakeScript(shell, rootName, descriptions);
  };
  const Status status = execute(*run->root, words, run->sys, generator);
  run->exitStatus = status.ok() ? 0 : 1;
  return run;
}

}  // namespace quire::cli::testing
