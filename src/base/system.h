// Everything the program asks of the operating system, behind one interface
// so that tests can fake it: the two output streams, the environment, whether
// standard output is a terminal, and appending to a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace quire {

class System {
 public:
  virtual ~System() = default;

  // Writes all of data to standard output / standard error at once (no
  // buffering in the program), waiting while a non-blocking stream is full.
  // Failures are ignored: help, usage and error texts have nowhere to report
  // their own.
  virtual void out(std::string_view data) = 0;
  virtual void err(std::string_view data) = 0;

  // Like out(), for a command's results (the output of list and view, a
  // completion script), whose failure ends the run: a failed write is
  // reported as "write /dev/stdout: <reason>". A broken pipe ends the
  // process through SIGPIPE unless that is ignored; then it is such a
  // failure too.
  virtual Status outChecked(std::string_view data) = 0;

  // The value of an environment variable; nullopt when unset.
  virtual std::optional<std::string> getenv(const std::string& name) const = 0;

  virtual bool stdoutIsTerminal() const = 0;

  // unixSeconds in the local time zone (TZ, else the system's setting) as
  // "YYYY-MM-DD HH:MM:SS".
  virtual std::string localTime(int64_t unixSeconds) const = 0;

  enum class AppendResult { kOk, kOpenFailed, kWriteFailed };
  // Opens path write-only for appending (created 0644 when missing), writes
  // data, closes it. On kWriteFailed, *error holds the text of the failure.
  virtual AppendResult appendToFile(const std::string& path, std::string_view data,
                                    std::string* error) = 0;
};

// The real process: file descriptors 1 and 2, getenv(3), isatty(3).
System& realSystem();

// Ends the process with status at once, skipping the exit handlers and the
// libraries' destructors: the program's output is written unbuffered, and
// what the network libraries would tear down (OpenSSL's tables, libcurl's
// connections) costs a millisecond or two of a fifty-millisecond run for nothing.
// Builds with a sanitizer exit normally, so that their checks at exit run.
[[noreturn]] void exitProcess(int status);

// Gives each of the file descriptors 0, 1 and 2 that is not open a
// read-only descriptor of /dev/null (of "/" where there is none), so that
// no file or socket the program opens later takes a standard stream's
// number: a write to such a stream then fails (EBADF), and reading gives
// end of file. Called first thing in main.
void openClosedStandardStreams();

}  // namespace quire
