// The menu bar's picture: per display, the workspaces of the space it shows
// and whether that space is the selected one. Rebuilt and sent whole on
// every call; a missing or closed channel leaves the menu bar as it was.
#include <algorithm>
#include <compare>

#include "actor/reactor/reactor.hpp"

namespace quarn_wm::actor::reactor {

namespace {

struct Entry {
  std::string display_uuid;
  CGRect frame;
  SpaceId space;
};

// Left to right, then top to bottom, then by identifier; the coordinates in
// the total order of doubles so no value is left unordered.
bool display_before(const Entry& a, const Entry& b) {
  if (auto c = std::strong_order(a.frame.x, b.frame.x); c != 0) return c < 0;
  if (auto c = std::strong_order(a.frame.y, b.frame.y); c != 0) return c < 0;
  return a.display_uuid < b.display_uuid;
}

}  // namespace

void Reactor::maybe_send_menu_update() {
  if (!menu_bar_tx) return;
  const std::vector<ScreenInfo>& screens = space_state.screens;

  std::optional<SpaceId> selected;
  const std::optional<SpaceId> menu_space = space_state.menu_bar_space;
  const std::optional<SpaceId> active = current_active_space();
  if (menu_space && std::any_of(screens.begin(), screens.end(), [&](const ScreenInfo& s) { return s.space == menu_space; }))
    selected = menu_space;
  else if (active)
    selected = active;  // managed or not, the current active space is the next choice either way
  else
    selected = space_state.command_space;

  std::vector<Entry> entries;
  for (const ScreenInfo& s : screens)
    if (s.space) entries.push_back({s.display_uuid, s.frame, *s.space});
  if (entries.size() >= 2) std::stable_sort(entries.begin(), entries.end(), display_before);

  ui::menu_bar::StateUpdate update;
  update.active_space_managed = selected && is_space_activated(*selected);
  for (Entry& e : entries)
    update.displays.push_back({std::move(e.display_uuid), query_workspaces(e.space), e.space, selected == e.space});
  (void)menu_bar_tx->send(std::move(update));
}

}  // namespace quarn_wm::actor::reactor
