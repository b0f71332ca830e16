/*
 * Checks the text of the generated completion scripts without starting a shell. Each test passes a
 * shell, a program name and the descriptions switch to completionScript and searches the returned
 * string for fragments that must or must not occur. The first test goes through the table of
 * shells in both modes; the others use chosen names to show how the name is inserted, padded and
 * turned into identifiers. A change to the wording of a template can therefore fail here even if
 * the script still works.
 */
#include "cli/completion_scripts.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace quire::cli {
namespace {

// The label only names the shell in the trace of a failed check.
struct ShellCase {
  Shell shell;
  const char* label;
  // The opening text for the name "quire" (padded to 36 characters).
  const char* opening;
};

// The name quire has five characters, so 31 spaces of padding and one fixed space stand before the
// closing marker. For zsh two lines that use the unpadded name come first.
const ShellCase kShells[] = {
    {Shell::kBash, "bash",
     "# bash completion V2 for quire                                -*- shell-script -*-\n"},
    {Shell::kZsh, "zsh",
     "#compdef quire\ncompdef _quire quire\n\n"
     "# zsh completion for quire                                -*- shell-script -*-\n"},
    {Shell::kFish, "fish",
     "# fish completion for quire                                -*- shell-script -*-\n"},
    {Shell::kPowerShell, "powershell",
     "# powershell completion for quire                                -*- shell-script -*-\n"},
};

// substr cuts the length at the end of the text, so a script shorter than the prefix compares
// unequal and does not throw.
bool startsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// Matches inside longer words count too. As "__complete" begins "__completeNoDesc", each
// occurrence of the longer word is also counted for the shorter one.
size_t count(std::string_view s, std::string_view part) {
  size_t n = 0;
  for (size_t pos = s.find(part); pos != std::string_view::npos; pos = s.find(part, pos + 1)) ++n;
  return n;
}

TEST(CompletionScript, OpensWithTheShellsHeaderAndUsesTheRequestWordOfTheMode) {
  for (const ShellCase& c : kShells) {
    SCOPED_TRACE(c.label);
    const std::string withDescriptions = completionScript(c.shell, "quire", true);
    const std::string without = completionScript(c.shell, "quire", false);
    EXPECT_TRUE(startsWith(withDescriptions, c.opening)) << withDescriptions.substr(0, 200);
    EXPECT_TRUE(startsWith(without, c.opening)) << without.substr(0, 200);

    EXPECT_GE(count(withDescriptions, "__complete"), 1u);
    // Needed next to the check above, which an occurrence of the longer word alone would satisfy.
    EXPECT_EQ(count(withDescriptions, "__completeNoDesc"), 0u);
    // Every request of the no-descriptions script uses the second name.
    EXPECT_EQ(count(without, "__complete"), count(without, "__completeNoDesc"));
    // Without this, a script with no request at all would pass the comparison above as 0 == 0.
    EXPECT_GE(count(without, "__completeNoDesc"), 1u);

    // No placeholder survives the substitution.
    EXPECT_EQ(without.find("@@"), std::string::npos);
    EXPECT_EQ(withDescriptions.find("@@"), std::string::npos);
  }
}

// The name has "-" and ":" in it because these show the difference between shells: bash and zsh
// keep them even in function names, while the other two need a changed form for identifiers.
TEST(CompletionScript, InsertsTheNameInEveryForm) {
  const std::string name = "my-app:x";
  const std::string bash = completionScript(Shell::kBash, name, true);
  EXPECT_NE(bash.find("complete -o default -F __my-app:x_complete my-app:x\n"), std::string::npos);

  const std::string zsh = completionScript(Shell::kZsh, name, true);
  EXPECT_TRUE(startsWith(zsh, "#compdef my-app:x\ncompdef _my-app:x my-app:x\n\n"));
  // The newlines on both sides tie the match to a complete line, the start of the function
  // definition.
  EXPECT_NE(zsh.find("\n_my-app:x()\n"), std::string::npos);

  // fish and PowerShell build identifiers from the name with "-" and ":"
  // made "_", and set the help-message variable formed from the name.
  const std::string fish = completionScript(Shell::kFish, name, true);
  EXPECT_NE(fish.find("complete -c my-app:x -e\n"), std::string::npos);
  EXPECT_NE(fish.find("function __my_app_x_prepare\n"), std::string::npos);
  EXPECT_NE(fish.find("set -lx MY_APP_X_ACTIVE_HELP 0\n"), std::string::npos);
  // Shows that the variable comes from the name passed in and not from a fixed program name in the
  // template.
  EXPECT_EQ(fish.find("QUIRE"), std::string::npos);

  const std::string ps = completionScript(Shell::kPowerShell, name, true);
  EXPECT_NE(ps.find("${__my_app_xCompleterBlock}"), std::string::npos);
  EXPECT_NE(ps.find("$env:MY_APP_X_ACTIVE_HELP = 0\n"), std::string::npos);
  // The registered command keeps its exact name; only the identifiers are changed to my_app_x.
  EXPECT_NE(ps.find("-CommandName 'my-app:x'"), std::string::npos);
}

// The width is 36 characters. Counting bytes would give the first name 31 spaces and not 32. A
// name of 36 characters gets no padding, and one of 40 is kept whole, so only the fixed space
// follows it.
TEST(CompletionScript, PadsTheNameByCharactersAndNeverCutsIt) {
  // The literals are split after the byte escapes because a hex escape takes as many hex digits as
  // follow, and the "a" of "ame" would be read as one.
  struct Case {
    std::string name;
    std::string firstLine;
  } cases[] = {
      // Four characters in five bytes: padded with 32 spaces.
      {"\xC3\xB1"
       "ame",
       "# fish completion for \xC3\xB1"
       "ame" +
           std::string(32, ' ') + " -*- shell-script -*-\n"},
      {std::string(36, 'a'),
       "# fish completion for " + std::string(36, 'a') + " -*- shell-script -*-\n"},
      {std::string(40, 'b'),
       "# fish completion for " + std::string(40, 'b') + " -*- shell-script -*-\n"},
  };
  for (const Case& c : cases) {
    const std::string script = completionScript(Shell::kFish, c.name, true);
    EXPECT_TRUE(startsWith(script, c.firstLine)) << script.substr(0, 120);
  }
}

// The order shows in the last case: upper-casing first gives I, X and a non-ASCII capital, which
// becomes one "_" although it has two bytes, hence "IX_" before "_ACTIVE_HELP". Replacing first
// would turn the leading character into "_" as well. Digits are kept, as in MY_TOOL2.
TEST(CompletionScript, HelpMessageVariableUpperCasesThenReplacesOtherCharacters) {
  struct Case {
    const char* name;
    const char* variable;
  } cases[] = {
      {"quire", "QUIRE_ACTIVE_HELP"},
      {"my.tool2", "MY_TOOL2_ACTIVE_HELP"},
      // U+0131 upper-cases to "I"; U+00E9 to U+00C9, which is not A-Z.
      {"\xC4\xB1x\xC3\xA9", "IX__ACTIVE_HELP"},
  };
  for (const Case& c : cases) {
    const std::string script = completionScript(Shell::kPowerShell, c.name, true);
    // The prefix and the assignment around the name make the whole variable match, not just a part
    // of a longer one.
    EXPECT_NE(script.find(std::string("$env:") + c.variable + " = 0\n"), std::string::npos)
        << c.name;
  }
}

}  // namespace
}  // namespace quire::cli
