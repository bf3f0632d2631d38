#include "model/space_activation_policy.hpp"

namespace quarn_wm::model {

std::vector<std::optional<SpaceId>> SpaceActivationPolicy::compute_active_spaces_on_screens(
    bool default_disable, bool one, const std::vector<std::optional<SpaceId>>& spaces,
    const std::vector<ScreenInfo>& screens) const {
  std::vector<std::optional<SpaceId>> out = spaces;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (!out[i]) continue;
    const SpaceId s = *out[i];
    bool active;
    if (one && one_space != s)
      active = false;
    else if (disabled_spaces.contains(s))
      active = false;
    else if (enabled_spaces.contains(s))
      active = true;
    else if (!default_disable)
      active = true;
    else
      active = i < screens.size() && !screens[i].display_uuid.empty() &&
               enabled_displays.contains(screens[i].display_uuid);
    if (!active) out[i].reset();
  }
  return out;
}

void SpaceActivationPolicy::toggle_space_activated(bool default_disable,
                                                   const std::pair<std::optional<std::string>, SpaceId>& target) {
  const auto& [uuid, space] = target;
  if (default_disable) {
    if (enabled_spaces.erase(space)) {
      if (uuid) enabled_displays.erase(*uuid);
    } else {
      enabled_spaces.insert(space);
      if (uuid) enabled_displays.insert(*uuid);
    }
    return;
  }
  if (!disabled_spaces.erase(space)) disabled_spaces.insert(space);
}

void SpaceActivationPolicy::on_spaces_updated(bool default_disable, const std::vector<ScreenInfo>& screens) {
  std::set<SpaceId> current_spaces;
  std::set<ScreenId> current_screens;
  for (const ScreenInfo& s : screens) {
    if (s.space) current_spaces.insert(*s.space);
    current_screens.insert(s.id);
  }
  std::erase_if(screen_spaces, [&](const auto& e) { return !current_screens.contains(e.first); });
  std::erase_if(screen_displays, [&](const auto& e) { return !current_screens.contains(e.first); });

  for (const ScreenInfo& s : screens)
    if (s.space) screen_spaces[s.id] = *s.space;

  for (const ScreenInfo& s : screens) {
    if (s.display_uuid.empty()) continue;
    auto it = screen_displays.find(s.id);
    if (it != screen_displays.end() && it->second != s.display_uuid && default_disable &&
        enabled_displays.erase(it->second))
      enabled_displays.insert(s.display_uuid);
    screen_displays[s.id] = s.display_uuid;
  }

  std::set<std::string> present;
  for (const ScreenInfo& s : screens) {
    present.insert(s.display_uuid);
    if (auto it = screen_displays.find(s.id); it != screen_displays.end()) present.insert(it->second);
  }
  std::erase_if(enabled_displays, [&](const std::string& u) { return !present.contains(u); });

  if (default_disable) {
    for (const ScreenInfo& s : screens) {
      if (!s.space) continue;
      std::string uuid = s.display_uuid;
      if (uuid.empty())
        if (auto it = screen_displays.find(s.id); it != screen_displays.end()) uuid = it->second;
      if (!uuid.empty() && enabled_displays.contains(uuid)) enabled_spaces.insert(*s.space);
    }
  }

  if (!one_space || !current_spaces.contains(*one_space))
    one_space = screens.empty() ? std::nullopt : screens.front().space;
}

}  // namespace quarn_wm::model
