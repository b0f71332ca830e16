// Runs one program and reports what it cost:
//
//   bench_rusage RESULT_FILE PROGRAM [ARGS...]
//
// forks, execs PROGRAM with the inherited standard streams and environment,
// waits for it with wait4 and writes one JSON line to RESULT_FILE:
//   {"status": S, "wall_s": W, "user_s": U, "sys_s": Y, "maxrss_kib": M}
// where S is the exit status (or -signal). Its own exit status is 0 once the
// result is written, 2 on a usage or system error.
//
// Why a launcher of its own: Linux carries a process's peak RSS across exec,
// so a child forked straight from the Python harness would report the
// harness's RSS whenever its own is smaller. This program is small, and the
// child it forks starts from its footprint instead.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

double seconds(const timeval& tv) { return static_cast<double>(tv.tv_sec) + tv.tv_usec / 1e6; }

double now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s RESULT_FILE PROGRAM [ARGS...]\n", argv[0]);
    return 2;
  }
  std::FILE* out = std::fopen(argv[1], "w");
  if (out == nullptr) {
    std::fprintf(stderr, "%s: %s: %s\n", argv[0], argv[1], std::strerror(errno));
    return 2;
  }
  const double start = now();
  const pid_t pid = fork();
  if (pid < 0) {
    std::fprintf(stderr, "%s: fork: %s\n", argv[0], std::strerror(errno));
    return 2;
  }
  if (pid == 0) {
    std::fclose(out);
    execvp(argv[2], argv + 2);
    std::fprintf(stderr, "%s: %s: %s\n", argv[0], argv[2], std::strerror(errno));
    _exit(127);
  }
  int wstatus = 0;
  rusage usage{};
  pid_t got = 0;
  do {
    got = wait4(pid, &wstatus, 0, &usage);
  } while (got < 0 && errno == EINTR);
  const double wall = now() - start;
  if (got < 0) {
    std::fprintf(stderr, "%s: wait4: %s\n", argv[0], std::strerror(errno));
    return 2;
  }
  const int status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -WTERMSIG(wstatus);
  std::fprintf(out,
               "{\"status\": %d, \"wall_s\": %.6f, \"user_s\": %.6f, \"sys_s\": %.6f, "
               "\"maxrss_kib\": %ld}\n",
               status, wall, seconds(usage.ru_utime), seconds(usage.ru_stime), usage.ru_maxrss);
  return std::fclose(out) == 0 ? 0 : 2;
}
