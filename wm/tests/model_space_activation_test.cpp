#include <gtest/gtest.h>

#include "model/space_activation_policy.hpp"
#include "model_test_support.hpp"

namespace model_space_activation_test {
namespace {
using namespace quarn_wm::model;
using namespace model_test;

using Spaces = std::vector<std::optional<SpaceId>>;

ScreenInfo screen(ScreenId id, std::string uuid, std::optional<SpaceId> s) {
  ScreenInfo info;
  info.id = id;
  info.display_uuid = std::move(uuid);
  info.space = s;
  return info;
}

TEST(SpaceActivationPolicy, DefaultsAndSpaceToggles) {
  SpaceActivationPolicy p;
  const Spaces spaces{space(1), std::nullopt, space(2)};
  const std::vector<ScreenInfo> screens{screen(1, "X", space(1)), screen(2, "X", std::nullopt),
                                        screen(3, "Y", space(2))};
  EXPECT_EQ(p.compute_active_spaces_on_screens(true, false, spaces, screens),
            (Spaces{std::nullopt, std::nullopt, std::nullopt}));
  EXPECT_EQ(p.compute_active_spaces_on_screens(false, false, spaces, screens), spaces) << "a none entry stays none";

  // While spaces are on by default, turning one off is per space.
  p.toggle_space_activated(false, {"X", space(1)});
  EXPECT_EQ(p.compute_active_spaces_on_screens(false, false, spaces, screens),
            (Spaces{std::nullopt, std::nullopt, space(2)}));
  p.toggle_space_activated(false, {"X", space(1)});
  EXPECT_EQ(p.compute_active_spaces_on_screens(false, false, spaces, screens), spaces);
}

TEST(SpaceActivationPolicy, TurningASpaceOnTurnsItsDisplayOn) {
  SpaceActivationPolicy p;
  p.on_spaces_updated(true, {screen(1, "X", space(1)), screen(2, "Y", space(5))});
  p.toggle_space_activated(true, {"X", space(1)});

  // Another space shown on X is on as well, both in the answer and at the next snapshot.
  const std::vector<ScreenInfo> shown{screen(1, "X", space(3)), screen(2, "Y", space(5))};
  EXPECT_EQ(p.compute_active_spaces_on_screens(true, false, {space(3), space(5)}, shown),
            (Spaces{space(3), std::nullopt}));
  p.on_spaces_updated(true, shown);
  EXPECT_TRUE(p.enabled_spaces.contains(space(3)));

  // Toggling again turns the space and the display off.
  p.toggle_space_activated(true, {"X", space(1)});
  EXPECT_FALSE(p.enabled_displays.contains("X"));

  // A display that is gone loses its toggle at the next snapshot.
  p.toggle_space_activated(true, {"Y", space(5)});
  p.on_spaces_updated(true, {screen(1, "X", space(3))});
  EXPECT_FALSE(p.enabled_displays.contains("Y"));
}

TEST(SpaceActivationPolicy, DisplayToggleFollowsItsScreenToANewUuid) {
  SpaceActivationPolicy p;
  p.on_spaces_updated(true, {screen(1, "X", space(1))});
  p.toggle_space_activated(true, {"X", space(1)});
  p.on_spaces_updated(true, {screen(1, "X2", space(7))});
  EXPECT_EQ(p.enabled_displays, (std::set<std::string>{"X2"}));
  EXPECT_TRUE(p.enabled_spaces.contains(space(7)));
}

TEST(SpaceActivationPolicy, OneSpaceFollowsTheFirstScreen) {
  SpaceActivationPolicy p;
  p.on_spaces_updated(false, {screen(1, "X", space(1)), screen(2, "Y", space(2))});
  EXPECT_EQ(p.one_space, space(1));
  EXPECT_EQ(p.compute_active_spaces_on_screens(false, true, {space(1), space(2)}, {}), (Spaces{space(1), std::nullopt}));

  p.on_spaces_updated(false, {screen(2, "Y", space(2)), screen(1, "X", space(1))});
  EXPECT_EQ(p.one_space, space(1)) << "kept while it is shown";
  p.on_spaces_updated(false, {screen(2, "Y", space(2)), screen(1, "X", space(4))});
  EXPECT_EQ(p.one_space, space(2));
  p.on_spaces_updated(false, {});
  EXPECT_EQ(p.one_space, std::nullopt);
}

}  // namespace
}  // namespace model_space_activation_test
