# The front door. Every target first installs the Debian packages it needs
# (with apt-get when run as root; otherwise it prints the sudo command to run
# and stops), then builds with CMake presets into build/<preset>.

PREFIX ?= /usr/local
ARGS ?= list
JOBS ?= $(shell nproc)

# What building and testing need on a fresh Debian 12 machine.
DEPS := g++ cmake ninja-build pkg-config libcurl4-openssl-dev libicu-dev libssl-dev \
        libgtest-dev libgmock-dev libbenchmark-dev python3 python3-h2 openssl curl \
        zlib1g-dev bash-completion zsh fish shellcheck tmux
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

BIN := build/release/quire

.PHONY: all build run test demo sanitize tsan install fuzz bench memcheck format deps \
        deps-fuzz deps-check deps-bench clean

all: build

deps:
	@tools/ensure-packages $(DEPS)
deps-fuzz:
	@tools/ensure-packages $(DEPS) $(FUZZ_DEPS)
deps-check:
	@tools/ensure-packages $(DEPS) $(CHECK_DEPS)
deps-bench:
	@tools/ensure-packages $(DEPS) $(BENCH_DEPS)

build: deps
	cmake --preset release >/dev/null
	cmake --build --preset release -j $(JOBS)

run: build
	$(BIN) $(ARGS)

test: build
	ctest --preset release -j $(JOBS)

demo: build
	/usr/bin/python3 tools/demo.py $(BIN)

sanitize: deps
	cmake --preset asan >/dev/null
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(JOBS)

tsan: deps
	cmake --preset tsan >/dev/null
	cmake --build --preset tsan -j $(JOBS)
	ctest --preset tsan -j $(JOBS) -L concurrency

memcheck: build deps-check
	/usr/bin/python3 tools/memcheck.py $(BIN)

fuzz: deps-fuzz
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz -j $(JOBS)
	tools/run-fuzzers build/fuzz $(or $(FUZZ_SECONDS),60)

bench: build deps-bench
	/usr/bin/python3 bench/run.py $(BIN)

install: build
	cmake --install build/release --prefix $(PREFIX)

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf build
