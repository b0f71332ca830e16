#include "http/socket_batch.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quire::http {
namespace {

// A connected TCP pair on loopback: the client end, with TCP_NODELAY as
// libcurl sets it, and the server end.
class Loopback {
 public:
  Loopback() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
        ::listen(listener_, 1) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      return;
    }
    client_ = ::socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    ::setsockopt(client_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    if (::connect(client_, reinterpret_cast<sockaddr*>(&addr), len) != 0) return;
    server_ = ::accept(listener_, nullptr, nullptr);
  }
  ~Loopback() {
    for (int fd : {listener_, client_, server_}) {
      if (fd >= 0) ::close(fd);
    }
  }
  bool ok() const { return server_ >= 0; }
  int client() const { return client_; }

  void send(const std::string& text) const {
    ASSERT_EQ(::send(client_, text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
  }
  // Whether the server end has bytes to read within millis.
  bool readable(int millis) const {
    pollfd p{server_, POLLIN, 0};
    return ::poll(&p, 1, millis) == 1;
  }
  std::string receiveOnce() const {
    char buf[4096];
    const ssize_t n = ::recv(server_, buf, sizeof buf, 0);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
  }

 private:
  int listener_ = -1;
  int client_ = -1;
  int server_ = -1;
};

// How long the tests look for bytes that must not have left: well below
// the kernel's own 200 ms limit on a cork.
constexpr int kHeldMillis = 50;
constexpr int kSentMillis = 2000;

class SocketBatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!SocketBatch::supported()) GTEST_SKIP() << "no TCP_CORK here";
    ASSERT_TRUE(link.ok());
  }
  // What the server end gets: nothing while held, then everything in one
  // read once letGo has run.
  std::string heldUntil(const std::function<void()>& letGo) {
    EXPECT_FALSE(link.readable(kHeldMillis));
    letGo();
    return link.readable(kSentMillis) ? link.receiveOnce() : std::string();
  }

  Loopback link;
  SocketBatch batch;
};

TEST_F(SocketBatchTest, WritesOfAHoldLeaveTogetherAtRelease) {
  batch.add(link.client());
  batch.hold();
  link.send("first request;");
  link.send("second request");
  EXPECT_EQ(heldUntil([&] { batch.release(); }), "first request;second request");

  // Without a hold, a write leaves at once.
  link.send("alone");
  ASSERT_TRUE(link.readable(kSentMillis));
  EXPECT_EQ(link.receiveOnce(), "alone");
}

TEST_F(SocketBatchTest, AConnectionOpenedDuringAHoldJoinsIt) {
  batch.hold();
  batch.add(link.client());
  link.send("handshake");
  EXPECT_EQ(heldUntil([&] { batch.release(); }), "handshake");
}

TEST_F(SocketBatchTest, HoldsAcrossPassesUntilFlushedAndForgetsClosedConnections) {
  batch.add(link.client());
  batch.hold();
  link.send("x");
  batch.hold();  // the next pass, still held
  link.send("y");
  EXPECT_EQ(heldUntil([&] { batch.flush(); }), "xy");

  // A removed connection is left alone by the next hold.
  batch.remove(link.client());
  batch.hold();
  link.send("z");
  EXPECT_TRUE(link.readable(kSentMillis));
  batch.release();
}

TEST_F(SocketBatchTest, ManyConnectionsAreNotHeld) {
  std::vector<std::unique_ptr<Loopback>> links;
  for (int i = 0; i < 9; ++i) {
    links.push_back(std::make_unique<Loopback>());
    ASSERT_TRUE(links.back()->ok());
    batch.add(links.back()->client());
  }
  batch.hold();
  links.front()->send("one request per connection");
  EXPECT_TRUE(links.front()->readable(kSentMillis));
  batch.release();
}

}  // namespace
}  // namespace quire::http
