#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "demo/LoopbackHttpServer.h"
#include "demo/LoopbackSocket.h"
#include "demo/MapFixtureServer.h"

namespace kavro::test {
namespace {

std::size_t mappingCount() {
  std::ifstream maps("/proc/self/maps");
  std::size_t n = 0;
  for (std::string line; std::getline(maps, line);) ++n;
  return n;
}

// One request on a fresh connection, read until the server closes it.
std::string askOnce(std::uint16_t port, const std::string& target = "/n") {
  int fd = connectToLoopback(port);
  if (fd < 0) return {};
  std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string answer;
  char buf[4096];
  for (long n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) answer.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  return answer;
}

TEST(LoopbackHttpServer, ConnectionsThatEndedLeaveNoThreadBehind) {
  LoopbackHttpServer server;
  server.setHandler([](const RecordedRequest&) { return ScriptedResponse::ok("n"); });
  ASSERT_NE(askOnce(server.port()).find("\r\n\r\nn"), std::string::npos);
  std::size_t before = mappingCount();
  constexpr std::size_t connections = 300;
  for (std::size_t i = 0; i < connections; ++i)
    ASSERT_NE(askOnce(server.port()).find("200 OK"), std::string::npos);
  // Each thread left unjoined keeps its stack and its guard page mapped.
  EXPECT_LT(mappingCount(), before + connections / 2);
  EXPECT_EQ(server.connectionCount(), connections + 1);
  EXPECT_EQ(server.requestCount(), connections + 1);
}

// A handler that throws fails its own request as a server error; the server, and the process, go
// on answering.
TEST(LoopbackHttpServer, AHandlerThatThrowsFailsItsRequestAndTheServerGoesOn) {
  LoopbackHttpServer server;
  server.setHandler([](const RecordedRequest& request) {
    if (request.target == "/boom") throw std::runtime_error("no memory left");
    return ScriptedResponse::ok("n");
  });
  for (int round = 0; round < 2; ++round) {
    const std::string failed = askOnce(server.port(), "/boom");
    EXPECT_EQ(failed.rfind("HTTP/1.1 500", 0), 0u) << failed;
    EXPECT_NE(failed.find("the handler failed: no memory left"), std::string::npos) << failed;
    EXPECT_NE(askOnce(server.port()).find("\r\n\r\nn"), std::string::npos);
  }
}

// The demo map service draws a batch's tiles on a few threads: a tile whose drawing throws is
// answered as missing (the client asks again), the batch's other tiles come, the failure is kept,
// and the service goes on answering.
TEST(MapFixtureServer, ATileWhoseDrawingFailsIsAnsweredMissingAndTheServiceGoesOn) {
  MapFixtureServer map;
  map.breakTile(12, 790, 294);
  auto entries = [](const std::string& answer) {
    // After the head: the batch's words (header size, count, then offset and length per tile).
    const std::string body = answer.substr(answer.find("\r\n\r\n") + 4);
    std::vector<std::int32_t> words;
    for (std::size_t at = 0; at + 4 <= body.size() && words.size() < 2 + 2 * 8; at += 4) {
      std::int32_t word = 0;
      std::memcpy(&word, body.data() + at, 4);
      words.push_back(word);
    }
    return words;
  };
  for (int round = 0; round < 2; ++round) {
    const std::string answer = askOnce(map.server().port(), "/tile/?type=map&l=12&c=790_294,790_295,791_294");
    ASSERT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer.substr(0, 200);
    const std::vector<std::int32_t> words = entries(answer);
    ASSERT_GE(words.size(), 8u);
    EXPECT_EQ(words[1], 3);
    EXPECT_EQ(words[2], -1) << "the broken tile";
    EXPECT_GE(words[4], 0);
    EXPECT_GT(words[5], 1000);
    EXPECT_GE(words[6], 0);
    EXPECT_GT(words[7], 1000);
  }
  const std::vector<std::string> failures = map.drawFailures();
  ASSERT_EQ(failures.size(), 2u);
  EXPECT_EQ(failures[0], "12/790_294: tile 12/790_294 could not be drawn");
  EXPECT_THROW(map.tile("map", 12, 790, 294), std::runtime_error);
}

}  // namespace
}  // namespace kavro::test
