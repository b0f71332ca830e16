/*
 * Builds the manual page as one roff string. manPage flattens the listed commands into a vector of
 * pointers into the tree, and the section builders walk that vector and append their text in page
 * order. Two kinds of text meet here and must not be mixed: text from the command tree holds no
 * roff and is escaped by prose or code, while sentences written in this file already contain font
 * escapes and are only wrapped by roffText. Macros work only at the start of an input line, so the
 * block helpers end what they return with a newline. The tree is only read, and it must outlive
 * the vector.
 */
#include "man/man_page.h"

#include <string_view>
#include <vector>

#include "api/json_item_keys.h"
#include "base/env_name.h"
#include "base/unicode.h"
#include "cli/complete_request.h"
#include "cli/help.h"
#include "http/client_limits.h"
#include "http/proxy.h"
#include "man/roff.h"

namespace quire::man {
namespace {

using cli::Command;
using cli::Flag;

// Text as input lines of at most 80 bytes (roff fills them into paragraphs
// again). Plain text has each word escaped on its own, so that a word at
// the start of a line is guarded too; roff text (the page's own, with its
// font escapes) is only broken at blanks.
std::string wrapped(std::string_view text, bool plain) {
  // The width counts bytes after escaping, so a font escape or a \[uXXXX] uses up room although it
  // prints as little or nothing.
  static constexpr size_t kWidth = 80;
  std::string out;
  size_t lineLength = 0;
  size_t from = 0;
  while (from < text.size()) {
    size_t end = text.find_first_of(" \t\n", from);
    if (end == std::string_view::npos) end = text.size();
    // Two blanks in a row give an empty word, which is skipped, so runs of blanks and line breaks
    // collapse into one separator.
    if (end > from) {
      const std::string_view raw = text.substr(from, end - from);
      const std::string word = plain ? prose(raw) : std::string(raw);
      // The 1 is the blank before the word: after 70 bytes a word of 9 still fits (70 + 1 + 9 =
      // 80) and one of 10 starts a new line. The test for a line already begun lets a word longer
      // than the width stand uncut on its own line, with no empty line before it.
      if (lineLength > 0 && lineLength + 1 + word.size() > kWidth) {
        out += "\n";
        lineLength = 0;
      }
      if (lineLength > 0) {
        out += " ";
        ++lineLength;
      }
      out += word;
      lineLength += word.size();
    }
    from = end + 1;
  }
  // Blank text gives nothing at all, because an empty input line would show as vertical space.
  // Otherwise the final newline lets the caller append a macro directly.
  return out.empty() ? out : out + "\n";
}

// For text without roff in it, such as descriptions from the tree: a backslash in it is shown as a
// backslash.
std::string filled(std::string_view text) { return wrapped(text, true); }
// For text already in roff: words pass through unchanged, so the caller writes \- for an option's
// hyphens and doubles as the guard against a leading dot. A bold phrase may be split over two
// input lines, since the font stays in force until the next \fR.
std::string roffText(std::string_view text) { return wrapped(text, false); }

// A heading is followed by its first paragraph at once: a paragraph macro
// right after it would be ignored (and reported by the linters).
std::string underHeading(std::string body) {
  static constexpr std::string_view kParagraph = ".PP\n";
  // Only one leading paragraph macro is removed. A body that opens with something else, such as an
  // example block, or that is shorter than the macro, stays as it is.
  if (body.compare(0, kParagraph.size(), kParagraph) == 0) body.erase(0, kParagraph.size());
  return body;
}

// The commands the help output lists, below root, in the order in which a
// reader meets them there: name order, each followed by its own.
void collectListed(const Command& cmd, std::vector<const Command*>& out) {
  for (const Command* sub : cmd.sortedCommands()) {
    // Skipping here also skips the recursion, so a command that is not listed hides its whole
    // subtree.
    if (!sub->isListed()) continue;
    out.push_back(sub);
    // Adding the children right after their parent keeps childless siblings next to each other,
    // which optionsSection needs to group them.
    collectListed(*sub, out);
  }
}

// The argument placeholder of a use line ("[id]" of "view [id]") with its
// words in italics and its brackets upright.
std::string placeholder(std::string_view text) {
  std::string out;
  bool inWord = false;
  for (const char c : text) {
    // Anything but brackets, bars, blanks and dots belongs to a word. "[id]" comes out as "[",
    // then \fI before "id", then \fR before "]".
    const bool wordChar = c != '[' && c != ']' && c != '|' && c != ' ' && c != '.';
    if (wordChar && !inWord) out += "\\fI";
    if (!wordChar && inWord) out += "\\fR";
    inWord = wordChar;
    // Escaping one character at a time means a dot is guarded with \& wherever it stands. The
    // guard has no width, so "..." still prints as three dots.
    out += code(std::string_view(&c, 1));
  }
  // A text that ends inside a word, such as "id", would otherwise leave what follows it in
  // italics.
  if (inWord) out += "\\fR";
  return out;
}

std::string useArguments(const Command& cmd) {
  // The first blank ends the command's own name: "view [id]" gives "[id]", and a use line of one
  // word gives an empty string.
  const size_t space = cmd.use.find(' ');
  return space == std::string::npos ? "" : cmd.use.substr(space + 1);
}

// "quire view [id]": the path and the use line's placeholder.
std::string heading(const Command& cmd) {
  const std::string args = useArguments(cmd);
  return args.empty() ? cmd.path() : cmd.path() + " " + args;
}

// The flags shown under a command; --help, which every command has, is
// described once for all.
std::vector<const Flag*> ownFlags(const Command& cmd) {
  std::vector<const Flag*> flags;
  for (const Flag* f : cmd.flags().visibleSorted()) {
    // An empty result is meaningful: optionsSection gives such a command no entry.
    if (f->name() != "help") flags.push_back(f);
  }
  return flags;
}

// "-n|--number int" for .OP, "\fB\-n\fR, \fB\-\-number\fR \fIint\fR" for a
// list entry.
std::string synopsisFlag(const Flag& f) {
  // .OP takes the option and its value as separate arguments, so the short and long names are
  // joined by a bar without blanks to count as one. An option without a type label gets no second
  // argument.
  std::string names = "--" + f.name();
  if (f.shorthand() != '\0') names = std::string("-") + f.shorthand() + "|" + names;
  std::string out = ".OP " + code(names);
  if (!f.typeLabel().empty()) out += " " + code(f.typeLabel());
  return out + "\n";
}

std::string flagEntry(const Flag& f) {
  // .TP takes the next input line as the tag and the text after it as the indented body, so the
  // names and the type must stay on one line. optionsSection compares these entries as strings, so
  // commands share a subsection only when names, types and descriptions all agree.
  std::string out = ".TP\n";
  if (f.shorthand() != '\0') out += "\\fB" + code(std::string("-") + f.shorthand()) + "\\fR, ";
  out += "\\fB" + code("--" + f.name()) + "\\fR";
  if (!f.typeLabel().empty()) out += " \\fI" + code(f.typeLabel()) + "\\fR";
  return out + "\n" + filled(cli::flagDescription(f));
}

// A description of the command tree as roff paragraphs: an empty line
// starts a new paragraph, lines indented by a tab are commands to type
// (shown as an indented example), and a line of "#" marks is a small
// heading.
std::string description(std::string_view text) {
  std::string out;
  std::string paragraph;
  // Lines are collected unescaped and go out as one paragraph. With nothing collected no macro is
  // written, so several empty lines in a row do not stack up paragraph marks.
  const auto endParagraph = [&] {
    if (!paragraph.empty()) out += ".PP\n" + filled(paragraph);
    paragraph.clear();
  };
  bool inExample = false;
  size_t from = 0;
  const std::string_view trimmed = unicode::trimRightSpace(text);
  // The trimmed text has no newline at its end, so the last line sets from to size + 1 and ends
  // the loop. Empty text passes through once as an empty line and yields nothing.
  while (from <= trimmed.size()) {
    size_t end = trimmed.find('\n', from);
    if (end == std::string_view::npos) end = trimmed.size();
    std::string_view line = trimmed.substr(from, end - from);
    from = end + 1;

    const bool example = !line.empty() && line.front() == '\t';
    // The block is closed before the new line is handled, so that line's output lands outside it.
    // An empty line between two example lines therefore makes two separate blocks.
    if (inExample && !example) {
      out += ".EE\n.RE\n";
      inExample = false;
    }
    if (example) {
      // The pending paragraph must go out first, or it would appear after the example it
      // introduces.
      endParagraph();
      if (!inExample) out += ".RS 4\n.EX\n";
      inExample = true;
      out += code(line.substr(line.find_first_not_of('\t'))) + "\n";
    } else if (!line.empty() && line.front() == '#') {
      endParagraph();
      line = unicode::trimSpace(line.substr(line.find_first_not_of('#')));
      out += ".PP\n\\fB" + prose(line) + "\\fR\n";
    } else if (line.empty()) {
      endParagraph();
    } else {
      // The newline only keeps the last word of this line apart from the first word of the next;
      // filled breaks the paragraph anew.
      paragraph += std::string(line) + "\n";
    }
  }
  // The text may end inside a paragraph or an example. At most one of them is open here, since an
  // example line flushes the paragraph and other lines close the example.
  endParagraph();
  if (inExample) out += ".EE\n.RE\n";
  return out;
}

// The examples text of a command, lines indented by the text itself, as an
// example block.
std::string examples(std::string_view text) {
  std::string out = ".PP\n.EX\n";
  size_t from = 0;
  while (from < text.size()) {
    size_t end = text.find('\n', from);
    if (end == std::string_view::npos) end = text.size();
    // Trimming removes the indentation the text brings for the help output. An empty line inside
    // the text stays and prints as one, while a newline at the very end adds no extra line.
    out += code(unicode::trimSpace(text.substr(from, end - from))) + "\n";
    from = end + 1;
  }
  return out + ".EE\n";
}

std::string envEntry(const std::string& name, std::string_view text) {
  // The name is written unescaped as the argument of .B, so it has to be free of backslashes and
  // quotes; letters, underscores and a comma are fine.
  return ".TP\n.B " + name + "\n" + roffText(text);
}

std::string envEntry(http::VariableNames names, std::string_view text) {
  return envEntry(std::string(names.upper) + ", " + names.lower, text);
}

std::string synopsis(const Command& root, const std::vector<const Command*>& commands) {
  std::string out = ".SH SYNOPSIS\n";
  out += ".SY " + root.path() + "\n" + placeholder("[command]") + "\n";
  // The flag exists only if the caller has defined it on the root; without it the page simply
  // lacks the option here and in OPTIONS.
  if (const Flag* help = root.flags().find("help")) out += synopsisFlag(*help);
  out += ".YS\n";
  for (const Command* cmd : commands) {
    if (!cmd->runnable()) continue;
    // The path contains blanks, so without the quotes .SY would read "quire" and "view" as two
    // arguments.
    out += ".SY \"" + cmd->path() + "\"\n";
    if (const std::string args = useArguments(*cmd); !args.empty()) {
      out += placeholder(args) + "\n";
    }
    for (const Flag* f : ownFlags(*cmd)) out += synopsisFlag(*f);
    out += ".YS\n";
  }
  return out;
}

std::string commandsSection(const std::vector<const Command*>& commands) {
  std::string out = ".SH COMMANDS\n";
  for (const Command* cmd : commands) {
    out += ".SS \"" + heading(*cmd) + "\"\n";
    // The short text stands in when a command has no long one, so that its heading is not left
    // without a body.
    out += underHeading(description(cmd->longText.empty() ? cmd->shortText : cmd->longText));
  }
  return out;
}

// Sibling commands with the same options share one subsection:
// "quire completion bash, fish, powershell, zsh".
std::string optionsSection(const Command& root, const std::vector<const Command*>& commands) {
  // These parsing rules are written by hand; only the flag entries further down come from the
  // tree. A change in how the command line is read needs the same change here.
  std::string out =
      ".SH OPTIONS\n" +
      roffText(
          "Options come after the command words, before, between or after the arguments:\n"
          "\\fBquire list \\-\\-json\\fR.\n"
          "Before a command word, an option given without its value in the same word takes\n"
          "the next word as its value while the command is looked up, so\n"
          "\\fBquire \\-\\-json list\\fR is an unknown option.\n"
          "A long option takes its value as \\fB\\-\\-number=5\\fR or \\fB\\-\\-number 5\\fR,\n"
          "a short one as \\fB\\-n5\\fR, \\fB\\-n=5\\fR or \\fB\\-n 5\\fR;\n"
          "short options without a value may be grouped.\n"
          "A value is taken from the next word whatever it looks like, so \\fB\\-n \\-5\\fR "
          "gives \\-5.\n"
          "A boolean option is set by its name alone and takes a value only after "
          "\\(lq=\\(rq, as in \\fB\\-\\-json=false\\fR.\n"
          "An integer is written in decimal, in hexadecimal after \\fB0x\\fR, in octal after "
          "\\fB0o\\fR or \\fB0\\fR, or in binary after \\fB0b\\fR,\n"
          "with an optional sign and \\(lq_\\(rq allowed between digits.\n"
          "When an option is given more than once, the last value counts.\n"
          "The word \\fB\\-\\-\\fR ends the options: every word after it is an argument.\n");

  // ownFlags leaves --help out of the other entries, so the root's flag serves here as the
  // description for them all.
  if (const Flag* help = root.flags().find("help")) {
    out += ".SS \"Every command\"\n.TP\n";
    if (help->shorthand() != '\0') {
      out += "\\fB" + code(std::string("-") + help->shorthand()) + "\\fR, ";
    }
    out += "\\fB" + code("--" + help->name()) +
           "\\fR\n"
           "Show the help of the command on standard output and exit with status 0;\n"
           "the command does not run, and its arguments are ignored.\n"
           "Its other options are still read, and an unknown option or a bad value is an\n"
           "error as it is without the help option: \\fBquire list \\-h \\-\\-bogus\\fR fails.\n";
  }

  // Each round starts a group at i and moves i past it.
  for (size_t i = 0; i < commands.size();) {
    const std::vector<const Flag*> flags = ownFlags(*commands[i]);
    if (flags.empty()) {
      ++i;
      continue;
    }
    std::string rows;
    for (const Flag* f : flags) rows += flagEntry(*f);
    std::string title = commands[i]->path();
    size_t next = i + 1;
    // The run ends at the first command with another parent or other entries, so only neighbours
    // are joined. With bash, fish, powershell and zsh under completion, the title starts as the
    // full path of bash and the other three add just their names.
    for (; next < commands.size() && commands[next]->parent() == commands[i]->parent(); ++next) {
      std::string sameRows;
      for (const Flag* f : ownFlags(*commands[next])) sameRows += flagEntry(*f);
      // A sibling without options of its own gives an empty string, which never equals rows here,
      // so it ends the run as well.
      if (sameRows != rows) break;
      title.append(", ").append(commands[next]->name());
    }
    out += ".SS \"" + title + "\"\n" + rows;
    i = next;
  }
  return out;
}

// The limits that keep a faulty or hostile server or proxy from holding the
// program or its memory; the two of them that are the client's own choice
// come from its defaults.
std::string networkLimits() {
  // count() yields the bare number in the duration's own unit while the sentences say seconds, so
  // these limits have to be held in seconds. Shifting by 20 turns bytes into MiB and drops the
  // remainder: 1572864 bytes, one and a half MiB, would print as 1.
  const http::ClientLimits limits;
  return "Every fetch from the service has limits in time and size: connecting may take " +
         std::to_string(http::kConnectLimit.count()) + " seconds and the TLS handshake " +
         std::to_string(http::kHandshakeLimit.count()) +
         "; a fetch fails when no data arrives for " + std::to_string(http::kStallLimit.count()) +
         " seconds, and when it has not ended " + std::to_string(limits.fetch.count()) +
         " seconds after its request was sent, however steadily the data trickles in "
         "(redirects included). An answer may hold " +
         std::to_string(http::kMaxBodyBytes >> 20) + " MiB, and the answers held at once " +
         std::to_string(limits.bodyBudget >> 20) +
         " MiB in all. A fetch that fails on a limit is treated like any other failed fetch: "
         "a story of a list or a reply that \\fBview\\fR shows is left out, and a failed story "
         "list or item ends the program with status 1.";
}

std::string environmentSection(const Command& root) {
  // Two of the names follow the root command's name and change when the program is renamed; the
  // two with kParserEnvPrefix do not depend on it.
  const std::string descriptions = envVarName(root.name(), "COMPLETION_DESCRIPTIONS");
  const std::string parserDescriptions =
      envVarName(cli::kParserEnvPrefix, "COMPLETION_DESCRIPTIONS");
  const std::string activeHelp = envVarName(root.name(), "ACTIVE_HELP");
  const std::string parserActiveHelp = envVarName(cli::kParserEnvPrefix, "ACTIVE_HELP");

  std::string out = ".SH ENVIRONMENT\n";
  out += envEntry(http::kHttpsProxyVariable,
                  "The proxy for requests to the service (the upper-case form wins when it is\n"
                  "set and not empty).\n"
                  "A value without a scheme is an http proxy; \\fBhttp://\\fR, "
                  "\\fBhttps://\\fR and \\fBsocks5://\\fR proxies are supported.\n"
                  "The connection is tunnelled with CONNECT; a user name and password in the\n"
                  "proxy URL are sent as basic proxy authorization.\n"
                  "A value that is not a URL is ignored.\n");
  out += envEntry(http::kHttpProxyVariable,
                  "The proxy for http URLs, which are reached only when the service "
                  "redirects to one.\n");
  out += envEntry(http::kNoProxyVariable,
                  "Hosts reached without a proxy, separated by commas: host names (which\n"
                  "cover their subdomains; \\fB.example.com\\fR covers only the subdomains),\n"
                  "IP addresses and address ranges such as \\fB10.0.0.0/8\\fR, each with an\n"
                  "optional port, or \\fB*\\fR for all.\n"
                  "localhost and loopback addresses are always reached directly.\n");
  out += envEntry(http::kCgiVariable,
                  "When set, as for a CGI script, a request to an http URL through an http\n"
                  "proxy is refused.\n");
  // From here on, names in quotes are typed in rather than taken from a constant, so they must be
  // kept in step with the code by hand.
  out += envEntry("SSL_CERT_FILE, SSL_CERT_DIR",
                  "A file of trusted CA certificates in PEM form that replaces the system's\n"
                  "bundle, and a directory of them (with the hashed names that\n"
                  "\\fBopenssl rehash\\fR gives) that replaces the system's directory.\n");
  out += envEntry("TZ",
                  "The time zone of the times that \\fBlist\\fR shows; the system's setting\n"
                  "when unset.\n");
  out += envEntry(descriptions + ", " + parserDescriptions,
                  "Read by the completion scripts' requests: a false value (\\fB0\\fR, "
                  "\\fBf\\fR, \\fBfalse\\fR, ...) leaves\n"
                  "the descriptions out of the candidates. The first is read first; the second\n"
                  "counts when the first is unset or empty.\n");
  out += envEntry(activeHelp + ", " + parserActiveHelp,
                  "When either is \\fB0\\fR, completion shows no help messages among the\n"
                  "candidates.\n");
  out += envEntry("BASH_COMP_DEBUG_FILE",
                  "When set and not empty, the completion request appends its error lines to\n"
                  "this file, created with mode 0644 when missing.\n");
  return out;
}

std::string examplesSection(const Command& root, const std::vector<const Command*>& commands) {
  std::string out;
  if (!root.examples.empty()) out += examples(root.examples);
  for (const Command* cmd : commands) {
    if (!cmd->examples.empty()) out += examples(cmd->examples);
  }
  const std::string name(root.name());
  // The prose around the commands is raw roff and is broken by hand. The command lines go through
  // code, which makes their hyphens ASCII minus signs that still work when pasted into a shell.
  out += ".PP\nThe titles of the 30 newest stories, one per line:\n.PP\n.EX\n" +
         code(name + " list --type new --number 30 --json | jq -r '.[].title'") + "\n.EE\n";
  // The text is escaped twice: the C++ literal yields the jq string \(.score)\t, and code turns
  // its backslashes into \e, without which roff would read \( as the start of a special character.
  // The first line ends in a bar, so the shell reads on to the second.
  out +=
      ".PP\nScore, title and link of the best stories with 300 points or more,\n"
      "separated by tabs:\n.PP\n.EX\n" +
      code(name + " list -t best -n 50 --json |") + "\n" +
      code(
          "  jq -r '.[] | select(.score >= 300) | \"\\(.score)\\t\\(.title)\\t\\(.url // "
          "\"\")\"'") +
      "\n.EE\n";
  // Empty values are left out of the JSON, and both filters allow for that: jq gives 0 as the
  // length of a missing .kids, and "// empty" prints nothing for a missing .text.
  out += ".PP\nThe number of direct replies to an item, and its text as HTML:\n.PP\n.EX\n" +
         code(name + " view 8863 --json | jq '.kids | length'") + "\n" +
         code(name + " view 8863 --json | jq -r '.text // empty'") + "\n.EE\n";
  return ".SH EXAMPLES\n" + underHeading(out);
}

std::string jsonKeys() {
  std::string out;
  for (size_t i = 0; i < api::json::kItemKeys.size(); ++i) {
    // For keys a, b and c this gives "a, b and c"; a single key gets no separator. The order is
    // that of the table, which the sentence in manPage promises to the reader.
    if (i > 0) out += i + 1 == api::json::kItemKeys.size() ? " and " : ", ";
    out += "\\fB" + code(api::json::kItemKeys[i]) + "\\fR";
  }
  return out;
}

}  // namespace

std::string manPage(const cli::Command& root, const PageInfo& info) {
  std::vector<const Command*> commands;
  collectListed(root, commands);

  const std::string name(root.name());
  // A line that starts with .\" is a roff comment: it is seen in the file but not on the page.
  std::string page = ".\\\" The manual page of " + name +
                     ", written by its build from the program's command\n"
                     ".\\\" tree. Edit the tree or the page generator, not this file.\n";
  // The date is an unquoted argument and so must be a single word; the version and the manual's
  // name contain blanks and are quoted.
  page += ".TH " + unicode::toUpper(name) + " 1 " + info.date + " \"" + name + " " + info.version +
          "\" \"User Commands\"\n";
  // Tools such as whatis read this line, so it keeps the form of name, \- and summary. The summary
  // is escaped but not wrapped, which leaves it on one line.
  page += ".SH NAME\n" + name + " \\- " + prose(root.shortText) + "\n";
  page += synopsis(root, commands);

  page += ".SH DESCRIPTION\n" + underHeading(description(root.longText));
  // jsonKeys returns finished roff, so the whole passage has to go through roffText; filled would
  // print its font escapes as text.
  page += ".PP\n" + roffText(
                        "Results go to standard output as text laid out for people, or, with "
                        "\\fB\\-\\-json\\fR, as indented JSON for programs: "
                        "\\fBlist\\fR prints an array of items and \\fBview\\fR prints one item. "
                        "An item is an object with the keys " +
                        jsonKeys() +
                        ", in that order; every key but \\fBid\\fR and \\fBtype\\fR is left out "
                        "when its value is zero, false, empty or an empty list. "
                        "Errors go to standard error. "
                        "The program reads no configuration file and keeps no state between runs.");
  // The 200 is typed into the sentence, unlike the figures in networkLimits, so it does not follow
  // a change in the code.
  page += ".PP\n" + roffText(
                        "\\fBview\\fR shows the text of an item and of its replies as plain "
                        "text: the tags are removed (a paragraph mark becomes an empty line), "
                        "then the character references are decoded, so an escaped "
                        "\\(lq<\\(rq shows as the sign itself. A reply longer than 200 bytes "
                        "shows the characters that end within its first 200 bytes, never part "
                        "of one, followed by \\(lq...\\(rq.");
  page += ".PP\n" + roffText(networkLimits());

  page += commandsSection(commands);
  page += optionsSection(root, commands);
  page += environmentSection(root);
  // These are the two statuses that main passes to exitProcess. roffText ends the first entry with
  // a newline, which puts the next .TP at the start of a line.
  page += ".SH EXIT STATUS\n.TP\n.B 0\n" +
          roffText(
              "Success, and every request for help. "
              "Items of a list or replies of an item that cannot be fetched are left out "
              "without a message and do not change the status.") +
          ".TP\n.B 1\n" +
          roffText(
              "An error on the command line (an unknown command or option, a bad value, "
              "a wrong number of arguments), a failure to fetch the story list of "
              "\\fBlist\\fR or the item of \\fBview\\fR, or a failure to write their "
              "output (\\fBError: write /dev/stdout:\\fR and the reason); the error is "
              "reported on standard error. A reader that closes a pipe ends the program "
              "through SIGPIPE.");
  page += examplesSection(root, commands);
  // .BR sets its arguments in bold and roman by turns and joins them without a blank, which gives
  // a bold name followed by a plain (1).
  page +=
      ".SH SEE ALSO\n"
      ".BR jq (1),\n"
      ".BR bash (1),\n"
      ".BR zsh (1),\n"
      ".BR fish (1)\n"
      ".PP\n"
      "The JSON form is described with a JSON Schema in \\fBdocs/json\\-output.md\\fR\n"
      "of the source tree.\n";
  return page;
}

}  // namespace quire::man
