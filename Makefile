# The front door. Every target first installs the Debian packages it needs
# (with apt-get when run as root; otherwise it prints the sudo command to run
# and stops), then builds with CMake presets into build/<preset>.

PREFIX ?= /usr/local
ARGS ?= list
JOBS ?= $(shell nproc)

# What building and testing need on a fresh Debian 12 machine. The character
# tables come from unicode-data; ICU is for the test that checks them.
DEPS := g++ cmake ninja-build pkg-config libcurl4-openssl-dev unicode-data libicu-dev libssl-dev \
        libgtest-dev libgmock-dev libbenchmark-dev python3 python3-h2 openssl curl \
        zlib1g-dev bash-completion zsh fish shellcheck tmux
# The libcurl the network module links (tools/build-curl): Debian's curl
# source, unpacked by dpkg-source, built against nghttp2.
DEPS += dpkg-dev libnghttp2-dev
# The trust tests: nginx for the API host, tinyproxy in front of it, test
# certificates (expired ones too) from python3-cryptography.
DEPS += nginx tinyproxy python3-cryptography
# The man page's lint and lookup, and the JSON Schema validator of the
# end-to-end tests.
DEPS += mandoc groff-base man-db python3-jsonschema
# Real origins the tests start in a network namespace of their own (tests/real).
DEPS += h2o
FUZZ_DEPS := clang libclang-rt-14-dev
CHECK_DEPS := valgrind
BENCH_DEPS := hyperfine nginx
# Real proxies the tests start in a network namespace (tests/real).
DEPS += squid stunnel4 microsocks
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
        deps-fuzz deps-check deps-bench deps-package deps-portable portable package package-test dist clean

all: build

deps:
	@tools/ensure-packages $(DEPS)
	@$(BUILD_CURL)
deps-fuzz:
	@tools/ensure-packages $(DEPS) $(FUZZ_DEPS)
	@$(BUILD_CURL)
deps-check:
	@tools/ensure-packages $(DEPS) $(CHECK_DEPS)
	@$(BUILD_CURL)
deps-bench:
	@tools/ensure-packages $(DEPS) $(BENCH_DEPS)
	@$(BUILD_CURL)
deps-package:
	@tools/ensure-packages $(DEPS) $(PACKAGE_DEPS)
	@$(BUILD_CURL)
deps-portable:
	@tools/ensure-packages $(DEPS) $(PORTABLE_DEPS)
	@$(BUILD_CURL)

build: deps
	cmake --preset release >/dev/null
	cmake --build --preset release -j $(JOBS)

run: build
	$(BIN) $(ARGS)

test: build
	ctest --preset release -j $(JOBS)

demo: build
	$(PYTHON) tools/demo.py $(BIN)

sanitize: deps
	cmake --preset asan >/dev/null
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(JOBS)

tsan: deps
	cmake --preset tsan >/dev/null
	cmake --build --preset tsan -j $(JOBS)
	ctest --preset tsan -j $(JOBS) -L concurrency

memcheck: build deps-check
	$(PYTHON) tools/memcheck.py $(BIN)

fuzz: deps-fuzz
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz -j $(JOBS)
	tools/run-fuzzers build/fuzz $(or $(FUZZ_SECONDS),60)

bench: build deps-bench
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

package-test: package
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
