#!/usr/bin/python3
"""Compiles every source file of the program for macOS, with warnings as
errors.

    tools/macos-check.py BUILD ZIG OUT [JOBS]

BUILD is a configured build tree of this project (its compile_commands.json
names the files and the definitions and include directories of each, and
its generators write the generated sources); ZIG is the zig compiler, whose
`zig c++` carries macOS's libc and libc++ headers; OUT is a scratch
directory. Each file is compiled (-c, objects kept in OUT) for aarch64-macos
and x86_64-macos (zig's default deployment target, macOS 11.7, whose SDK
headers zig carries, with LLVM's libc++), C++20, with the project's warnings
for clang and -Werror; any diagnostic at all fails the check.

No header of the build machine may take part other than the dependencies'
own: the curl headers of the static libcurl (BUILD/../curl/install, from
tools/build-curl), Debian's OpenSSL headers with the two that Debian's build
for the target's CPU configured (configuration.h, opensslconf.h), and
Debian's zlib.h and zconf.h. They are linked into one directory per target
in OUT, the only include directory outside the tree; each file's list of
headers (its dependency file) is checked for anything from elsewhere.

Nothing is linked, and nothing runs on macOS: this checks that the tree
compiles against macOS's headers, not that it works there.

Exit status 0 when every file compiles cleanly for both targets.
"""

import concurrent.futures
import json
import os
import shlex
import subprocess
import sys
import time

SOURCE = os.path.dirname(os.path.dirname(os.path.realpath(__file__)))
TARGETS = {"aarch64-macos": "aarch64-linux-gnu", "x86_64-macos": "x86_64-linux-gnu"}
# quire_warnings as CMakeLists.txt gives them to clang, with -Werror as the
# portable build has it.
WARNINGS = ["-Wall", "-Wextra", "-Wpedantic", "-Werror"]


def fail(message):
    print(f"macos-check: {message}", file=sys.stderr)
    sys.exit(1)


def inside(path, root):
    """Whether the file at path is, resolving links, under the directory root."""
    real = os.path.realpath(root)
    return os.path.commonpath([os.path.realpath(path), real]) == real


def make_generated(build):
    """Runs the build's generators of sources (the Unicode tables, the
    embedded completion scripts): the outputs of custom commands in its src/."""
    listing = subprocess.run(["ninja", "-C", build, "-t", "targets", "rule", "CUSTOM_COMMAND"],
                             check=True, capture_output=True, text=True).stdout.split()
    # The outputs CMake names by their full path; the relative ones are its
    # own utility targets.
    generated = sorted({t for t in listing
                        if os.path.isabs(t) and inside(t, os.path.join(build, "src"))})
    if generated:
        subprocess.run(["ninja", "-C", build, "--quiet", *generated], check=True,
                       stdout=subprocess.DEVNULL)
    return generated


def sources(build):
    """(file, flags) for every file of src/ in the build, generated ones too:
    the -D, -I and -std of its compile command. Include directories outside
    this tree and the build (-isystem of the static libcurl) are left out:
    the dependencies' headers come from OUT."""
    with open(os.path.join(build, "compile_commands.json")) as f:
        commands = json.load(f)
    roots = [os.path.join(SOURCE, "src"), os.path.join(build, "src")]
    found = []
    for entry in commands:
        path = os.path.join(entry["directory"], entry["file"])
        if not any(inside(path, root) for root in roots):
            continue
        args = entry.get("arguments") or shlex.split(entry["command"])
        flags = []
        i = 1
        while i < len(args):
            arg = args[i]
            if arg in ("-I", "-isystem", "-D"):
                arg += args[i + 1]
                i += 1
            if arg.startswith("-D") or arg.startswith("-std="):
                flags.append(arg)
            elif arg.startswith("-I"):
                directory = os.path.join(entry["directory"], arg[2:])
                if inside(directory, SOURCE) or inside(directory, build):
                    flags.append("-I" + directory)
            i += 1
        found.append((os.path.realpath(path), flags))
    if not found:
        fail(f"no source files of src/ in {build}/compile_commands.json")
    return sorted(found)


def link(target, name):
    os.makedirs(os.path.dirname(name), exist_ok=True)
    if os.path.lexists(name):
        os.remove(name)
    os.symlink(target, name)


