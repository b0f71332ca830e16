#include "commands/view.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>

#include "api/json_writer.h"
#include "base/ascii.h"
#include "base/quote.h"
#include "base/result.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "commands/output.h"
#include "text/html.h"
#include "text/terminal.h"

namespace quire::commands {
namespace {

constexpr size_t kMaxReplies = 5;
constexpr size_t kExcerptBytes = 200;

// An optional "+" or "-", then one or more ASCII digits and nothing else,
// within the signed 64-bit range; leading zeros are fine.
Result<int64_t> parseItemID(std::string_view arg) {
  std::string_view digits = arg;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  if (digits.empty() || !ascii::allDigits(digits)) {
    return Error("invalid item ID " + quote(arg) + ": must be a decimal integer");
  }
  // from_chars takes the minus sign but not the plus sign.
  const std::string_view number = arg.front() == '+' ? digits : arg;
  int64_t id = 0;
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), id);
  if (ec == std::errc::result_out_of_range) {
    return Error("invalid item ID " + quote(arg) + ": out of range");
  }
  if (ec != std::errc() || end != number.data() + number.size()) {
    return Error("invalid item ID " + quote(arg) + ": must be a decimal integer");
  }
  return id;
}

// A reply's converted text whole when it has at most 200 bytes; else its
// characters that end at or before byte 200, and "...". The cut never
// splits a character, so valid UTF-8 stays valid.
std::string excerpt(const std::string& text) {
  if (text.size() <= kExcerptBytes) return text;
  return text.substr(0, utf8::wholePrefixLength(text, kExcerptBytes)) + "...";
}

}  // namespace

cli::RunStatus runView(std::string_view idArg, bool jsonOutput, api::Client& client, System& sys) {
  const Result<int64_t> id = parseItemID(idArg);
  if (!id.ok()) return cli::RunStatus::UsageError(id.error().message());

  const Result<api::Item> fetched = client.getItem(id.value());
  if (!fetched.ok()) {
    sys.err("Error: " + fetched.error().message() + "\n");
    return cli::RunStatus::Failed();
  }
  const api::Item& item = fetched.value();

  if (jsonOutput) {
    // On a terminal the few characters that JSON leaves unescaped but a
    // terminal would act on are escaped too; the value stays the same.
    const std::string json = api::toJSON(item);
    const bool written =
        writeOutput(sys, (sys.stdoutIsTerminal() ? text::inertJSON(json) : json) + "\n");
    return written ? cli::RunStatus::Ok() : cli::RunStatus::Failed();
  }

  // Service-provided text reaches a terminal only with its controls made
  // visible; redirected output keeps every byte as received.
  const bool terminal = sys.stdoutIsTerminal();
  const auto shown = [terminal](const std::string& s) {
    return terminal ? text::inertControls(s) : s;
  };

  // Each piece goes out as soon as it is ready, so the item's own lines are
  // visible while the replies are still being fetched. The first piece that
  // cannot be written ends the run: nothing is fetched after it.
  const auto failed = [&sys](const std::string& piece) { return !writeOutput(sys, piece); };
  const cli::RunStatus stop = cli::RunStatus::Failed();
  if (failed("\n--- " + shown(unicode::toUpper(item.Type)) + " ---\n")) return stop;
  if (failed(shown(item.Title) + "\n")) return stop;
  if (!item.Text.empty() && failed("\n" + shown(text::stripHTML(item.Text)) + "\n")) return stop;
  if (!item.URL.empty() && failed("\nURL: " + shown(item.URL) + "\n")) return stop;
  if (failed("\nBy: " + shown(item.By) + " | Score: " + std::to_string(item.Score) + "\n")) {
    return stop;
  }

  const size_t commentCount = item.Kids.size();
  if (commentCount == 0) return cli::RunStatus::Ok();
  if (failed("\nComments (" + std::to_string(commentCount) + "):\n")) return stop;
  // One reply at a time, each line written before the next fetch starts;
  // a reply that cannot be fetched is skipped, not replaced by a later id.
  for (size_t i = 0; i < std::min(commentCount, kMaxReplies); ++i) {
    const Result<api::Item> comment = client.getItem(item.Kids[i]);
    if (!comment.ok()) continue;
    const std::string text = excerpt(text::stripHTML(comment.value().Text));
    if (failed(">> " + shown(comment.value().By) + ": " + shown(text) + "\n")) return stop;
  }
  return cli::RunStatus::Ok();
}

}  // namespace quire::commands
