// The entry point: the flag storages, the command tree, one dispatch, and
// the exit status.
#include <string>
#include <vector>

#include "api/client.h"
#include "base/system.h"
#include "cli/completion_scripts.h"
#include "cli/dispatch.h"
#include "cli/program_tree.h"
#include "commands/list.h"
#include "commands/view.h"
#include "http/http_client.h"

int main(int argc, char** argv) {
  using namespace quire;

  // Before anything opens a file or a socket, which would otherwise take the
  // number of a standard stream the caller closed and receive its output.
  openClosedStandardStreams();

  cli::Storages storages;  // count 0, jsonOutput false, storyType empty until the flags exist

  // The HTTP client is created inside the handlers only, so help and
  // completion never set it up.
  auto runList = [&storages](cli::Command&, const std::vector<std::string>&) {
    api::Client client(http::defaultHttpClient());
    return commands::runList(
        commands::ListOptions{storages.storyType, storages.count, storages.jsonOutput}, client,
        realSystem());
  };
  auto runView = [&storages](cli::Command&, const std::vector<std::string>& args) {
    api::Client client(http::defaultHttpClient());
    return commands::runView(args[0], storages.jsonOutput, client, realSystem());
  };
  const auto root = cli::buildProgram(storages, runList, runView);

  const std::vector<std::string> words(argv + (argc > 0 ? 1 : 0), argv + argc);
  const Status status = cli::execute(*root, words, realSystem(), cli::completionScript);
  exitProcess(status.ok() ? 0 : 1);
}
