#include "base/system.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>
#include <string>

#ifdef __linux__
#include <sched.h>
#include <sys/mount.h>
#endif

namespace quire {
namespace {

// What a child process found, as bits of its exit status.
enum Finding {
  kNotReadOnly = 1,     // a closed stream was not given a read-only descriptor
  kWriteWorked = 2,     // a write to it did not fail with EBADF
  kLowNumberTaken = 4,  // a file opened afterwards took a number below 3
  kOpenOneMoved = 8,    // a stream that was open is no longer the same file
  kNotTheFile = 16,     // the closed streams are not the file expected
};

struct stat statOf(int fd) {
  struct stat st {};
  ::fstat(fd, &st);
  return st;
}

// Runs in a child: closes the streams in closed, calls the function, and
// reports in its exit status what it found; expected is the file (its path)
// the closed streams should now be.
void inChild(std::initializer_list<int> closed, const char* expected) {
  const struct stat before[3] = {statOf(0), statOf(1), statOf(2)};
  for (const int fd : closed) ::close(fd);
  openClosedStandardStreams();
  int found = 0;
  struct stat want {};
  ::stat(expected, &want);
  for (int fd = 0; fd <= 2; ++fd) {
    bool wasClosed = false;
    for (const int c : closed) wasClosed = wasClosed || c == fd;
    const struct stat now = statOf(fd);
    if (!wasClosed) {
      if (now.st_ino != before[fd].st_ino || now.st_dev != before[fd].st_dev) {
        found |= kOpenOneMoved;
      }
      continue;
    }
    if ((::fcntl(fd, F_GETFL) & O_ACCMODE) != O_RDONLY) found |= kNotReadOnly;
    if (now.st_ino != want.st_ino || now.st_dev != want.st_dev) found |= kNotTheFile;
    errno = 0;
    if (::write(fd, "x", 1) != -1 || errno != EBADF) found |= kWriteWorked;
  }
  const int next = ::open("/", O_RDONLY);
  if (next < 3) found |= kLowNumberTaken;
  ::_exit(found);
}

int findingsOf(pid_t child) {
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST(System, ClosedStandardStreamsGetAReadOnlyDescriptorBeforeAnythingElse) {
  const std::initializer_list<int> cases[] = {{0, 1, 2}, {1}, {0}, {0, 1}, {1, 2}};
  for (const auto& closed : cases) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) inChild(closed, "/dev/null");
    std::string names;
    for (const int fd : closed) names += std::to_string(fd) + " ";
    EXPECT_EQ(findingsOf(child), 0) << "closed: " << names;
  }
}

#ifdef __linux__
TEST(System, WithoutDevNullTheRootDirectoryHoldsTheirPlace) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to hide /dev in a mount namespace";
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // An empty /dev, as in an empty root, seen by this child alone.
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", "/dev", "tmpfs", 0, nullptr) != 0) {
      ::_exit(100);
    }
    inChild({0, 1}, "/");
  }
  const int found = findingsOf(child);
  if (found == 100) GTEST_SKIP() << "no mount namespace could be made here";
  EXPECT_EQ(found, 0);
}
#endif

}  // namespace
}  // namespace quire
