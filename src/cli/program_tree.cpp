/*
 * Assembles the command tree in memory and runs nothing. Each command is filled in completely
 * before it is moved into the root, because the local pointers are empty afterwards. Flags hold
 * pointers into the caller's Storages, which is how parsed values reach the handlers.
 */
#include "cli/program_tree.h"

namespace quire::cli {

std::unique_ptr<Command> buildProgram(Storages& storages, RunHandler listRun, RunHandler viewRun) {
  auto root = std::make_unique<Command>("quire", "Hacker News CLI");
  root->longText =
      "quire-cli is a high-performance command-line interface for browsing Hacker News.\n"
      "It fetches stories and comments in parallel using the concurrency of C++,\n"
      "making it ideal for developers and AI agents who need quick access to tech news and "
      "discussions.";
  root->examples =
      "  quire list --number 20\n"
      "  quire view 8863\n"
      "  quire list --type new --json";

  auto list = std::make_unique<Command>("list", "List stories from Hacker News");
  list->longText =
      "Fetch a list of stories from the Hacker News front page, new stories, or best stories.";
  list->examples =
      "  quire list -n 15\n"
      "  quire list -t best\n"
      "  quire list --json";
  list->run = std::move(listRun);
  // '\0' means no shorthand, so this flag is reachable only by its long name.
  list->flags().addBool("json", '\0', &storages.jsonOutput, false, "Output in JSON format");
  list->flags().addInt("number", 'n', &storages.count, 10, "Number of stories");
  list->flags().addString("type", 't', &storages.storyType, "top",
                          "Type of stories (top, new, best)");

  auto view =
      std::make_unique<Command>("view [id]", "View details of a specific item (story or comment)");
  view->longText =
      "Fetch and display the full details, including text and top-level comments, of a specific "
      "Hacker News item ID.";
  view->examples =
      "  quire view 8863\n"
      "  quire view 8863 --json";
  // Having its own rule exempts view from the default word check in findTarget. Exactly one word
  // passes: "view 1 2" gives "accepts 1 arg(s), received 2".
  view->argRule = [](const Command&, const std::vector<std::string>& args) -> Status {
    if (args.size() == 1) return Status();
    return Status::Failure("accepts 1 arg(s), received " + std::to_string(args.size()));
  };
  view->run = std::move(viewRun);
  // Shares jsonOutput with list's flag; both write the default false, so the order of definition
  // does not matter.
  view->flags().addBool("json", '\0', &storages.jsonOutput, false, "Output in JSON format");

  root->add(std::move(list));
  root->add(std::move(view));
  return root;
}

}  // namespace quire::cli
