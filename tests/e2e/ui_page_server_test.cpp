// velmora_ui's page server under load and faults, over the HTTP wire: open
// event streams past their limit, idle and half-sent clients and a refused
// endless body leave a command answered at once, round trips on a kept
// connection take no fixed delay, a full disk fails the writes without
// leaving a temporary file behind, and a flood of connections past the
// descriptor limit leaves the page, the files and the single-instance guard
// working.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ui_e2e_http.hpp"
#include "velmora/json.hpp"
#include "velmora/testing/descriptors.hpp"
#include "velmora/testing/files.hpp"

namespace ui_page_server_test {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr size_t kStreamLimit = 16;  // what the server lets open at once

std::string head(const UiAddress& a, const std::string& line, const std::string& extra = {}) {
  return line + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(a.port) + "\r\n" + extra + "\r\n";
}

std::string call_request(const UiAddress& a, const std::string& command, const std::string& body) {
  return head(a, "POST /ipc/" + command,
              a.auth() + "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n") +
         body;
}

// Every file and folder below `root`, as paths relative to it.
std::set<std::string> tree(const fs::path& root) {
  std::set<std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    out.insert(fs::relative(it->path(), root).string());
  return out;
}

TEST(VelmoraUiPageServer, StreamsSlowClientsAndRefusedBodiesLeaveCommandsAnsweredAtOnce) {
  UiOnDesktop run(kEditorInFront, {{"XDG_RUNTIME_DIR", "run"}});
  ASSERT_TRUE(run.ui) << run.ui.error();
  ASSERT_TRUE(run.address) << run.address.error();
  const UiAddress& a = *run.address;

  // Event streams past the limit get a 503 that names it.
  std::vector<HttpConnection> streams;
  for (size_t i = 0; i < kStreamLimit + 4; ++i) {
    HttpConnection s(a.port);
    ASSERT_TRUE(s.send(head(a, "GET /events?token=" + a.token)));
    ASSERT_TRUE(s.read_until("\r\n\r\n", 10s)) << i;
    if (s.got.starts_with("HTTP/1.1 200")) {
      EXPECT_TRUE(s.read_until(": connected", 10s));
      streams.push_back(std::move(s));
    } else {
      auto r = s.answer(10s);
      EXPECT_EQ(r.status, 503);
      EXPECT_EQ(r.body, "\"이벤트 스트림이 너무 많습니다 (최대 16개)\"");
    }
  }
  EXPECT_EQ(streams.size(), kStreamLimit);

  // Clients that send nothing, or half a request head.
  std::vector<HttpConnection> idle, slow;
  for (int i = 0; i < 16; ++i) {
    idle.emplace_back(a.port);
    slow.emplace_back(a.port);
    ASSERT_TRUE(slow.back().send("POST /ipc/read_appearance HTTP/1.1\r\nHost: 127.0.0.1"));
  }

  // An endless chunked body without the token: answered 401 and closed
  // after a little of it.
  HttpConnection endless(a.port);
  ASSERT_TRUE(endless.send(head(a, "POST /ipc/read_appearance", "Transfer-Encoding: chunked\r\n")));
  const std::string chunk = "100000\r\n" + std::string(1 << 20, 'x') + "\r\n";
  size_t sent = 0;
  for (; sent < (size_t{256} << 20); sent += 1 << 20) {
    pollfd p{endless.fd(), POLLIN | POLLOUT, 0};
    ASSERT_GT(::poll(&p, 1, 5000), 0);
    if ((p.revents & POLLIN) || !endless.send(chunk)) break;
  }
  EXPECT_TRUE(endless.read_to_close(10s));
  EXPECT_TRUE(endless.got.starts_with("HTTP/1.1 401")) << endless.got.substr(0, 200);
  EXPECT_LT(sent, size_t{64} << 20);

  // Round trips on one kept connection, with all of the above still open.
  HttpConnection kept(a.port);
  const std::string ask = call_request(a, "read_appearance", "{}");
  std::vector<Clock::duration> trips;
  for (int i = 0; i < 21; ++i) {
    const auto asked = Clock::now();
    ASSERT_TRUE(kept.send(ask));
    auto r = kept.answer(10s);
    trips.push_back(Clock::now() - asked);
    ASSERT_EQ(r.status, 200) << r.head << r.body;
    EXPECT_EQ(r.body, "\"system\"");
  }
  std::nth_element(trips.begin(), trips.begin() + 10, trips.end());
  EXPECT_LT(trips[10], 30ms) << "median round trip";
  // The same call with a query it ignores, a form the server reads another
  // way, is answered byte for byte alike.
  ASSERT_TRUE(kept.send(ask));
  const auto plain = kept.answer(10s);
  HttpConnection other(a.port);
  ASSERT_TRUE(other.send(call_request(a, "read_appearance?form=other", "{}")));
  const auto read_otherwise = other.answer(10s);
  EXPECT_EQ(read_otherwise.status, 200);
  EXPECT_EQ(read_otherwise.head, plain.head);
  EXPECT_EQ(read_otherwise.body, plain.body);

  // Every stream still hears the host's events (the window manager's
  // status, sent as its supervision runs).
  for (auto& s : streams) EXPECT_TRUE(s.read_until("event: ", 20s));

  // The idle and half-sent clients are closed within seconds.
  for (auto* group : {&idle, &slow})
    for (auto& c : *group) EXPECT_TRUE(c.read_to_close(10s));

  ASSERT_TRUE(run.ui->send_signal(SIGTERM));
  auto exit = run.ui->wait_for(30s);
  ASSERT_TRUE(exit);
  EXPECT_TRUE(exit->success()) << exit->describe();
}

TEST(VelmoraUiPageServer, FullDiskFailsTheWritesAndLeavesNoTemporaries) {
  UiOnDesktop run(kEditorInFront, {{"XDG_RUNTIME_DIR", "run"}}, true);
  if (!run.support_disk->mounted()) GTEST_SKIP() << run.support_disk->skip_reason();
  ASSERT_TRUE(run.ui) << run.ui.error();
  ASSERT_TRUE(run.address) << run.address.error();
  const UiAddress& a = *run.address;
  const fs::path support = run.support_disk->path();
  std::ofstream(support / "bar.json") << "{\"enabled\": tru";
  ASSERT_TRUE(run.support_disk->fill());
  const auto before = tree(support);

  HttpConnection c(a.port);
  auto settings = [&] {
    EXPECT_TRUE(c.send(call_request(a, "read_bar_settings", "{}")));
    return c.answer(10s).body;
  }();
  for (int attempt = 0; attempt < 3; ++attempt) {
    SCOPED_TRACE(attempt);
    ASSERT_TRUE(c.send(call_request(a, "set_bar_settings", "{\"settings\":" + settings + "}")));
    auto r = c.answer(10s);
    EXPECT_EQ(r.status, 400);
    EXPECT_NE(r.body.find("No space left on device (os error 28)"), std::string::npos) << r.body;
    ASSERT_TRUE(c.send(call_request(a, "set_appearance", R"({"mode":"dark"})")));
    r = c.answer(10s);
    EXPECT_EQ(r.status, 400);
    EXPECT_NE(r.body.find("No space left on device (os error 28)"), std::string::npos) << r.body;
  }
  EXPECT_EQ(velmora::testing::read_file(support / "bar.json"), "{\"enabled\": tru");
  EXPECT_EQ(velmora::testing::read_file(support / "bar.json.damaged"), "{\"enabled\": tru");

  ASSERT_TRUE(run.ui->send_signal(SIGTERM));
  auto exit = run.ui->wait_for(30s);
  ASSERT_TRUE(exit);
  // The only new file is the kept damaged one (velmora_ui makes its folders
  // as it starts, and removes its socket as it ends).
  std::set<std::string> added;
  for (const auto& name : tree(support))
    if (!before.contains(name) && !fs::is_directory(support / name)) added.insert(name);
  EXPECT_EQ(added, std::set<std::string>{"bar.json.damaged"});
}

// Connections without the token from 24 loopback addresses, slow heads
// opened again as they are closed, more than velmora_ui may open
// descriptors: its page server keeps within a share of them, so the page's
// open stream and kept connection go on, a command that writes a file
// works, the page's new requests are answered after the flood, a second
// start is still heard by the single-instance guard, and no object is used
// past its end (the sanitizers of a test build themselves fail without a
// free descriptor).
TEST(VelmoraUiPageServer, AFloodPastTheDescriptorLimitLeavesThePageTheFilesAndTheGuard) {
  constexpr rlim_t kLimit = 256;
  std::optional<velmora::testing::ScopedFileLimit> limit(kLimit);  // inherited by velmora_ui
  ASSERT_TRUE(limit->ok());
  UiOnDesktop run(kEditorInFront, {{"XDG_RUNTIME_DIR", "run"}});
  limit.reset();
  ASSERT_TRUE(run.ui) << run.ui.error();
  ASSERT_TRUE(run.address) << run.address.error();
  const UiAddress& a = *run.address;

  HttpConnection stream(a.port);
  ASSERT_TRUE(stream.send(head(a, "GET /events?token=" + a.token)));
  ASSERT_TRUE(stream.read_until(": connected", 10s));
  HttpConnection kept(a.port);
  auto call_kept = [&](const std::string& command, const std::string& body) {
    EXPECT_TRUE(kept.send(call_request(a, command, body)));
    return kept.answer(20s);
  };
  ASSERT_EQ(call_kept("read_appearance", "{}").status, 200);

  constexpr size_t kAddresses = 24, kEach = 16;  // 384 connections at once
  std::vector<std::optional<HttpConnection>> flood(kAddresses * kEach);
  size_t opened = 0;
  for (int round = 0; round < 8; ++round) {
    for (size_t i = 0; i < flood.size(); ++i) {
      auto& c = flood[i];
      if (c && c->connected() && c->send("G")) continue;
      c.emplace(a.port, ("127.0.0." + std::to_string(2 + i % kAddresses)).c_str());
      if (c->connected() && c->send("G")) ++opened;
    }
    EXPECT_EQ(call_kept("read_appearance", "{}").status, 200) << "round " << round;
    const auto set = call_kept("set_appearance", R"({"mode":"dark"})");
    EXPECT_EQ(set.status, 200) << set.body;
    std::this_thread::sleep_for(200ms);
  }
  EXPECT_GT(opened, kLimit * 2) << "the flood never reached the limit";
  flood.clear();

  EXPECT_EQ(a.call("read_appearance").body, "\"dark\"");
  EXPECT_EQ(call_kept("read_appearance", "{}").body, "\"dark\"");
  EXPECT_TRUE(stream.read_until("event: ", 20s)) << "the stream went quiet";

  auto second = spawn_velmora_ui(run.tmp.path());
  ASSERT_TRUE(second) << second.error();
  const auto told = read_address(second->stdout_fd());
  ASSERT_TRUE(told) << told.error();
  EXPECT_EQ(told->port, a.port);
  EXPECT_EQ(told->token, a.token);
  auto second_exit = second->wait_for(30s);
  ASSERT_TRUE(second_exit);
  EXPECT_TRUE(second_exit->success()) << second_exit->describe();

  ASSERT_TRUE(run.ui->send_signal(SIGTERM));
  auto exit = run.ui->wait_for(30s);
  ASSERT_TRUE(exit);
  EXPECT_TRUE(exit->success()) << exit->describe();
}

}  // namespace ui_page_server_test
