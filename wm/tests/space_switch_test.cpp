// Space switching: the synthetic Dock-swipe events of both ways of posting,
// their timing on the main queue, the rewriting of serialised event data,
// and the simulated Dock moving to the neighbouring space.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <thread>

#include "platform/desktop.hpp"
#include "platform/desktop_control.hpp"
#include "platform/input/event_system.hpp"
#include "platform/testing/process_state.hpp"
#include "sys/run_loop.hpp"
#include "sys/space_switch.hpp"

namespace quarn_wm::sys::space_switch {
namespace space_switch_test {
namespace {

using namespace std::chrono_literals;
namespace in = velmora::platform::input;
namespace pf = velmora::platform;

std::vector<uint8_t> le_block(size_t size, std::initializer_list<std::tuple<size_t, size_t, uint64_t>> values) {
  std::vector<uint8_t> b(size, 0);
  for (auto [at, width, v] : values)
    for (size_t i = 0; i < width; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
  return b;
}

class SpaceSwitchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pf::Scenario sc;
    pf::DisplaySpec d;
    d.spaces = {{1}, {2}, {3}};
    d.currentSpace = 2;
    sc.displays.push_back(d);
    desk().load(sc);
    es().reset();
  }
  void TearDown() override {
    es().reset();
    velmora::platform::testing::resetProcessState();
  }
  static pf::SimDesktop& desk() { return pf::SimDesktop::shared(); }
  static in::EventSystem& es() { return in::EventSystem::shared(); }

