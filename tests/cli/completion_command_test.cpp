// The completion command and its four script commands.
#include <gtest/gtest.h>

#include "harness.h"

namespace quire::cli {
namespace {

using testing::runProgram;
using Words = std::vector<std::string>;

TEST(CompletionCommand, PrintsTheScriptForEachShell) {
  // descriptions is the value the generator should receive, the opposite of the flag:
  // "--no-descriptions" gives false, while "--no-descriptions=false" and leaving the flag out both
  // give true.
  const struct {
    Words words;
    Shell shell;
    bool descriptions;
  } cases[] = {
      {{"completion", "bash"}, Shell::kBash, true},
      {{"completion", "zsh"}, Shell::kZsh, true},
      {{"completion", "fish"}, Shell::kFish, true},
      {{"completion", "powershell"}, Shell::kPowerShell, true},
      {{"completion", "bash", "--no-descriptions"}, Shell::kBash, false},
      {{"completion", "powershell", "--no-descriptions=false"}, Shell::kPowerShell, true},
  };
  for (const auto& c : cases) {
    const std::string line = ::testing::PrintToString(c.words);
    const auto run = runProgram(c.words);
    // Exactly one script must be requested. The test has to stop here otherwise, because the next
    // lines index the first request; standard error is printed to show why no script was made.
    ASSERT_EQ(run->scripts.size(), 1u) << line << run->sys.stderrText;
    EXPECT_EQ(run->scripts[0].shell, c.shell) << line;
    // The generator gets the name of the root command, not of the command that was run.
    EXPECT_EQ(run->scripts[0].rootName, "quire") << line;
    EXPECT_EQ(run->scripts[0].descriptions, c.descriptions) << line;
    // The generated text must reach standard output unchanged, with nothing before or after it,
    // since a shell is going to execute it.
    EXPECT_EQ(run->sys.stdoutText, testing::fakeScript(c.shell, "quire", c.descriptions)) << line;
    EXPECT_EQ(run->exitStatus, 0) << line;
  }
}

TEST(CompletionCommand, WithoutAShellItShowsItsHelp) {
  // This is the full help text, compared byte for byte, so a change to a command's short
  // description or to the column padding shows up here.
  const std::string help =
      "Generate the autocompletion script for quire for the specified shell.\n"
      "See each sub-command's help for details on how to use the generated script.\n"
      "\n"
      "Usage:\n"
      "  quire completion [command]\n"
      "\n"
      "Available Commands:\n"
      "  bash        Generate the autocompletion script for bash\n"
      "  fish        Generate the autocompletion script for fish\n"
      "  powershell  Generate the autocompletion script for powershell\n"
      "  zsh         Generate the autocompletion script for zsh\n"
      "\n"
      "Flags:\n"
      "  -h, --help   help for completion\n"
      "\n"
      "Use \"quire completion [command] --help\" for more information about a command.\n";
  // Three ways to the same help. An unknown shell such as "tcsh" is not treated as an error: the
  // help goes to standard output with status 0, so a script cannot detect an unsupported shell by
  // the status.
  for (const Words& words :
       {Words{"completion"}, Words{"completion", "tcsh"}, Words{"help", "completion"}}) {
    const auto run = runProgram(words);
    EXPECT_EQ(run->sys.stdoutText, help) << ::testing::PrintToString(words);
    EXPECT_EQ(run->sys.stderrText, "");
    EXPECT_EQ(run->exitStatus, 0);
    // Showing help must not call the script generator.
    EXPECT_TRUE(run->scripts.empty());
  }
}

TEST(CompletionCommand, ShellHelp) {
  const auto bash = runProgram({"help", "completion", "bash"});
  // The whole text is compared, including the padding that lines up the flag descriptions with the
  // longest name, "--no-descriptions". Help ends with a single line break, whereas the usage text
  // printed after an error is followed by an empty line.
  EXPECT_EQ(bash->sys.stdoutText,
            "Generate the autocompletion script for the bash shell.\n"
            "\n"
            "This script depends on the 'bash-completion' package.\n"
            "If it is not installed already, you can install it via your OS's package manager.\n"
            "\n"
            "To load completions in your current shell session:\n"
            "\n"
            "\tsource <(quire completion bash)\n"
            "\n"
            "To load completions for every new session, execute once:\n"
            "\n"
            "#### Linux:\n"
            "\n"
            "\tquire completion bash > /etc/bash_completion.d/quire\n"
            "\n"
            "#### macOS:\n"
            "\n"
            "\tquire completion bash > $(brew --prefix)/etc/bash_completion.d/quire\n"
            "\n"
            "You will need to start a new shell for this setup to take effect.\n"
            "\n"
            "Usage:\n"
            "  quire completion bash\n"  // bash alone has no " [flags]"
            "\n"
            "Flags:\n"
            "  -h, --help              help for bash\n"
            "      --no-descriptions   disable completion descriptions\n");

  // Asks through the -h flag where the bash case used the help command, so both routes to a
  // shell's help are covered.
  const auto fish = runProgram({"completion", "fish", "-h"});
  EXPECT_EQ(fish->sys.stdoutText,
            "Generate the autocompletion script for the fish shell.\n"
            "\n"
            "To load completions in your current shell session:\n"
            "\n"
            "\tquire completion fish | source\n"
            "\n"
            "To load completions for every new session, execute once:\n"
            "\n"
            "\tquire completion fish > ~/.config/fish/completions/quire.fish\n"
            "\n"
            "You will need to start a new shell for this setup to take effect.\n"
            "\n"
            "Usage:\n"
            "  quire completion fish [flags]\n"
            "\n"
            "Flags:\n"
            "  -h, --help              help for fish\n"
            "      --no-descriptions   disable completion descriptions\n");

  // The zsh and PowerShell texts: the name is filled in everywhere.
  const auto zsh = runProgram({"completion", "zsh", "--help"});
  // Checks just the passage where the program's name appears inside file names: the script is
  // stored as "_quire", with the underscore directly before the name.
  EXPECT_NE(zsh->sys.stdoutText.find(
                "\tquire completion zsh > \"${fpath[1]}/_quire\"\n"
                "\n"
                "#### macOS:\n"
                "\n"
                "\tquire completion zsh > $(brew --prefix)/share/zsh/site-functions/_quire\n"),
            std::string::npos);
  // zsh, like fish, has " [flags]" at the end of its usage line.
  EXPECT_NE(zsh->sys.stdoutText.find("  quire completion zsh [flags]\n"), std::string::npos);
  const auto ps = runProgram({"completion", "powershell", "--help"});
  // Compares the text in front of the usage part. If "Usage:" were missing, find would return
  // npos, substr would give the whole text and the comparison would fail without throwing.
  EXPECT_EQ(ps->sys.stdoutText.substr(0, ps->sys.stdoutText.find("\n\nUsage:")),
            "Generate the autocompletion script for powershell.\n"
            "\n"
            "To load completions in your current shell session:\n"
            "\n"
            "\tquire completion powershell | Out-String | Invoke-Expression\n"
            "\n"
            "To load completions for every new session, add the output of the above command\n"
            "to your powershell profile.");
}

TEST(CompletionCommand, APositionalWordIsACommandError) {
  // The shell commands take no positional words. Of the two given here the error names the first,
  // "extra". This differs from an unknown word directly after "completion", which brings up the
  // help with status 0.
  const auto run = runProgram({"completion", "bash", "extra", "more"});
  EXPECT_EQ(run->exitStatus, 1);
  EXPECT_TRUE(run->scripts.empty());
  // The error and the usage text go to standard error, so a shell that sources the output gets
  // nothing to run.
  EXPECT_EQ(run->sys.stdoutText, "");
  EXPECT_EQ(run->sys.stderrText,
            "Error: unknown command \"extra\" for \"quire completion bash\"\n"
            "Usage:\n"
            "  quire completion bash\n"
            "\n"
            "Flags:\n"
            "  -h, --help              help for bash\n"
            "      --no-descriptions   disable completion descriptions\n"
            "\n");
}

TEST(CompletionCommand, AFailedWriteIsACommandError) {
  testing::Run run;
  // This must be set before execute, and runProgram has no parameter for it, so the run is put
  // together by hand. With a failure here the fake's outChecked writes nothing and returns this
  // status.
  run.sys.outCheckedResult = Status::Failure("write /dev/stdout: No space left on device");
  run.root = testing::programTree(run.storages, run.handlers);
  // fakeScript is passed directly, without the recording wrapper of runProgram, so run.scripts
  // stays empty even though a script is generated.
  const Status status = execute(*run.root, {"completion", "zsh"}, run.sys, testing::fakeScript);
  EXPECT_FALSE(status.ok());
  EXPECT_EQ(run.sys.stdoutText, "");
  // Cuts the text before the usage part, so the error line is compared exactly and must come
  // first.
  EXPECT_EQ(run.sys.stderrText.substr(0, run.sys.stderrText.find("Usage:")),
            "Error: write /dev/stdout: No space left on device\n");
  // A failed write is reported like a wrong command line: the usage of the zsh command follows the
  // message.
  EXPECT_NE(run.sys.stderrText.find("  quire completion zsh [flags]\n"), std::string::npos);
}

}  // namespace
}  // namespace quire::cli
