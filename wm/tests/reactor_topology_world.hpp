#pragma once
// The reactor test world over a simulated desktop of several displays and
// spaces, with a builder of the spaces actor's snapshot read back from that
// desktop: its screens, current and active spaces, the display space lists
// and the window-to-space map.
//
//   desktop({display(1, "UUID-A", {0, 0, 1000, 800}, {11, 12})}, {{501, "com.example.mail"}});
//   open(101, 501, {0, 0, 400, 300}, 11);     // a window-server window on space 11
//   deliver(snapshot());                        // as the spaces actor would send it
#include <string>
#include <utility>
#include <vector>

#include "reactor_layout_world.hpp"
#include "sys/window_server.hpp"

namespace reactor_test {

namespace vp = velmora::platform;

inline vp::DisplaySpec display(std::uint32_t id, std::string uuid, vp::Rect bounds, std::vector<std::uint64_t> spaces,
                               std::vector<std::uint64_t> fullscreen = {}) {
  vp::DisplaySpec d;
  d.id = id;
  d.uuid = std::move(uuid);
  d.bounds = bounds;
  d.menuBarHeight = 0;
  d.name = "Display " + std::to_string(id);
  d.main = id == 1;
  for (std::uint64_t s : spaces) d.spaces.push_back({s, vp::spacetype::user});
  for (std::uint64_t s : fullscreen) d.spaces.push_back({s, vp::spacetype::fullscreen});
  if (!d.spaces.empty()) d.currentSpace = d.spaces.front().id;
  return d;
}

class TopologyWorld : public LayoutWorld {
 protected:
  void SetUp() override {
    LayoutWorld::SetUp();
    desktop({display(1, "UUID-A", {0, 0, 1000, 800}, {11})});
  }

  // Replaces the simulated desktop: the displays, and applications by pid and bundle id.
  void desktop(std::vector<vp::DisplaySpec> displays, std::vector<std::pair<int, std::string>> applications = {}) {
    vp::Scenario sc;
    sc.displays = std::move(displays);
    for (auto& [pid, bundle] : applications) {
      vp::AppSpec app;
      app.pid = pid;
      app.bundleId = bundle;
      app.name = bundle;
      sc.apps.push_back(app);
    }
    desk().load(sc);
  }

  // A window-server window of the application on the spaces given.
  void open(std::uint32_t id, int pid, vp::Rect frame, std::vector<std::uint64_t> spaces) {
    vp::WindowSpec w;
    w.id = id;
    w.pid = pid;
    w.frame = frame;
    w.title = "Window " + std::to_string(id);
    w.spaces = std::move(spaces);
    ASSERT_EQ(desk().openWindow(w), id);
  }

  // What the spaces actor forwards for the desktop as it is now.
  spaces_snapshot snapshot() {
    spaces_snapshot s;
    s.has_seen_display_set = true;
    for (const vp::DisplayState& d : desk().displays()) {
      ScreenInfo screen;
      screen.id = d.id;
      screen.frame = d.visibleFrame;
      screen.display_uuid = d.uuid;
      screen.name = d.name;
      if (d.currentSpace) screen.space = SpaceId{d.currentSpace};
      s.screens.push_back(screen);
      std::vector<SpaceId>& listed = s.display_space_ids[d.uuid];
      for (const vp::SpaceSpec& spec : d.spaces) {
        listed.push_back(SpaceId{spec.id});
        if (spec.type == vp::spacetype::fullscreen) s.fullscreen_spaces.insert(SpaceId{spec.id});
      }
      if (d.currentSpace) {
        s.active_spaces.insert(SpaceId{d.currentSpace});
        if (!s.fullscreen_spaces.contains(SpaceId{d.currentSpace}))
          s.last_user_space_by_display[d.uuid] = SpaceId{d.currentSpace};
      }
    }
    for (const vp::WindowState& w : desk().windows())
      if (auto on = quarn_wm::sys::window_server::window_space(WindowServerId{w.spec.id}))
        if (s.active_spaces.contains(SpaceId{*on})) s.active_window_spaces[WindowServerId{w.spec.id}] = SpaceId{*on};
    if (!s.screens.empty()) s.menu_bar_space = s.screens.front().space;
    return s;
  }

  void deliver(spaces_snapshot s) { reactor().process_event(Event::SpaceStateChanged{std::move(s)}); }

  // The IPC events published since the last call.
  std::vector<quarn_protocol::QuarnEvent> published() { return drain(*ipc_events); }
  std::vector<quarn_protocol::QuarnEvent::WorkspaceChanged> workspace_changes() {
    std::vector<quarn_protocol::QuarnEvent::WorkspaceChanged> out;
    for (auto& e : published())
      if (auto* w = std::get_if<quarn_protocol::QuarnEvent::WorkspaceChanged>(&e.value)) out.push_back(*w);
    return out;
  }

  // The frames the application was asked to give its windows (one or a
  // batch at a time), the last one per window.
  std::map<WindowId, CGRect, quarn_wm::model::WindowIdLess> frames_sent(FakeApp& app) {
    std::map<WindowId, CGRect, quarn_wm::model::WindowIdLess> out;
    for (const Request& q : app.requests()) {
      if (auto* one = std::get_if<Request::SetWindowFrame>(&q.value)) out[one->window] = one->frame;
      if (auto* batch = std::get_if<Request::SetBatchWindowFrame>(&q.value))
        for (const auto& [w, frame] : batch->frames) out[w] = frame;
    }
    return out;
  }

  // The layout events' values, for comparison.
  static std::vector<LayoutEvent::Value> values(const std::vector<LayoutEvent>& events) {
    std::vector<LayoutEvent::Value> out;
    for (const LayoutEvent& e : events) out.push_back(e.value);
    return out;
  }

  std::optional<SpaceId> assigned_space(WindowId w) {
    auto& windows = reactor().window_store.windows;
    auto it = windows.find(w);
    if (it == windows.end() || !it->second.workspace) return std::nullopt;
    return it->second.workspace->space;
  }
};

}  // namespace reactor_test
