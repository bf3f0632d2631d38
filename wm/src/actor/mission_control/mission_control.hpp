#pragma once
// The mission-control actor: drives the window manager's own mission-control
// view (unrelated to the system's Mission Control, which another actor only
// observes). The controller forwards the commands to show and dismiss it
// and asks for refreshes; while the view is up the input actor delivers the
// keys and mouse events it takes; the overlay reports waiting previews and
// the chosen action. The actor keeps the active space's workspaces, moves
// the selection and turns the action into a command for the reactor. Main
// thread; every message is dropped while mission control is disabled.
//
//   MissionControlActor actor(config, reactor_tx, ReactorQueryHandle(query_tx), self_tx, input_tx);
//   actor.start();                        // the first fetch, when enabled
//   actor.handle_event(ui::mission_control::ShowAll{});
#include <memory>
#include <optional>
#include <vector>

#include "actor/input/input_request.hpp"
#include "actor/reactor/event.hpp"
#include "actor/reactor/query_handle.hpp"
#include "common/config.hpp"
#include "ui/mission_control/overlay.hpp"
#include "ui/overlay_events.hpp"
#include "velmora/channel.hpp"

namespace quarn_wm::actor::mission_control {

using Event = ui::mission_control::Event;
using ui::mission_control::MissionControlOverlay;

enum class ShownMode { All, Current };

class MissionControlActor {
 public:
  MissionControlActor(config::Config config, velmora::Sender<reactor::Event> reactor_tx,
                      reactor::ReactorQueryHandle query, velmora::Sender<Event> self_tx,
                      velmora::Sender<input::Request> input_tx);

  bool enabled() const { return config_.settings.ui.mission_control.enabled; }
  // Before the first message: the workspaces of the active space, when enabled.
  void start();
  // Handles one inbox message completely (nothing while disabled).
  void handle_event(Event event);

  bool visible() const { return visible_; }
  std::optional<ShownMode> mode() const { return mode_; }
  const std::vector<quarn_protocol::WorkspaceData>& workspaces() const { return workspaces_; }
  const std::shared_ptr<MissionControlOverlay>& overlay() const { return overlay_; }

 private:
  void fetch();
  void hide();
  void show_all();
  void show_current();
  void ensure_overlay();
  void on_action(const ui::mission_control::MissionControlAction& action);
  void on_input(const ui::mission_control::MissionControlInput& input);
  // The selection moved to `index` of the shown kind; redraws when it changed.
  void select(std::size_t index);
  // Translates a global point into the overlay and finds the item under it.
  std::optional<std::size_t> item_at(ui::Point global) const;

  config::Config config_;
  std::vector<quarn_protocol::WorkspaceData> workspaces_;
  std::shared_ptr<MissionControlOverlay> overlay_;
  velmora::Sender<reactor::Event> reactor_tx_;
  reactor::ReactorQueryHandle query_;
  velmora::Sender<Event> self_tx_;
  velmora::Sender<input::Request> input_tx_;
  bool visible_ = false;
  std::optional<ShownMode> mode_;
};

}  // namespace quarn_wm::actor::mission_control
