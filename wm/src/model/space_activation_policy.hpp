#pragma once
// Which of the spaces on screen the window manager manages: all of them, none
// until the user turns them on (default_disable), or only one (--one); the
// user's toggles are kept per space and, while spaces start off, per display.
// Toggles live in memory only.
//
//   SpaceActivationPolicy policy;
//   policy.on_spaces_updated(default_disable, screens);       // each snapshot
//   auto managed = policy.compute_active_spaces_on_screens(default_disable, one, spaces, screens);
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "model/ids.hpp"
#include "sys/screen.hpp"

namespace quarn_wm::model {

using sys::screen::ScreenId;
using sys::screen::ScreenInfo;

struct SpaceActivationPolicy {
  std::optional<SpaceId> one_space;
  std::set<SpaceId> disabled_spaces;
  std::set<SpaceId> enabled_spaces;
  std::set<std::string> enabled_displays;
  std::map<ScreenId, SpaceId> screen_spaces;
  std::map<ScreenId, std::string> screen_displays;
  // Every space the system reported created and not yet destroyed.
  std::set<SpaceId> known_spaces;

  void on_spaces_updated(bool default_disable, const std::vector<ScreenInfo>& screens);
  // `spaces` with every space that is not managed replaced by none; entry
  // i's display is the UUID of `screens[i]` (none when it is empty or there
  // is no such screen: `screens` may be shorter).
  std::vector<std::optional<SpaceId>> compute_active_spaces_on_screens(
      bool default_disable, bool one, const std::vector<std::optional<SpaceId>>& spaces,
      const std::vector<ScreenInfo>& screens) const;
  void toggle_space_activated(bool default_disable,
                              const std::pair<std::optional<std::string>, SpaceId>& target);
};

}  // namespace quarn_wm::model
