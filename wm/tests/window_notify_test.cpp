#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "sim_fixture.hpp"
#include "sys/window_notify.hpp"

namespace quarn_wm::sys {
namespace {

using skylight::CGSEventType;
using N = CGSEventType::Named;
using window_notify::EventData;

std::vector<uint8_t> bytes(std::initializer_list<uint64_t> words, std::initializer_list<int> widths) {
  std::vector<uint8_t> out;
  auto w = widths.begin();
  for (uint64_t v : words) {
    for (int i = 0; i < *w; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    ++w;
  }
  return out;
}

class WindowNotifyTest : public testing::SimDesktopTest {
 protected:
  EventData parse(CGSEventType t, std::vector<uint8_t> b) {
    b.resize(b.size());
    return window_notify::parse_event(t, b.empty() ? nullptr : b.data(), b.size());
  }
};

TEST_F(WindowNotifyTest, EventTypeTexts) {
  EXPECT_EQ(CGSEventType(N::SpaceCreated).display_text(), "SpaceCreated");
  EXPECT_EQ(CGSEventType::from_code(806), CGSEventType(N::WindowMoved));
  EXPECT_EQ(CGSEventType::from_code(0xFFFFFFFFu).display_text(), "All");
  auto unknown = CGSEventType::from_code(4711);
  EXPECT_TRUE(unknown.is_unknown());
  EXPECT_EQ(unknown.display_text(), "Unknown(4711)");
}

TEST_F(WindowNotifyTest, PayloadLayouts) {
  auto e = parse(N::SpaceWindowCreated, bytes({5, 40571}, {8, 4}));
  EXPECT_EQ(e.space_id, 5u);
  EXPECT_EQ(e.window_id, 40571u);
  e = parse(N::SpaceWindowCreated, bytes({5, 1}, {8, 2}));
  EXPECT_FALSE(e.space_id);
  EXPECT_FALSE(e.window_id);
  EXPECT_EQ(sink->count("Skylight event SpaceWindowCreated payload too short for window id (len=10)"), 1);

  e = parse(N::SpaceWindowBatchReassociated, bytes({9, 3, 11, 12}, {8, 4, 4, 4}));
  EXPECT_EQ(e.space_id, 9u);
  EXPECT_EQ(e.count, 3u);
  EXPECT_FALSE(e.window_ids);
  EXPECT_EQ(sink->count("Skylight event SpaceWindowBatchReassociated payload too short for 3 window ids (len=20)"), 1);
  e = parse(N::SpaceWindowBatchReassociated, bytes({9, 3, 11, 12, 13}, {8, 4, 4, 4, 4}));
  EXPECT_EQ(e.window_ids, (std::vector<uint32_t>{11, 12, 13}));
  EXPECT_EQ(e.window_id, 11u);
  e = parse(N::SpaceWindowBatchReassociated, bytes({9, 0}, {8, 4}));
  EXPECT_EQ(e.window_ids, std::vector<uint32_t>{});
  EXPECT_FALSE(e.window_id);

  e = parse(N::ManagedSpaceMembershipUpdated, bytes({77}, {4}));
  EXPECT_EQ(e.window_id, 77u);
  EXPECT_FALSE(e.space_id);
  e = parse(N::ManagedSpaceMembershipUpdated, bytes({77}, {8}));
  EXPECT_EQ(e.space_id, 77u);
  EXPECT_FALSE(e.window_id);
  parse(N::ManagedSpaceMembershipUpdated, bytes({1}, {2}));
  EXPECT_EQ(sink->count("Skylight event ManagedSpaceMembershipUpdated payload did not match expected space/window "
                        "layout (len=2)"),
            1);

  e = parse(N::WindowManagerGlobalFrontConnectionChanged, bytes({0x1a2b}, {4}));
  EXPECT_EQ(e.connection_id, 0x1a2bu);
  e = parse(N::WindowClosed, bytes({1}, {3}));
  EXPECT_FALSE(e.window_id);
  EXPECT_EQ(sink->count("Skylight event WindowClosed payload too short for window id (len=3)"), 1);

  // A null data pointer with a length: empty payload, the length kept.
  e = window_notify::parse_event(N::SpaceCreated, nullptr, 8);
  EXPECT_EQ(e.len, 8u);
  EXPECT_TRUE(e.payload.empty());
  EXPECT_FALSE(e.space_id);
  EXPECT_EQ(sink->count("no space_id on SpaceCreated"), 1);

  e = parse(CGSEventType::unknown(4711), bytes({1, 2}, {4, 4}));
  EXPECT_EQ(e.payload.size(), 8u);
  EXPECT_FALSE(e.window_id);
}

TEST_F(WindowNotifyTest, RegisteredTypesDeliverOnTheirChannel) {
  EXPECT_EQ(window_notify::init(N::WindowMoved), 0);
  EXPECT_EQ(window_notify::init(N::WindowMoved), 1);
  EXPECT_EQ(sink->count("Event WindowMoved already registered, skipping"), 1);
  auto rx = window_notify::take_receiver(N::WindowMoved);
  desk().moveWindow(40571, {10, 10});
  auto env = rx.try_recv();
  ASSERT_TRUE(env);
  EXPECT_EQ(env->message.event_type, CGSEventType(N::WindowMoved));
  EXPECT_EQ(env->message.window_id, 40571u);
  EXPECT_EQ(env->message.len, 4u);
  EXPECT_FALSE(rx.try_recv());
}

TEST_F(WindowNotifyTest, FailedRegistrationCanBeRetried) {
  desk().failNext("SLSRegisterConnectionNotifyProc", 1001);
  EXPECT_EQ(window_notify::init(N::SpaceCurrentChanged), 1001);
  EXPECT_EQ(window_notify::init(N::SpaceCurrentChanged), 0);
  auto rx = window_notify::take_receiver(N::SpaceCurrentChanged);
  uint32_t display = desk().displays()[0].id;
  uint64_t next = desk().addSpace(display, {});
  desk().switchSpace(display, next);
  auto env = rx.try_recv();
  ASSERT_TRUE(env);
  EXPECT_EQ(env->message.space_id, next);
}

TEST_F(WindowNotifyTest, TakingAReceiverTwiceIsFatal) {
  ASSERT_EQ(window_notify::init(N::SpaceCreated), 0);
  auto rx = window_notify::take_receiver(N::SpaceCreated);
  EXPECT_DEATH(window_notify::take_receiver(N::SpaceCreated), "window_notify::take_receiver\\(SpaceCreated\\) failed");
  EXPECT_DEATH(window_notify::take_receiver(N::SpaceDestroyed), "take_receiver\\(SpaceDestroyed\\) failed");
}

}  // namespace
}  // namespace quarn_wm::sys
