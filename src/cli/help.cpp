/*
 * Assembles help as plain strings from the command tree and the flag table. helpText puts the
 * description on top and appends usageBlock, which in turn draws on fullUseLine and flagBlock.
 * Optional sections bring their own leading blank line, so a section that is left out leaves no
 * gap.
 */
#include "cli/help.h"

#include <algorithm>
#include <vector>

#include "base/quote.h"
#include "base/unicode.h"

namespace quire::cli {

std::string fullUseLine(const Command& cmd) {
  // A root command has no parent path to put in front, so its use line stands alone.
  std::string line = cmd.parent() == nullptr ? cmd.use : cmd.parent()->path() + " " + cmd.use;
  if (cmd.flags().hasVisible() && line.find("[flags]") == std::string::npos &&
      !cmd.noFlagsInUseLine) {
    line += " [flags]";
  }
  return line;
}

std::string flagDescription(const Flag& flag) {
  std::string text = flag.usage();
  if (!flag.defaultIsZero()) {
    // String defaults are quoted, others are bare: (default "top") but (default 10). A boolean
    // shows a default only when it is true.
    text += flag.kind() == FlagKind::kString ? " (default " + quote(flag.defaultText()) + ")"
                                             : " (default " + flag.defaultText() + ")";
  }
  return text;
}

std::string flagBlock(const FlagTable& flags) {
  struct Row {
    std::string left, right;
  };
  std::vector<Row> rows;
  size_t widest = 0;
  for (const Flag* f : flags.visibleSorted()) {
    Row row;
    // A flag without a shorthand gets six spaces, the width of "  -n, ", so all long names start
    // in the same column.
    row.left = f->shorthand() != '\0' ? std::string("  -") + f->shorthand() + ", --" + f->name()
                                      : "      --" + f->name();
    if (!f->typeLabel().empty()) row.left += " " + std::string(f->typeLabel());
    row.right = flagDescription(*f);
    widest = std::max(widest, row.left.size());
    rows.push_back(std::move(row));
  }
  // Every right part starts three columns after the widest left part.
  const size_t w = widest + 1;
  std::string out;
  for (const Row& row : rows) {
    // With "  -n, --number int" (18) and "      --json" (12), w is 19. The padding is 1 and 7
    // spaces, plus one on each side, so both right parts start at column 21.
    out += row.left + " " + std::string(w - row.left.size(), ' ') + " " + row.right + "\n";
  }
  return out;
}

std::string usageBlock(const Command& cmd) {
  const bool listsCommands = cmd.hasAvailableSubcommands();
  std::string out = "Usage:";
  if (cmd.runnable()) out += "\n  " + fullUseLine(cmd);
  if (listsCommands) out += "\n  " + cmd.path() + " [command]";
  if (!cmd.aliases.empty()) {
    out.append("\n\nAliases:\n  ").append(cmd.name());
    for (const std::string& alias : cmd.aliases) out += ", " + alias;
  }
  if (!cmd.examples.empty()) out += "\n\nExamples:\n" + cmd.examples;
  if (listsCommands) {
    out += "\n\nAvailable Commands:";
    for (const Command* sub : cmd.sortedCommands()) {
      if (!sub->isListed()) continue;
      std::string name(sub->name());
      // Pads short names but never cuts one longer than the padding.
      name.resize(std::max(name.size(), sub->namePadding()), ' ');
      out += "\n  " + name + " " + sub->shortText;
    }
  }
  if (cmd.flags().hasVisible()) {
    // flagBlock ends with a line break; trimming it leaves exactly one blank line before the
    // closing hint.
    out += "\n\nFlags:\n" + std::string(unicode::trimRightSpace(flagBlock(cmd.flags())));
  }
  if (listsCommands) {
    out += "\n\nUse \"" + cmd.path() + " [command] --help\" for more information about a command.";
  }
  out += "\n";
  return out;
}

std::string helpText(const Command& cmd) {
  // The long texts may end in line breaks of their own, so they are trimmed before the one blank
  // line is added.
  std::string out(unicode::trimRightSpace(cmd.longText.empty() ? cmd.shortText : cmd.longText));
  if (!out.empty()) out += "\n\n";
  if (cmd.runnable() || !cmd.commands().empty()) out += usageBlock(cmd);
  return out;
}

}  // namespace quire::cli
