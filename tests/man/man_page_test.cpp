// Roff escaping, and what of a command tree reaches the manual page.
#include "man/man_page.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <sstream>

#include "man/roff.h"

namespace quire::man {
namespace {

TEST(Roff, KeepsTextFromBeingReadAsRoff) {
  struct Case {
    const char* text;
    const char* prose;
    const char* code;
  };
  const Case cases[] = {
      {"plain words", "plain words", "plain words"},
      {".hidden at the start", "\\&.hidden at the start", "\\&.hidden at the start"},
      {"'quoted at the start", "\\&'quoted at the start", "\\&'quoted at the start"},
      {"inside. it's fine", "inside. it's fine", "inside. it's fine"},
      {"C:\\dir\\n", "C:\\edir\\en", "C:\\edir\\en"},
      {"--json and -n 5", "\\-\\-json and \\-n 5", "\\-\\-json and \\-n 5"},
      {"[-n|--number] (-x)", "[\\-n|\\-\\-number] (\\-x)", "[\\-n|\\-\\-number] (\\-x)"},
      {"command-line", "command-line", "command\\-line"},
      {"caf\xc3\xa9 \xe2\x80\x94", "caf\\[u00E9] \\[u2014]", "caf\\[u00E9] \\[u2014]"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(prose(c.text), c.prose) << c.text;
    EXPECT_EQ(code(c.text), c.code) << c.text;
  }
}

void defineHelpFlags(cli::Command& cmd) {
  cmd.defineHelpFlag();
  for (const auto& sub : cmd.commands()) defineHelpFlags(*sub);
}

class ManPageOfTree : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto noop = [](cli::Command&, const std::vector<std::string>&) {
      return cli::RunStatus::Ok();
    };
    root_ = std::make_unique<cli::Command>("tool", "Does things");
    // Paragraphs are refilled to lines of at most 80 bytes; the dot then
    // starts the second line.
    root_->longText =
        "A paragraph whose first line is long enough to fill an input line of roff\n"
        ".hidden files are skipped.\n\nTo try it:\n\n\ttool run --fast\n\n"
        "#### Linux:\n";

    auto run = std::make_unique<cli::Command>("run [target]", "Runs a target");
    run->run = noop;
    run->flags().addBool("fast", '\0', &fast_, false, "Go fast");
    run->flags().addInt("count", 'c', &count_, 3, "How many");
    run->flags().addString("secret", '\0', &text_, "", "Never shown").setHidden(true);
    root_->add(std::move(run));

    auto internal = std::make_unique<cli::Command>("internal", "Never shown either");
    internal->run = noop;
    internal->hidden = true;
    root_->add(std::move(internal));

    auto pack = std::make_unique<cli::Command>("pack", "Packs");
    for (const char* name : {"b", "a"}) {
      auto sub = std::make_unique<cli::Command>(name, std::string("Packs as ") + name);
      sub->run = noop;
      sub->flags().addBool("dry", '\0', &fast_, false, "Only say what would be done");
      pack->add(std::move(sub));
    }
    root_->add(std::move(pack));
    defineHelpFlags(*root_);
  }

  std::unique_ptr<cli::Command> root_;
  bool fast_ = false;
  int64_t count_ = 0;
  std::string text_;
};

TEST_F(ManPageOfTree, ShowsTheListedCommandsAndVisibleFlags) {
  const std::string page = manPage(*root_, PageInfo{"1.2.3", "2026-01-02"});

  const char* const expected[] = {
      ".TH TOOL 1 2026-01-02 \"tool 1.2.3\" \"User Commands\"\n.SH NAME\ntool \\- Does things\n",
      // The root's description: paragraphs, a guarded dot, an example and a heading.
      ".SH DESCRIPTION\nA paragraph whose first line is long enough to fill an input line of "
      "roff\n\\&.hidden files are skipped.\n.PP\nTo try it:\n"
      ".RS 4\n.EX\ntool run \\-\\-fast\n.EE\n.RE\n.PP\n\\fBLinux:\\fR\n",
      ".SY \"tool pack a\"\n.OP \\-\\-dry\n.YS\n.SY \"tool pack b\"\n.OP \\-\\-dry\n.YS\n",
      ".SY \"tool run\"\n[\\fItarget\\fR]\n.OP \\-c|\\-\\-count int\n.OP \\-\\-fast\n.YS\n",
      ".SS \"tool pack\"\nPacks\n.SS \"tool pack a\"\nPacks as a\n",
      ".SS \"tool run [target]\"\nRuns a target\n",
      // Siblings with the same options share a subsection.
      ".SS \"tool pack a, b\"\n.TP\n\\fB\\-\\-dry\\fR\nOnly say what would be done\n.SS",
      (".SS \"tool run\"\n.TP\n\\fB\\-c\\fR, \\fB\\-\\-count\\fR \\fIint\\fR\n"
       "How many (default 3)\n.TP\n\\fB\\-\\-fast\\fR\nGo fast\n"),
  };
  for (const char* piece : expected) EXPECT_NE(page.find(piece), std::string::npos) << piece;
  for (const char* absent : {"internal", "Never shown", "secret"}) {
    EXPECT_EQ(page.find(absent), std::string::npos) << absent;
  }

  // Every line that roff reads as a request is one of the man macros.
  const std::set<std::string> macros = {".\\\"", ".TH", ".SH", ".SS", ".PP", ".TP", ".B", ".BR",
                                        ".SY",   ".OP", ".YS", ".RS", ".RE", ".EX", ".EE"};
  std::istringstream lines(page);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || (line[0] != '.' && line[0] != '\'')) continue;
    EXPECT_EQ(macros.count(line.substr(0, line.find(' '))), 1u) << line;
  }
}

}  // namespace
}  // namespace quire::man