  // Runs `body` on a thread whose loop, on a fake clock, is the main queue.
  static void on_fake_main(const std::function<void(velmora::FakeClock&, velmora::RunLoop&)>& body) {
    std::thread t([&] {
      velmora::FakeClock clock;
      velmora::RunLoop loop(clock);
      run_loop::set_main(&loop);
      body(clock, loop);
      run_loop::set_main(nullptr);
    });
    t.join();
  }
  static void advance(velmora::FakeClock& clock, velmora::RunLoop& loop, velmora::Nanos by) {
    while (loop.run_once(velmora::Nanos(0))) {
    }
    clock.advance(by);
    while (loop.run_once(velmora::Nanos(0))) {
    }
    ASSERT_TRUE(es().waitUntilIdle(std::chrono::seconds(2)));
  }
  static std::vector<in::Delivery> posted() {
    EXPECT_TRUE(es().waitUntilIdle(std::chrono::seconds(2)));
    return es().recentDeliveries();
  }
  static uint64_t current_space() { return desk().displays().at(0).currentSpace; }
};

TEST_F(SpaceSwitchTest, UpAndDownPostNothing) {
  on_fake_main([&](velmora::FakeClock& clock, velmora::RunLoop& loop) {
    for (auto posting : {Posting::Fields, Posting::SerializedData})
      for (auto direction : {Direction::up, Direction::down}) switch_space_with(direction, posting);
    advance(clock, loop, 100ms);
    EXPECT_TRUE(posted().empty());
  });
}

TEST_F(SpaceSwitchTest, PostingWayFollowsTheSystemVersion) {
  EXPECT_EQ(posting_for_os(15), Posting::Fields);
  EXPECT_EQ(posting_for_os(26), Posting::Fields);
  EXPECT_EQ(posting_for_os(27), Posting::SerializedData);
}

TEST_F(SpaceSwitchTest, FieldPostingSendsTheBeginningPairAtTheHidPointAndTheEndingPair15msLater) {
  on_fake_main([&](velmora::FakeClock& clock, velmora::RunLoop& loop) {
    switch_space_with(Direction::right, Posting::Fields);
    auto first = posted();
    ASSERT_EQ(first.size(), 2u);
    advance(clock, loop, 14ms);
    EXPECT_EQ(posted().size(), 2u);
    advance(clock, loop, 1ms);
    auto all = posted();
    ASSERT_EQ(all.size(), 4u);
    const double smallest = std::ldexp(1.0, -126);
    for (size_t i : {0u, 2u}) {
      SCOPED_TRACE(i);
      const in::Event& g = *all[i].event;
      EXPECT_EQ(all[i].origin, in::Origin::postedHid);
      EXPECT_EQ(g.type(), 30u);
      EXPECT_EQ(g.integerField(110), 23);
      EXPECT_EQ(g.integerField(123), 1);
      EXPECT_EQ(g.integerField(135), std::bit_cast<uint32_t>(2.25f));
      EXPECT_EQ(g.integerField(165), 1);
      EXPECT_EQ(g.integerField(41), 33231);
      EXPECT_TRUE(g.hasField(136));
      EXPECT_EQ(g.doubleField(124), 2.25);
      EXPECT_EQ(g.doubleField(125), smallest);
      EXPECT_EQ(g.doubleField(139), smallest);
      const in::Event& c = *all[i + 1].event;
      EXPECT_EQ(all[i + 1].origin, in::Origin::postedHid);
      EXPECT_EQ(c.type(), 29u);
      EXPECT_EQ(c.integerField(41), 33231);
    }
    const in::Event& g1 = *all[0].event;
    EXPECT_EQ(g1.integerField(132), 1);
    EXPECT_EQ(g1.integerField(134), 1);
    EXPECT_FALSE(g1.hasField(129));
    const in::Event& g2 = *all[2].event;
    EXPECT_EQ(g2.integerField(132), 4);
    EXPECT_EQ(g2.integerField(134), 4);
    EXPECT_EQ(g2.doubleField(129), 450.0);
    EXPECT_EQ(g2.doubleField(130), 450.0);
  });
}

TEST_F(SpaceSwitchTest, DataPostingStoresTheDockSwipeBlockByteForByteAtTheSessionPoint) {
  on_fake_main([&](velmora::FakeClock& clock, velmora::RunLoop& loop) {
    switch_space_with(Direction::left, Posting::SerializedData);
    advance(clock, loop, 15ms);
    auto all = posted();
    ASSERT_EQ(all.size(), 2u);
    const in::Event& begin = *all[0].event;
    const in::Event& end = *all[1].event;
    for (const auto& d : all) EXPECT_EQ(d.origin, in::Origin::postedSession);
    EXPECT_EQ(begin.integerField(115), 8);
    EXPECT_EQ(begin.doubleField(124), 1e-15);
    EXPECT_EQ(end.doubleField(129), 100.0);
    EXPECT_EQ(begin.doubleField(138), 3.0);
    auto expected_begin = le_block(68, {{0, 8, begin.timestamp()}, {24, 4, 1}, {28, 4, 40}, {32, 4, 23},
                                        {36, 4, 1u << 24}, {44, 4, 6553}, {56, 4, 8}, {60, 2, 1}, {62, 2, 3},
                                        {64, 4, 1}});
    auto expected_end = le_block(96, {{0, 8, end.timestamp()}, {24, 4, 2}, {28, 4, 40}, {32, 4, 23},
                                      {36, 4, 4u << 24}, {44, 4, 6553}, {56, 4, 8}, {60, 2, 1}, {62, 2, 3},
                                      {64, 4, 1}, {68, 4, 28}, {72, 4, 9}, {80, 1, 1}, {84, 4, 6553600}});
    EXPECT_EQ(begin.rawField(4205), expected_begin);
    EXPECT_EQ(end.rawField(4205), expected_end);
  });
}

TEST_F(SpaceSwitchTest, FixedPointTruncatesAndKeepsTinyValuesApartFromZero) {
  const std::pair<double, int32_t> cases[] = {
      {0.1, 6553}, {1e-15, 1}, {-1e-15, -1}, {100.0, 6553600}, {0.0, 0}, {-2.25, -147456}, {1e12, INT32_MAX},
  };
  for (auto [v, fixed] : cases) EXPECT_EQ(to_fixed(v), fixed) << v;
}

TEST_F(SpaceSwitchTest, DataThatCannotBeRewrittenIsRefusedAndTheEventGoesUnchanged) {
  auto e = es().createEvent(nullptr);
  ASSERT_TRUE(e);
  e->setType(30);
  e->setIntegerField(132, 1);
  e->setDoubleField(124, 0.5);
  auto data = es().createData(*e);
  ASSERT_TRUE(data);
  auto with = [&](auto change) {
    std::vector<uint8_t> d = *data;
    change(d);
    return d;
  };
  auto append = [](std::vector<uint8_t>& d, std::initializer_list<uint8_t> bytes) { d.insert(d.end(), bytes); };
  const std::pair<const char*, std::vector<uint8_t>> bad[] = {
      {"bad header", with([](auto& d) { d[3] = 3; })},
      {"shorter than the header", {0, 0, 0}},
      {"record cut short", with([](auto& d) { d.resize(d.size() - 3); })},
      {"bytes left over", with([&](auto& d) { append(d, {0, 1}); })},
      {"key type 10", with([&](auto& d) { append(d, {0, 1, 0x80, 5, 0, 0, 0, 0}); })},
      {"type 01 with kind 2", with([&](auto& d) { append(d, {0, 2, 0x40, 5, 0, 0, 0, 0, 0, 0, 0, 0}); })},
      {"raw value longer than announced", with([&](auto& d) { append(d, {0, 8, 0, 7, 1, 2, 3}); })},
  };
  for (const auto& [what, bytes] : bad) EXPECT_FALSE(rewrite(bytes, *e)) << what;

  Records huge{{9, {0, 9, std::vector<uint8_t>(65536, 1)}}};
  EXPECT_FALSE(write_records(huge));
  huge[9].value.resize(65535);
  EXPECT_TRUE(write_records(huge));

  // A later record of a field replaces an earlier one; the block joins in field order.
  auto twice = with([&](auto& d) {
    append(d, {0, 2, 0xC0, 9, 0, 0, 0, 0, 0, 0, 0, 5});
    append(d, {0, 1, 0xC0, 9, 0, 0, 0, 7});
  });
  auto records = read_records(twice);
  ASSERT_TRUE(records);
  EXPECT_EQ((*records)[9], (Record{1, 0xC009, {0, 0, 0, 7}}));
  auto rewritten = rewrite(twice, *e);
  ASSERT_TRUE(rewritten);
  auto again = read_records(*rewritten);
  ASSERT_TRUE(again);
  EXPECT_EQ((*again)[9], (*records)[9]);
  EXPECT_EQ((*again)[4205].value, dock_swipe_block(*e));
  EXPECT_EQ((*again)[4205].kind, 68);
  uint32_t last = 0;
  for (const auto& [number, r] : *again) {
    EXPECT_GE(number, last);
    last = number;
  }
}

TEST_F(SpaceSwitchTest, FailingSerialisationPostsACopyUnchangedAtTheSessionPoint) {
  for (const char* call : {"CGEventCreateData", "CGEventCreateFromData"}) {
    SCOPED_TRACE(call);
    es().reset();
    auto e = es().createEvent(nullptr);
    ASSERT_TRUE(e);
    e->setType(30);
    e->setIntegerField(115, 8);
    desk().failNext(call, 1);
    post_through_data(*e);
    auto all = posted();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].origin, in::Origin::postedSession);
    EXPECT_FALSE(all[0].event->hasField(4205));
    EXPECT_EQ(all[0].event->integerField(115), 8);
  }
}

