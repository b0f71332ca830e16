// executablePath() without /proc: macOS says where the program is; Linux
// keeps the path that execve was given in the auxiliary vector; elsewhere
// the dynamic loader names the file that holds this function, which for the
// main program is the name it was started under (argv[0]), so a bare name is
// looked up in PATH as the shell did.
#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#ifdef __linux__
#include <sys/auxv.h>
#endif
#include <unistd.h>

#include <string>

#include "base/system.h"

#ifdef __APPLE__
#include <mach-o/dyld.h>

#include <vector>
#endif

namespace quire {
namespace {

std::string resolved(const std::string& path) {
  char buf[PATH_MAX];
  if (::realpath(path.c_str(), buf) == nullptr) return "";
  return buf;
}

bool isExecutableFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The file a shell runs for a bare name: the first executable one along PATH
// (an empty entry is the working directory), or along the default search
// path when PATH is unset.
std::string searchPath(const std::string& name) {
  std::optional<std::string> path = realSystem().getenv("PATH");
  if (!path) path = "/usr/bin:/bin";
  size_t start = 0;
  for (;;) {
    const size_t colon = path->find(':', start);
    std::string dir = path->substr(start, colon == std::string::npos ? colon : colon - start);
    if (dir.empty()) dir = ".";
    const std::string candidate = dir + "/" + name;
    if (isExecutableFile(candidate)) return candidate;
    if (colon == std::string::npos) return "";
    start = colon + 1;
  }
}

#ifndef __APPLE__
// The file that holds this function as the dynamic loader names it: for the
// main program, the name it was started under (argv[0]).
std::string loadedAs() {
  Dl_info info{};
  // The program never changes its working directory, so a relative name
  // still means what it meant at start.
  if (::dladdr(reinterpret_cast<void*>(&loadedAs), &info) == 0 || info.dli_fname == nullptr) {
    return "";
  }
  return info.dli_fname;
}
#endif

#ifdef __APPLE__
std::string startedAs() {
  uint32_t size = PATH_MAX;
  std::vector<char> buf(size);
  if (_NSGetExecutablePath(buf.data(), &size) != 0) {
    buf.resize(size);  // size now holds the length needed
    if (_NSGetExecutablePath(buf.data(), &size) != 0) return "";
  }
  return buf.data();
}
#elif defined(__linux__)
// The file the kernel was asked to run (execve's path), whatever name the
// caller gave the program in argv[0]; a name without a slash is a file in
// the working directory there, not one to look up in PATH.
std::string startedAs() {
  const auto* file = reinterpret_cast<const char*>(::getauxval(AT_EXECFN));
  if (file == nullptr || *file == '\0') return loadedAs();
  const std::string name = file;
  return name.find('/') == std::string::npos ? "./" + name : name;
}
#else
std::string startedAs() { return loadedAs(); }
#endif

}  // namespace

std::string executablePath() {
  const std::string name = startedAs();
  if (name.empty()) return "";
  if (name.find('/') != std::string::npos) return resolved(name);
  const std::string found = searchPath(name);
  return found.empty() ? "" : resolved(found);
}

}  // namespace quire
