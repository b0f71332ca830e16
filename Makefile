# The front door. Every target first installs the Debian packages it needs
# and no more (tools/ensure-packages: with apt-get when run as root;
# otherwise it prints the sudo command to run and stops), then builds with
# CMake presets into build/<preset>. build, run and install install the
# build's packages only; test adds what the tests run, and the servers the
# tests start themselves, installed neither started nor enabled.

PREFIX ?= /usr/local
ARGS ?= list
JOBS ?= $(shell nproc)

# The build: compiler, CMake, ninja and the libraries quire links, and
# GoogleTest and Google Benchmark for the test and benchmark programs the
# release preset builds beside it. The character tables come from
# unicode-data, written by a Python script; ICU is for the test that checks
# them.
BUILD_DEPS := g++ cmake ninja-build pkg-config libcurl4-openssl-dev python3 unicode-data \
              libicu-dev libssl-dev zlib1g-dev libgtest-dev libgmock-dev libbenchmark-dev
# The libcurl the network module links (tools/build-curl): Debian's curl
# source, unpacked by dpkg-source, built against nghttp2.
BUILD_DEPS += dpkg-dev libnghttp2-dev
# The fake API service (tests/support): Python with h2, and openssl for its
# certificates.
FAKE_API_DEPS := python3 python3-h2 openssl
# What the tests run besides: the curl tool, test certificates (expired ones
# too) from python3-cryptography, the shells and tmux of the completion
# tests, the man page's lint and lookup, the JSON Schema validator.
TEST_DEPS := $(FAKE_API_DEPS) curl python3-cryptography bash-completion zsh fish shellcheck tmux \
             mandoc groff-base man-db python3-jsonschema
# Servers the tests start themselves in a network namespace of their own
# (tests/support): origins and proxies. Installed with --servers: not
# started, not enabled. One this release lacks (h2o on Debian 13) is left
# out, and the tests that need it skip.
TEST_SERVERS := nginx h2o tinyproxy squid stunnel4 microsocks
FUZZ_DEPS := clang libclang-rt-14-dev
CHECK_DEPS := $(FAKE_API_DEPS) valgrind
BENCH_DEPS := $(FAKE_API_DEPS) curl hyperfine
BENCH_SERVERS := nginx
PACKAGE_DEPS := dpkg-dev file lintian debootstrap
PORTABLE_DEPS := clang libc++-14-dev libc++abi-14-dev googletest

# The static libcurl of tools/build-curl, which every preset links when it is
# there (once built, it stays until make clean); where it cannot be built,
# the presets link the system's libcurl.
BUILD_CURL := tools/build-curl build/curl || true