TEST_F(SpaceSwitchTest, OnTheSimulatedDesktopASwitchMovesToTheNeighbouringSpaceUnlessATapSwallowsIt) {
  on_fake_main([&](velmora::FakeClock& clock, velmora::RunLoop& loop) {
    switch_space_with(Direction::right, Posting::Fields);
    advance(clock, loop, 15ms);
    EXPECT_EQ(current_space(), 3u);
    auto reply = pf::DesktopControl::handleLine(desk(), R"({"id":1,"cmd":"displays"})");
    EXPECT_NE(reply.find(R"("currentSpace":3)"), std::string::npos) << reply;

    switch_space_with(Direction::left, Posting::SerializedData);
    advance(clock, loop, 15ms);
    EXPECT_EQ(current_space(), 2u);

    // A tap that swallows Dock swipes keeps the space where it is.
    auto tap = es().createTap(in::TapLocation::session, in::TapPlacement::headInsert, in::TapOptions::defaultTap,
                              in::maskBit(30), [](uint32_t, in::Event e) -> std::optional<in::Event> {
                                if (e.integerField(110) == 23) return std::nullopt;
                                return e;
                              });
    ASSERT_TRUE(tap);
    ASSERT_TRUE(tap->addToRunLoop(loop));
    for (auto posting : {Posting::Fields, Posting::SerializedData}) {
      switch_space_with(Direction::right, posting);
      advance(clock, loop, 15ms);
      EXPECT_EQ(current_space(), 2u);
    }
    tap.reset();
  });
}

}  // namespace
}  // namespace space_switch_test
}  // namespace quarn_wm::sys::space_switch
