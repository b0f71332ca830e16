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
  # No homepage: quire has no web site yet, and a made-up address would be
  # worse than none.
  license "MIT"
  url "@URL@"
  sha256 "@SHA256@"
  version "@VERSION@"

  depends_on "cmake" => :build
  depends_on "ninja" => :build
  depends_on "pkg-config" => :build
  depends_on "curl"
  depends_on "openssl@3"
  uses_from_macos "python" => :build
  uses_from_macos "zlib"

  # The Unicode Character Database files the character tables are generated
  # from (the checksums are those of Debian's unicode-data 15.0.0 copies).
  resource "UnicodeData.txt" do
    url "https://www.unicode.org/Public/15.0.0/ucd/UnicodeData.txt"
    sha256 "806e9aed65037197f1ec85e12be6e8cd870fc5608b4de0fffd990f689f376a73"
  end
  resource "CaseFolding.txt" do
    url "https://www.unicode.org/Public/15.0.0/ucd/CaseFolding.txt"
    sha256 "cdd49e55eae3bbf1f0a3f6580c974a0263cb86a6a08daa10fbf705b4808a56f7"
  end
  resource "PropList.txt" do
    url "https://www.unicode.org/Public/15.0.0/ucd/PropList.txt"
    sha256 "e05c0a2811d113dae4abd832884199a3ea8d187ee1b872d8240a788a96540bfd"
  end

  def install
    ucd = buildpath/"ucd"
    %w[UnicodeData.txt CaseFolding.txt PropList.txt].each do |name|
      resource(name).stage { ucd.install name }
    end
    args = %W[
      -DQUIRE_BUILD_TESTS=OFF
      -DQUIRE_UNICODE_DATA_DIR=#{ucd}
      -DOPENSSL_ROOT_DIR=#{Formula["openssl@3"].opt_prefix}
    ]
    system "cmake", "-S", ".", "-B", "build", "-G", "Ninja", *args, *std_cmake_args
    system "cmake", "--build", "build"
    system "cmake", "--install", "build"
  end

  test do
    assert_match "Usage:", shell_output("#{bin}/quire --help")
    # The installed program reaches its network client: an unreachable
    # proxy gives the fetch's request error.
    output = shell_output("HTTPS_PROXY=http://127.0.0.1:9 #{bin}/quire view 1 2>&1", 1)
    assert_match %r{\AError: Get "https://hacker-news\.firebaseio\.com/v0/item/1\.json": }, output
  end
end
