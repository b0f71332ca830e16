# Homebrew formula for quire, built from the source tarball that `make dist`
# writes (build/dist/quire-VERSION.tar.gz). `make dist` also writes a copy of
# this file with URL and SHA256 filled in for that tarball, so that
#   brew install --formula build/dist/quire.rb
# builds it locally.
#
# UNTESTED ON macOS: the program is built and tested on Debian only. The
# macOS-specific code (finding the program's own file, socket options) and
# this formula have never been compiled or run on a Mac.
class Quire < Formula
  desc "Command-line reader for Hacker News"
  homepage "https://c-seed-4c36ad86.example/quire"
  url "@URL@"
  sha256 "@SHA256@"
  version "@VERSION@"

  depends_on "cmake" => :build
  depends_on "ninja" => :build
  depends_on "pkg-config" => :build
  depends_on "curl"
  depends_on "icu4c"
  depends_on "openssl@3"
  uses_from_macos "zlib"

  def install
    args = %W[
      -DQUIRE_BUILD_TESTS=OFF
      -DICU_ROOT=#{Formula["icu4c"].opt_prefix}
      -DOPENSSL_ROOT_DIR=#{Formula["openssl@3"].opt_prefix}
    ]
    system "cmake", "-S", ".", "-B", "build", "-G", "Ninja", *args, *std_cmake_args
    system "cmake", "--build", "build"
    system "cmake", "--install", "build"
  end

  test do
    assert_match "Usage:", shell_output("#{bin}/quire --help")
    # The network module loads from the installed tree: an unreachable
    # proxy gives a request error, not "cannot load the network module".
    output = shell_output("HTTPS_PROXY=http://127.0.0.1:9 #{bin}/quire view 1 2>&1", 1)
    refute_match "network module", output
  end
end
