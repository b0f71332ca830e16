#include "commands/list.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "api/json_writer.h"
#include "base/result.h"
#include "base/unicode.h"
#include "commands/output.h"
#include "text/terminal.h"

namespace quire::commands {
namespace {

std::string textForm(const ListOptions& options, const std::vector<api::Item>& validItems,
                     System& sys) {
  // Service-provided text reaches a terminal only with its controls made
  // visible; redirected output keeps every byte as received.
  const bool terminal = sys.stdoutIsTerminal();
  const auto shown = [terminal](const std::string& s) {
    return terminal ? text::inertControls(s) : s;
  };
  std::string out = "\n--- Hacker News: " + unicode::toUpper(options.storyType) + " STORIES ---\n";
  int64_t n = 0;
  for (const api::Item& item : validItems) {
    out += std::to_string(++n) + ". " + shown(item.Title) + "\n";
    out += "   " + std::to_string(item.Score) + " points by " + shown(item.By) + " | " +
           sys.localTime(item.Time) + "\n";
    if (!item.URL.empty()) out += "   " + shown(item.URL) + "\n";
    out += "\n";
  }
  return out;
}

}  // namespace

cli::RunStatus runList(const ListOptions& options, api::Client& client, System& sys) {
  // A negative count would cut the id list at a negative length; it is a
  // command-line error, found before any request is made.
  if (options.count < 0) {
    return cli::RunStatus::UsageError("invalid argument \"" + std::to_string(options.count) +
                                      "\" for \"-n, --number\" flag: must not be negative");
  }

  Result<api::IDList> ids = client.getStories(options.storyType);
  if (!ids.ok()) {
    sys.err("Error: " + ids.error().message() + "\n");
    return cli::RunStatus::Failed();
  }

  const size_t count = std::min(static_cast<size_t>(options.count), ids.value().size());

  // One slot per used id, by position, made before any fetch starts; only
  // the fetch for position i writes slot i. The fetches run together on the
  // network, but their callbacks all run on this thread, inside wait(): the
  // slots need no lock, and the client's own count of started and unfinished
  // fetches is the completion counter that wait() runs down to zero.
  std::vector<std::optional<api::Item>> items(count);
  std::vector<std::optional<Error>> errs(count);

  for (size_t i = 0; i < count; ++i) {
    client.startGetItem(ids.value()[i], [&items, &errs, index = i](Result<api::Item> r) {
      if (r.ok()) {
        items[index] = std::move(r).value();
      } else {
        errs[index] = r.error();
      }
    });
  }
  // Every fetch was started above; this returns once all have called back.
  client.wait();

  std::vector<api::Item> validItems;
  validItems.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    if (errs[i].has_value() || !items[i].has_value()) continue;
    validItems.push_back(std::move(*items[i]));
  }

  // Nothing is printed before every task has finished; then all at once.
  std::string output;
  if (options.jsonOutput) {
    const std::string json = api::toJSON(validItems);
    output = (sys.stdoutIsTerminal() ? text::inertJSON(json) : json) + "\n";
  } else {
    output = textForm(options, validItems, sys);
  }
  return writeOutput(sys, output) ? cli::RunStatus::Ok() : cli::RunStatus::Failed();
}

}  // namespace quire::commands
