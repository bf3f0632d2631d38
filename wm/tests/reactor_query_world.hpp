#pragma once
// The reactor test world for queries and published state: applications put
// straight into the table, screens and managed spaces set as the spaces
// actor would leave them, and windows tiled through the layout engine.
#include <set>
#include <string>
#include <vector>

#include "reactor_layout_world.hpp"

namespace reactor_test {

using quarn_wm::model::VirtualWorkspaceId;

class QueryWorld : public LayoutWorld {
 protected:
  // An application in the table, without its launch.
  void app(Pid pid, std::optional<std::string> name = "App", std::optional<std::string> bundle = std::nullopt) {
    FakeApp fake = fake_app(pid);
    reactor().apps.insert_or_assign(pid, quarn_wm::model::reactor::AppRecord{{bundle, name}, fake.handle});
    fakes_.push_back(std::move(fake));
  }

  // The screens shown, the spaces the window manager manages and the command space.
  void screens(std::vector<ScreenInfo> list, std::set<SpaceId> managed,
               std::optional<SpaceId> command = std::nullopt) {
    Reactor& r = reactor();
    r.space_state = {};
    r.space_state.screens = std::move(list);
    for (const ScreenInfo& s : r.space_state.screens)
      if (s.space) r.space_state.active_spaces.insert(*s.space);
    r.space_state.command_space = command;
    r.activated_spaces = std::move(managed);
  }

  quarn_wm::model::WorkspaceStore& store() { return reactor().layout_engine.virtual_workspace_manager; }
  std::vector<VirtualWorkspaceId> workspaces_of(SpaceId s) {
    std::vector<VirtualWorkspaceId> out;
    for (const auto& [id, name] : store().list_workspaces(s)) out.push_back(id);
    return out;
  }
  quarn_wm::model::RecordedWindowInfo& info(WindowId w) { return *reactor().window_store.windows.at(w).info; }

  static std::vector<WindowId> ids(const std::vector<RuntimeWindowData>& list) {
    std::vector<WindowId> out;
    for (const auto& w : list) out.push_back(w.id);
    return out;
  }

  template <class T>
  static std::vector<T> events_of(std::vector<quarn_protocol::QuarnEvent> events) {
    std::vector<T> out;
    for (auto& e : events)
      if (auto* v = std::get_if<T>(&e.value)) out.push_back(std::move(*v));
    return out;
  }
  std::vector<quarn_protocol::QuarnEvent> published() { return drain(*ipc_events); }

 private:
  std::vector<FakeApp> fakes_;
};

}  // namespace reactor_test
