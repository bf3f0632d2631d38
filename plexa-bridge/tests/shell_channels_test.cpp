// Channels owned by web views: chunked delivery, handles, and closing with
// the owner.
#include "plexa_bridge/shell_channels.hpp"

#include <gtest/gtest.h>

#include <cstring>

#include "plexa_bridge/channels.hpp"
#include "test_shell.hpp"

namespace plexa_bridge::shell_channels {
namespace {

namespace shell = velmora::shell;
using Bytes = std::vector<std::uint8_t>;

struct Captured {
  std::vector<Bytes> chunks;
  std::vector<std::string> reports;
  ipc::Deliver deliver() {
    return [this](std::span<const std::uint8_t> chunk) -> velmora::Status {
      chunks.emplace_back(chunk.begin(), chunk.end());
      return {};
    };
  }
  ipc::Report report() {
    return [this](std::string_view line) { reports.emplace_back(line); };
  }
};

std::uint32_t u32_at(const Bytes& b, std::size_t at) {
  std::uint32_t v = 0;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

TEST(ChannelSender, ChunksCarryTotalAndOffset) {
  struct Case {
    std::size_t size;
    std::size_t chunks;
  };
  for (const Case c : {Case{0, 1}, Case{960, 1}, Case{961, 2}, Case{1'048'576, 1'093}}) {
    Captured got;
    ipc::Sender sender(std::make_shared<std::atomic<bool>>(true), got.deliver(), 7, got.report());
    Bytes payload(c.size);
    for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<std::uint8_t>(i * 31);
    sender.send(payload);
    ASSERT_EQ(got.chunks.size(), c.chunks) << c.size;
    EXPECT_TRUE(got.reports.empty());
    Bytes joined;
    std::size_t offset = 0;
    for (const Bytes& chunk : got.chunks) {
      ASSERT_GE(chunk.size(), 8u);
      ASSERT_LE(chunk.size(), 968u);
      EXPECT_EQ(u32_at(chunk, 0), c.size);
      EXPECT_EQ(u32_at(chunk, 4), offset);
      joined.insert(joined.end(), chunk.begin() + 8, chunk.end());
      offset += chunk.size() - 8;
    }
    EXPECT_EQ(joined, payload);
  }
  Captured two;
  ipc::Sender sender(std::make_shared<std::atomic<bool>>(true), two.deliver(), 7, two.report());
  sender.send(Bytes(961));
  EXPECT_EQ(two.chunks[1].size(), 9u);
}

TEST(ChannelSender, RefusalsAndClosingMidDelivery) {
  Captured big;
  ipc::Sender limited(std::make_shared<std::atomic<bool>>(true), big.deliver(), 3, big.report());
  limited.send(Bytes(1'048'577));
  EXPECT_TRUE(big.chunks.empty());
  EXPECT_EQ(big.reports, std::vector<std::string>{"plexa: velmora-shell channel payload exceeds 1048576 bytes (handle 3)"});

  // The channel closes while the third chunk is on its way.
  auto alive = std::make_shared<std::atomic<bool>>(true);
  std::vector<std::string> reports;
  int delivered = 0;
  ipc::Sender closing(
      alive,
      [&](std::span<const std::uint8_t>) -> velmora::Status {
        if (++delivered == 3) alive->store(false);
        return {};
      },
      4, [&](std::string_view line) { reports.emplace_back(line); });
  closing.send(Bytes(5000));
  EXPECT_EQ(delivered, 3);
  EXPECT_EQ(reports, std::vector<std::string>{
                         "plexa: velmora-shell channel deactivated mid-delivery — 2120 of 5000 bytes undelivered (handle 4)"});
  reports.clear();
  closing.send(Bytes(10));
  EXPECT_EQ(reports, std::vector<std::string>{
                         "plexa: velmora-shell channel deactivated mid-delivery — 10 of 10 bytes undelivered (handle 4)"});

  std::vector<std::string> failed;
  ipc::Sender refused(
      std::make_shared<std::atomic<bool>>(true),
      [](std::span<const std::uint8_t>) -> velmora::Status { return velmora::fail("window not found: main"); }, 5,
      [&](std::string_view line) { failed.emplace_back(line); });
  refused.send(Bytes(2000));
  EXPECT_EQ(failed, std::vector<std::string>{"plexa: velmora-shell channel send failed (handle 5): window not found: main"});
}

TEST(ChannelHost, HandlesFromOneUntilThirtyTwoBitsRunOut) {
  channels::ChannelHost fresh;
  EXPECT_EQ(fresh.next_handle(), 1u);
  EXPECT_EQ(fresh.next_handle(), 2u);
  channels::ChannelHost nearly(0xFFFF'FFFFull);
  EXPECT_EQ(nearly.next_handle(), 0xFFFF'FFFFu);
  EXPECT_EQ(nearly.next_handle(), 0u);

  int sent = 0;
  fresh.register_channel_bytes_with_handle(0, [&](std::span<const std::uint8_t>) { ++sent; });
  EXPECT_FALSE(fresh.has_channel(0));
  fresh.register_channel_with_handle(9, [&](std::string_view) { ++sent; });
  EXPECT_TRUE(fresh.send_json(9, "{}"));
  EXPECT_FALSE(fresh.send_bytes(9, {}));
  EXPECT_TRUE(fresh.drop_channel(9));
  EXPECT_FALSE(fresh.drop_channel(9));
  EXPECT_EQ(sent, 1);
}

class OwnershipTest : public ::testing::Test {
 protected:
  void SetUp() override {
    shell::Builder builder;
    builder.plugin(ownership::plugin());
    app = testing::test_app(builder);
    main = app->open_webview("main", "main");
    side = app->open_webview("side", "panel");
  }
  std::uint32_t create(const std::shared_ptr<shell::WebView>& view, ChannelKind kind = ChannelKind::Bytes) {
    return create_webview_channel(*app, *view, got.deliver(), kind, got.report());
  }
  bool open(std::uint32_t handle) { return channels::host().has_channel(handle); }

  Captured got;
  std::unique_ptr<shell::App> app;
  std::shared_ptr<shell::WebView> main, side;
};

TEST_F(OwnershipTest, OnlyTheOwnerDropsItOnce) {
  const std::uint32_t a = create(main), b = create(main, ChannelKind::Json);
  EXPECT_EQ(b, a + 1);
  EXPECT_TRUE(open(a));
  EXPECT_EQ(main->resources().lock().size(), 2u);

  EXPECT_FALSE(ownership::drop_webview(*app, *side, a));
  EXPECT_TRUE(open(a));
  EXPECT_TRUE(ownership::drop_webview(*app, *main, a));
  EXPECT_FALSE(open(a));
  EXPECT_FALSE(ownership::drop_webview(*app, *main, a));
  EXPECT_EQ(main->resources().lock().size(), 1u);

  // A JSON channel sends the text's bytes.
  EXPECT_TRUE(channels::host().send_json(b, "{\"n\":1}"));
  ASSERT_EQ(got.chunks.size(), 1u);
  EXPECT_EQ(std::string(got.chunks[0].begin() + 8, got.chunks[0].end()), "{\"n\":1}");
}

TEST_F(OwnershipTest, ClosesWithItsWebViewAndWindow) {
  const std::uint32_t on_main = create(main), on_side = create(side);
  app->navigate_webview("main");
  EXPECT_FALSE(open(on_main));
  EXPECT_FALSE(ownership::drop_webview(*app, *main, on_main));
  EXPECT_TRUE(open(on_side));
  EXPECT_EQ(main->resources().lock().size(), 0u);

  // A web view replaced under the same label takes its predecessor's channels along.
  const std::uint32_t before = create(side);
  auto replaced = app->open_webview("side", "panel");
  EXPECT_FALSE(open(before));
  EXPECT_FALSE(open(on_side));

  const std::uint32_t in_panel = create(replaced), in_main = create(main);
  auto plugin = ownership::plugin();  // another instance works on the same owner table
  plugin.on_window_destroyed(*app, "panel");
  EXPECT_FALSE(open(in_panel));
  EXPECT_TRUE(open(in_main));
}

TEST_F(OwnershipTest, ExitAndThePluginGoingCloseEverything) {
  const std::uint32_t a = create(main), b = create(side);
  auto p = ownership::plugin();
  p.on_events_cleared(*app);  // both owners still present
  EXPECT_TRUE(open(a));
  p.on_exit(*app);
  EXPECT_FALSE(open(a));
  EXPECT_FALSE(open(b));

  const std::uint32_t c = create(main);
  {
    auto dropped = ownership::plugin();
    dropped.on_setup(*app);
  }
  EXPECT_FALSE(open(c));
}

}  // namespace
}  // namespace plexa_bridge::shell_channels
