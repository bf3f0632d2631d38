#pragma once
// The test world of window discovery and the window lifecycle: one display
// of 1440 × 900 points showing space 7 (space 8 beside it) in the simulated
// desktop, applications and windows made there, and the snapshots and
// launches their application threads would report.
//
//   run_app(501);
//   auto w = open(501, 1);                                  // a sim window and its description
//   auto& app = launch_with(501, {w});                     // the launch brings it
//   discover(501, {w});                                     // a later inventory answer
//   layout_events()                                         // "WindowObserved(SpaceId(7), ...)", ...
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/desktop.hpp"
#include "reactor_layout_world.hpp"

namespace reactor_test {

using quarn_wm::model::WindowInfo;
using quarn_wm::sys::window_server::WindowServerInfo;
using Described = std::pair<WindowId, WindowInfo>;

class DiscoveryWorld : public LayoutWorld {
 protected:
  void SetUp() override {
    LayoutWorld::SetUp();
    velmora::platform::Scenario sc;
    velmora::platform::DisplaySpec display;
    display.id = 1;
    display.uuid = "UUID-A";
    display.main = true;
    display.bounds = {0, 0, 1440, 900};
    display.spaces = {{7}, {8}};
    display.currentSpace = 7;
    sc.displays.push_back(display);
    desk().load(sc);
  }

  void run_app(Pid pid, std::string bundle = "com.example.mail") {
    velmora::platform::AppSpec app;
    app.pid = pid;
    app.bundleId = std::move(bundle);
    app.name = "Mail";
    desk().launchApp(app);
  }

  // A window opened in the simulated desktop, described as its application
  // thread reads it: a standard, resizable root window.
  Described open(Pid pid, std::uint32_t idx, CGRect frame = {100, 100, 800, 600},
                 velmora::platform::WindowSpec spec = {}) {
    spec.pid = pid;
    spec.frame = frame;
    spec.title = "Window " + std::to_string(idx);
    const std::uint32_t id = desk().openWindow(spec);
    EXPECT_NE(id, 0u);
    WindowInfo info;
    info.title = spec.title;
    info.frame = frame;
    info.sys_id = WindowServerId{id};
    info.is_standard = info.is_root = info.is_resizable = true;
    info.ax_role = "AXWindow";
    info.ax_subrole = "AXStandardWindow";
    return {win(pid, idx), info};
  }

  // What the window server tells of a window, as the launch record carries it.
  static WindowServerInfo server_info(const Described& w, Pid pid) {
    WindowServerInfo info;
    info.id = *w.second.sys_id;
    info.pid = pid;
    info.frame = w.second.frame;
    return info;
  }

  // The launch as the application thread reports it, with its visible windows.
  FakeApp& launch_with(Pid pid, std::vector<Described> windows, bool frontmost = false,
                       std::optional<WindowId> main_window = std::nullopt) {
    apps.erase(pid);
    FakeApp& app = apps.emplace(pid, fake_app(pid)).first->second;
    std::vector<WindowServerInfo> infos;
    for (const Described& w : windows) infos.push_back(server_info(w, pid));
    reactor().process_event(Event::ApplicationLaunched{pid,
                                                       {std::string("com.example.mail"), std::string("Mail")},
                                                       app.handle,
                                                       frontmost,
                                                       main_window,
                                                       std::move(windows),
                                                       std::move(infos)});
    return app;
  }

  // One accepted inventory answer of the application.
  void discover(Pid pid, std::vector<Described> fresh, std::vector<WindowId> known_visible = {}) {
    Reactor& r = reactor();
    r.pending_inventory_tokens.erase(pid);
    r.deferred_inventory_pids.erase(pid);
    r.request_window_inventory(pid);
    ASSERT_TRUE(r.pending_inventory_tokens.contains(pid));
    const auto token = r.pending_inventory_tokens.at(pid);
    r.process_event(Event::WindowsDiscovered{pid, token, true, std::move(fresh), std::move(known_visible)});
  }

  // The layout events the engine handled since the last call, as it logs them.
  std::vector<std::string> layout_events() {
    std::lock_guard lock(sink->m);
    std::vector<std::string> out;
    for (; seen_ < sink->records.size(); ++seen_)
      if (sink->records[seen_].message == "Handling layout event") out.push_back(field(sink->records[seen_], "event"));
    return out;
  }
  // Only the events of these kinds ("WindowObserved", ...).
  std::vector<std::string> layout_events(std::vector<std::string> kinds) {
    std::vector<std::string> out;
    for (std::string& e : layout_events())
      for (const std::string& k : kinds)
        if (e.starts_with(k + "(")) {
          out.push_back(std::move(e));
          break;
        }
    return out;
  }

  static std::string text(WindowId w) { return quarn_protocol::debug_text(w); }
  static std::string observed(std::uint64_t s, WindowId w) {
    return "WindowObserved(SpaceId(" + std::to_string(s) + "), " + text(w) + ")";
  }
  static std::string removed(WindowId w) { return "WindowRemoved(" + text(w) + ")"; }
  static std::string removed_keeping_floating(WindowId w) { return "WindowRemovedPreserveFloating(" + text(w) + ")"; }

  // The last frame asked of each window so far, one by one or in batches.
  std::map<WindowId, CGRect, quarn_wm::model::WindowIdLess>& requested(FakeApp& app) {
    for (auto& q : app.requests()) {
      if (auto* one = std::get_if<Request::SetWindowFrame>(&q.value)) requested_[one->window] = one->frame;
      if (auto* batch = std::get_if<Request::SetBatchWindowFrame>(&q.value))
        for (auto& [w, f] : batch->frames) requested_[w] = f;
    }
    return requested_;
  }
  void forget_requested(FakeApp& app) {
    app.requests();
    requested_.clear();
  }

  bool known(WindowId w) { return reactor().window_store.contains_window(w); }

 private:
  std::size_t seen_ = 0;
  std::map<WindowId, CGRect, quarn_wm::model::WindowIdLess> requested_;
};

}  // namespace reactor_test
