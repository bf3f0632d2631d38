#include "display_assignment.hpp"

#include <gtest/gtest.h>

namespace velmora::engine {
namespace display_assignment_test {
namespace {

ActiveContract contract(const char* text) {
  auto c = ActiveContract::parse(text);
  EXPECT_TRUE(c) << c.error();
  return c.value_or(ActiveContract{});
}

const std::vector<ScreenEntry> kTwoScreens = {{"A", {0, 0, 1920, 1080}}, {"B", {1920, 0, 1920, 1080}}};

TEST(DisplayAssignment, CloneShowsTheSelectionEverywhereHeardOnTheFirstScreen) {
  auto targets = DisplayAssignmentResolver::resolve(contract(R"({"spec":0.2,"active":"/p","gravity":"Contain"})"),
                                                    kTwoScreens);
  ASSERT_EQ(targets.size(), 2u);
  EXPECT_EQ(targets[0].active, "/p");
  EXPECT_EQ(targets[1].active, "/p");
  EXPECT_TRUE(targets[0].receivesAudio);
  EXPECT_FALSE(targets[1].receivesAudio);
  EXPECT_EQ(targets[1].screenIndex, 1);
  EXPECT_EQ(targets[0].gravityOverride, "cover");
  EXPECT_TRUE(DisplayAssignmentResolver::resolve(contract(R"({"spec":0.2,"active":"/p"})"), {}).empty());
}

TEST(DisplayAssignment, PerDisplayEntriesOverrideTheContract) {
  auto targets = DisplayAssignmentResolver::resolve(
      contract(R"({"spec":0.2,"active":"/main","displayMode":"perDisplay","gravity":"stretch","playbackRate":1.5,
                   "properties":{"a":1,"b":2},
                   "displays":{"B":{"active":"/second","volume":0.4,"properties":{"a":9}}}})"),
      kTwoScreens);
  ASSERT_EQ(targets.size(), 2u);
  EXPECT_EQ(targets[0].active, "/main");
  EXPECT_TRUE(targets[0].receivesAudio);
  EXPECT_FALSE(targets[0].volumeOverride);
  EXPECT_EQ(targets[1].active, "/second");
  EXPECT_TRUE(targets[1].receivesAudio);
  EXPECT_EQ(targets[1].volumeOverride, 0.4);
  EXPECT_EQ(targets[1].gravityOverride, "stretch");  // the contract's, as the entry has none
  EXPECT_EQ(targets[1].playbackRate, 1.5);
  EXPECT_EQ(*targets[1].properties.find("a"), json::Value(9));
  EXPECT_EQ(*targets[1].properties.find("b"), json::Value(2));
}

TEST(DisplayAssignment, PerDisplayWithoutGravityAnywhereHasNoOverride) {
  auto targets = DisplayAssignmentResolver::resolve(
      contract(R"({"spec":0.2,"active":"/m","displayMode":"perDisplay","displays":{"A":{"active":"none"}}})"),
      kTwoScreens);
  ASSERT_EQ(targets.size(), 2u);
  EXPECT_EQ(targets[0].active, "none");  // dropped later, by the application
  EXPECT_FALSE(targets[0].gravityOverride);
}

TEST(DisplayAssignment, SpanCoversTheBoundingRectangle) {
  auto targets = DisplayAssignmentResolver::resolve(
      contract(R"({"spec":0.2,"active":"/p","displayMode":"span"})"),
      {{"A", {0, 0, 1920, 1080}}, {"B", {1920, 200, 1280, 1200}}});
  ASSERT_EQ(targets.size(), 1u);
  EXPECT_EQ(targets[0].displayID, "A");
  EXPECT_EQ(targets[0].frame, (Frame{0, 0, 3200, 1400}));
  EXPECT_TRUE(targets[0].receivesAudio);
}

class NumberedDesktop : public Desktop {
 public:
  std::vector<Screen> screens() override { return {}; }
  std::optional<std::string> displayUuid(uint32_t n) override {
    if (n == 1) return "ab12cd34-0000-4000-8000-00000000000f";
    return std::nullopt;
  }
  uint64_t showWindow(const WindowDescription&) override { return 1; }
  void updateWindow(uint64_t, const WindowDescription&) override {}
  void removeWindow(uint64_t) override {}
};

TEST(DisplayAssignment, IdentifierIsTheUpperCaseUuidElseTheNumberElseUnknown) {
  NumberedDesktop d;
  EXPECT_EQ(displayIdentifier(d, {1, {}}), "AB12CD34-0000-4000-8000-00000000000F");
  EXPECT_EQ(displayIdentifier(d, {7, {}}), "7");
  EXPECT_EQ(displayIdentifier(d, {std::nullopt, {}}), "unknown");
}

}  // namespace
}  // namespace display_assignment_test
}  // namespace velmora::engine
