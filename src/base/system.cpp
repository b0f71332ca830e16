#include "base/system.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace quire {
namespace {

// Writes everything, or stops at the first failure with errno telling why.
// A stream the caller made non-blocking is waited on while it is full.
bool writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
      struct pollfd ready = {fd, POLLOUT, 0};
      if (::poll(&ready, 1, -1) < 0 && errno != EINTR) return false;
      continue;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

class RealSystem final : public System {
 public:
  void out(std::string_view data) override { writeAll(STDOUT_FILENO, data); }
  void err(std::string_view data) override { writeAll(STDERR_FILENO, data); }

  Status outChecked(std::string_view data) override {
    if (writeAll(STDOUT_FILENO, data)) return Status();
    return Status::Failure(std::string("write /dev/stdout: ") + std::strerror(errno));
  }

  std::optional<std::string> getenv(const std::string& name) const override {
    const char* v = std::getenv(name.c_str());
    if (v == nullptr) return std::nullopt;
    // Copied because a later change to the environment may invalidate the pointer. A variable set
    // to nothing yields an empty string, not nullopt.
    return std::string(v);
  }

  bool stdoutIsTerminal() const override { return ::isatty(STDOUT_FILENO) == 1; }

  std::string localTime(int64_t unixSeconds) const override {
    const time_t t = static_cast<time_t>(unixSeconds);
    struct tm tm {};
    char buf[64];
    // strftime() returns 0 when the text does not fit and leaves buf unspecified, so buf must not
    // be read then. Either failure gives an empty string.
    if (::localtime_r(&t, &tm) == nullptr ||
        std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm) == 0) {
      return "";
    }
    return buf;
  }

  AppendResult appendToFile(const std::string& path, std::string_view data,
                            std::string* error) override {
    // O_APPEND moves to the current end of the file before each write, so appends by other
    // processes are not overwritten. The umask may narrow the 0644 mode.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return AppendResult::kOpenFailed;
    const bool ok = writeAll(fd, data);
    // Saved before close(), which may change errno. *error is written only for a failed write;
    // after a failed open it keeps its old content.
    const int savedErrno = errno;
    ::close(fd);
    if (!ok) {
      if (error != nullptr) *error = "write " + path + ": " + std::strerror(savedErrno);
      return AppendResult::kWriteFailed;
    }
    return AppendResult::kOk;
  }
};

}  // namespace

System& realSystem() {
  static RealSystem system;
  return system;
}

void openClosedStandardStreams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // open() takes the lowest free number, which is fd: every lower one is
    // open by now. Not close-on-exec, as a standard stream is not.
    if (::open("/dev/null", O_RDONLY) < 0 && ::open("/", O_RDONLY) < 0) return;
  }
}

// GCC names the sanitizers with macros, clang with __has_feature.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QUIRE_EXIT_NORMALLY 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
#define QUIRE_EXIT_NORMALLY 1
#endif
#endif

void exitProcess(int status) {
#ifdef QUIRE_EXIT_NORMALLY
  std::exit(status);
#else
  // Nothing of the program's output waits in a stdio buffer (see writeAll),
  // but a library may have written to one.
  std::fflush(nullptr);
  ::_exit(status);
#endif
}

}  // namespace quire
