#pragma once
// The reactor test world with windows tiled by the layout engine: no gaps,
// animation off unless a test turns it on, and helpers that read the frame
// requests each fake application thread received.
#include <set>
#include <utility>
#include <vector>

#include "reactor_world.hpp"

namespace reactor_test {

using quarn_wm::actor::app::Request;
using quarn_wm::layout::LayoutEvent;

class LayoutWorld : public ReactorWorld {
 protected:
  void SetUp() override {
    ReactorWorld::SetUp();
    config.settings.layout.gaps = {};
    config.settings.animate = false;
    config.settings.mouse_follows_focus = false;
  }

  // Gives the space its layouts at the size of the screen showing it.
  void expose(SpaceId s) {
    if (!exposed_.insert(s.value).second) return;
    Reactor& r = reactor();
    double w = 1000, h = 800;
    for (const ScreenInfo& screen : r.space_state.screens)
      if (screen.space == s) {
        w = screen.frame.width;
        h = screen.frame.height;
        break;
      }
    r.layout_engine.handle_event(r.window_store, {LayoutEvent::SpaceExposed{s, w, h}});
  }

  // A known window assigned to the space's active workspace and put into its layout.
  void tile(WindowId w, WindowServerId ws, SpaceId s, CGRect frame = {0, 0, 10, 10}) {
    add_window(w, ws, s, frame);
    expose(s);
    Reactor& r = reactor();
    r.layout_engine.handle_event(r.window_store, {LayoutEvent::WindowAdded{s, w}});
    quiet();
  }

  // Forgets what the applications were asked so far (inventory refreshes of the set-up).
  void quiet() {
    for (auto& [pid, app] : apps) app.requests();
  }

  // The engine's own frames for the space's active workspace.
  std::vector<std::pair<WindowId, CGRect>> engine_frames(SpaceId s, CGRect screen) {
    Reactor& r = reactor();
    auto ws = r.layout_engine.virtual_workspace_manager.active_workspace(s);
    return r.layout_engine.calculate_layout_for_workspace(r.window_store, s, *ws, screen, {}, false, false, 0);
  }

  template <class V>
  static std::vector<V> only(const std::vector<Request>& requests) {
    std::vector<V> out;
    for (const Request& q : requests)
      if (auto* v = std::get_if<V>(&q.value)) out.push_back(*v);
    return out;
  }

  // The frames written, batched or one by one, each with its write's number.
  static std::vector<std::pair<CGRect, quarn_wm::model::TransactionId>> frames_sent(
      const std::vector<Request>& requests) {
    std::vector<std::pair<CGRect, quarn_wm::model::TransactionId>> sent;
    for (const auto& b : only<Request::SetBatchWindowFrame>(requests))
      for (const auto& entry : b.frames) sent.emplace_back(entry.second, b.txid);
    for (const auto& r : only<Request::SetWindowFrame>(requests)) sent.emplace_back(r.frame, r.txid);
    return sent;
  }

  CGRect recorded(WindowId w) { return reactor().window_store.windows.at(w).info->frame; }

 private:
  std::set<std::uint64_t> exposed_;
};

}  // namespace reactor_test