def dependency_headers(out, build, triplet):
    """OUT/include: curl/, openssl/, zlib.h and zconf.h, as links to the
    files the build machine has for them."""
    include = os.path.join(out, "include")
    curl = os.path.join(os.path.dirname(build), "curl", "install", "include", "curl")
    if not os.path.isdir(curl):
        fail(f"{curl} is missing (tools/build-curl builds it)")
    link(curl, os.path.join(include, "curl"))
    # Debian keeps the headers that differ between CPUs (configuration.h,
    # opensslconf.h) apart, per architecture.
    configured = f"/usr/include/{triplet}/openssl"
    if not os.path.isfile(os.path.join(configured, "configuration.h")):
        package = "libssl-dev:" + {"aarch64-linux-gnu": "arm64",
                                   "x86_64-linux-gnu": "amd64"}[triplet]
        fail(f"{configured}/configuration.h is missing (Debian's {package} has it)")
    for directory in ("/usr/include/openssl", configured):
        for name in os.listdir(directory):
            link(os.path.join(directory, name), os.path.join(include, "openssl", name))
    for name in ("zlib.h", "zconf.h"):
        if not os.path.isfile(f"/usr/include/{name}"):
            fail(f"/usr/include/{name} is missing (Debian's zlib1g-dev has it)")
        link(f"/usr/include/{name}", os.path.join(include, name))
    return include


def prerequisites(depfile):
    """The files a compiler's dependency file names, as it opened them."""
    with open(depfile) as f:
        text = f.read().replace("\\\n", " ")
    return shlex.split(text.split(":", 1)[1]) if ":" in text else []


def compile_one(zig, target, include, out, allowed, number, path, flags):
    obj = os.path.join(out, "obj", f"{number:03}-{os.path.basename(path)}.o")
    depfile = obj[:-2] + ".d"
    # -O2 as a release build; without an -O, zig compiles in its Debug mode,
    # which adds sanitizer options of its own.
    command = [zig, "c++", "-target", target, "-O2", *WARNINGS, *flags,
               "-isystem", include, "-MD", "-MF", depfile, "-c", path, "-o", obj]
    run = subprocess.run(command, capture_output=True, text=True)
    problems = (run.stdout + run.stderr).strip()
    if run.returncode == 0 and not problems:
        leaked = [p for p in prerequisites(depfile)
                  if not any(inside(p, root) for root in allowed)
                  and not os.path.abspath(p).startswith(include + os.sep)]
        if leaked:
            problems = "headers from outside the macOS and dependency headers:\n  " + \
                       "\n  ".join(leaked)
    return path, run.returncode == 0 and not problems, problems


def main():
    if len(sys.argv) not in (4, 5):
        fail("usage: tools/macos-check.py BUILD ZIG OUT [JOBS]")
    build, zig, out = (os.path.abspath(a) for a in sys.argv[1:4])
    jobs = int(sys.argv[4]) if len(sys.argv) == 5 else os.cpu_count()
    if not os.access(zig, os.X_OK):
        fail(f"{zig} is not there")
    version = subprocess.run([zig, "version"], check=True, capture_output=True,
                             text=True).stdout.strip()
    env_cache = os.path.join(out, "zig-cache")
    os.environ["ZIG_GLOBAL_CACHE_DIR"] = env_cache
    os.environ["ZIG_LOCAL_CACHE_DIR"] = env_cache

    make_generated(build)
    files = sources(build)
    zig_lib = os.path.join(os.path.dirname(os.path.realpath(zig)), "lib")
    failed = 0
    for target, triplet in TARGETS.items():
        started = time.monotonic()
        target_out = os.path.join(out, target)
        os.makedirs(os.path.join(target_out, "obj"), exist_ok=True)
        include = dependency_headers(target_out, build, triplet)
        # The dependencies count by the path the compiler opened (a link in
        # OUT), everything else by where the file really is.
        allowed = [zig_lib, os.path.join(SOURCE, "src"), os.path.join(build, "src")]
        with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
            results = list(pool.map(
                lambda job: compile_one(zig, target, include, target_out, allowed, *job),
                [(n, path, flags) for n, (path, flags) in enumerate(files)]))
        bad = [(path, problems) for path, ok, problems in results if not ok]
        for path, problems in bad:
            print(f"--- {target}: {os.path.relpath(path, SOURCE)}\n{problems}", file=sys.stderr)
        print(f"macos-check: {target}: {len(files) - len(bad)} of {len(files)} files compile "
              f"cleanly (zig {version}, {time.monotonic() - started:.1f} s)")
        failed += len(bad)
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