BIN := build/release/quire
# The Python of the tests, the benchmarks and tools/: their shared code is the
# package `support` in tests/.
PYTHON := PYTHONPATH=$(CURDIR)/tests /usr/bin/python3
VERSION := $(shell sed -n 's/^project.quire VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)

.PHONY: all build run test demo sanitize tsan install uninstall fuzz bench memcheck format deps \
        deps-test deps-fuzz deps-check deps-demo deps-bench deps-package deps-package-test deps-portable portable package package-test dist clean

all: build

deps:
	@tools/ensure-packages $(BUILD_DEPS)
	@$(BUILD_CURL)
deps-test:
	@tools/ensure-packages $(BUILD_DEPS) $(TEST_DEPS) --servers $(TEST_SERVERS)
	@$(BUILD_CURL)
deps-fuzz:
	@tools/ensure-packages $(BUILD_DEPS) $(FUZZ_DEPS)
	@$(BUILD_CURL)
deps-check:
	@tools/ensure-packages $(BUILD_DEPS) $(CHECK_DEPS)
	@$(BUILD_CURL)
deps-demo:
	@tools/ensure-packages $(BUILD_DEPS) $(FAKE_API_DEPS)
	@$(BUILD_CURL)
deps-bench:
	@tools/ensure-packages $(BUILD_DEPS) $(BENCH_DEPS) --servers $(BENCH_SERVERS)
	@$(BUILD_CURL)
deps-package:
	@tools/ensure-packages $(BUILD_DEPS) $(PACKAGE_DEPS)
	@$(BUILD_CURL)
deps-package-test:
	@tools/ensure-packages $(BUILD_DEPS) $(PACKAGE_DEPS) $(TEST_DEPS)
	@$(BUILD_CURL)
deps-portable:
	@tools/ensure-packages $(BUILD_DEPS) $(PORTABLE_DEPS)
	@$(BUILD_CURL)

build: deps
	cmake --preset release >/dev/null
	cmake --build --preset release -j $(JOBS)

run: build
	$(BIN) $(ARGS)

test: deps-test build
	ctest --preset release -j $(JOBS)

demo: deps-demo build
	$(PYTHON) tools/demo.py $(BIN)

sanitize: deps-test
	cmake --preset asan >/dev/null
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(JOBS)

tsan: deps-test
	cmake --preset tsan >/dev/null
	cmake --build --preset tsan -j $(JOBS)
	ctest --preset tsan -j $(JOBS) -L concurrency

memcheck: deps-check build
	$(PYTHON) tools/memcheck.py $(BIN)

fuzz: deps-fuzz
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz -j $(JOBS)
	tools/run-fuzzers build/fuzz $(or $(FUZZ_SECONDS),60)

# The long run: every fuzzer to FUZZ_RUNS executions or FUZZ_DEEP_SECONDS,
# two at a time, with a table of executions and crashes per target.
.PHONY: fuzz-deep
fuzz-deep: deps-fuzz
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz -j $(JOBS)
	tools/run-fuzzers-deep build/fuzz $(or $(FUZZ_RUNS),10000000) $(or $(FUZZ_DEEP_SECONDS),1800) 2

bench: deps-bench build
	$(PYTHON) bench/run.py $(BIN)

# DESTDIR stages the install for packagers; the program finds its module
# from wherever the tree ends up. The manifest is kept apart from the one
# the tests' scratch installs write, for make uninstall.
install: build
	DESTDIR="$(DESTDIR)" cmake --install build/release --prefix "$(PREFIX)"
	cp build/release/install_manifest.txt build/install_manifest.txt

uninstall:
	DESTDIR="$(DESTDIR)" tools/uninstall build/install_manifest.txt

# clang with libc++ and warnings as errors: the program and its unit tests
# (GoogleTest built from source with the same library).
portable: deps-portable
	cmake --preset portable >/dev/null
	cmake --build --preset portable -j $(JOBS)
	ctest --preset portable -j $(JOBS)

# quire_<version>_<arch>.deb in build/package, checked by lintian; the
# package test installs it into a clean Debian root (as root only).
package: deps-package
	cmake --preset package >/dev/null
	cmake --build --preset package -j $(JOBS)
	rm -f build/package/quire_*.deb
	cd build/package && cpack
	lintian --fail-on error build/package/quire_*.deb

package-test: deps-package-test package
	ctest --preset package

# The source tarball of the committed tree (git archive of HEAD), and the
# Homebrew formula filled in for it (untested on macOS).
dist:
	mkdir -p build/dist
	git archive --format=tar.gz --prefix=quire-$(VERSION)/ -o build/dist/quire-$(VERSION).tar.gz HEAD
	sed -e "s|@URL@|file://$(CURDIR)/build/dist/quire-$(VERSION).tar.gz|" \
	    -e "s|@SHA256@|$$(sha256sum build/dist/quire-$(VERSION).tar.gz | cut -d' ' -f1)|" \
	    -e "s|@VERSION@|$(VERSION)|" packaging/homebrew/quire.rb > build/dist/quire.rb
	@echo "build/dist/quire-$(VERSION).tar.gz, build/dist/quire.rb"

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf build
