#include "actor/mission_control/mission_control.hpp"

#include <algorithm>

#include "velmora/log.hpp"

namespace quarn_wm::actor::mission_control {

namespace mission_control_actor {

constexpr const char* kTarget = "quarn_wm::actor::mission_control";
// Where the overlay goes before it has seen the screens.
constexpr ui::Rect kPlaceholderFrame{0, 0, 1280, 800};
constexpr double kPlaceholderScale = 1.0;

using ui::mission_control::MissionControlAction;
using ui::mission_control::MissionControlInput;
using ui::mission_control::MissionControlMode;
using ui::mission_control::MissionControlSelection;
using Kind = MissionControlSelection::Kind;

std::vector<quarn_protocol::WorkspaceData> to_protocol(std::vector<reactor::RuntimeWorkspaceData> list) {
  std::vector<quarn_protocol::WorkspaceData> out;
  out.reserve(list.size());
  for (const auto& w : list) out.push_back(reactor::to_protocol(w));
  return out;
}

// How many items the shown view has to select among.
std::size_t item_count(const MissionControlMode& mode) {
  if (const auto* current = std::get_if<MissionControlMode::Current>(&mode.value)) return current->windows.size();
  return ui::mission_control::non_empty_workspaces(std::get<MissionControlMode::All>(mode.value).workspaces).size();
}

Kind kind_of(const MissionControlMode& mode) {
  return std::holds_alternative<MissionControlMode::Current>(mode.value) ? Kind::Window : Kind::Workspace;
}

}  // namespace mission_control_actor

MissionControlActor::MissionControlActor(config::Config config, velmora::Sender<reactor::Event> reactor_tx,
                                         reactor::ReactorQueryHandle query, velmora::Sender<Event> self_tx,
                                         velmora::Sender<input::Request> input_tx)
    : config_(std::move(config)),
      reactor_tx_(std::move(reactor_tx)),
      query_(std::move(query)),
      self_tx_(std::move(self_tx)),
      input_tx_(std::move(input_tx)) {}

void MissionControlActor::start() {
  if (enabled()) fetch();
}

void MissionControlActor::fetch() {
  // Blocks until the reactor answers; empty when it cannot.
  workspaces_ = mission_control_actor::to_protocol(query_.query_workspaces(std::nullopt));
}

void MissionControlActor::handle_event(Event event) {
  namespace a = mission_control_actor;
  if (!enabled()) return;
  auto span = velmora::log::Span::make(velmora::log::Level::Info, a::kTarget, "handle_event",
                                       {{"event", ui::mission_control::debug_text(event)}});
  auto entered = span.enter();
  std::visit(
      [this](auto& e) {
        using T = std::decay_t<decltype(e)>;
        namespace m = ui::mission_control;
        if constexpr (std::is_same_v<T, m::ShowAll>) {
          if (visible_) hide();
          else show_all();
        } else if constexpr (std::is_same_v<T, m::ShowCurrent>) {
          if (visible_) hide();
          else show_current();
        } else if constexpr (std::is_same_v<T, m::Dismiss>) {
          hide();
        } else if constexpr (std::is_same_v<T, m::RefreshCurrentWorkspace>) {
          fetch();
          if (visible_ && mode_ == ShownMode::All) show_all();
          else if (visible_ && mode_ == ShownMode::Current) show_current();
        } else if constexpr (std::is_same_v<T, m::PreviewReady>) {
          if (overlay_) overlay_->refresh_previews();
        } else if constexpr (std::is_same_v<T, m::Action>) {
          on_action(e.action);
        } else {
          on_input(e.value);
        }
      },
      event);
}

void MissionControlActor::hide() {
  if (overlay_) overlay_->hide();
  visible_ = false;
  mode_.reset();
}

void MissionControlActor::ensure_overlay() {
  namespace a = mission_control_actor;
  if (overlay_) return;
  velmora::Sender<Event> ready_tx = self_tx_;
  overlay_ = MissionControlOverlay::create(
      config_, a::kPlaceholderFrame, [ready_tx] { (void)ready_tx.send(ui::mission_control::PreviewReady{}); },
      input_tx_, a::kPlaceholderScale);
  velmora::Sender<Event> action_tx = self_tx_;
  overlay_->set_action_handler([action_tx](a::MissionControlAction action) {
    (void)action_tx.send(ui::mission_control::Action{std::move(action)});
  });
}

void MissionControlActor::show_all() {
  namespace a = mission_control_actor;
  visible_ = true;
  mode_ = ShownMode::All;
  ensure_overlay();
  overlay_->update(a::MissionControlMode{a::MissionControlMode::All{workspaces_}});
}

void MissionControlActor::show_current() {
  namespace a = mission_control_actor;
  visible_ = true;
  mode_ = ShownMode::Current;
  std::vector<quarn_protocol::WindowData> windows;
  for (const auto& w : workspaces_)
    if (w.is_active) {
      windows = w.windows;
      break;
    }
  ensure_overlay();
  overlay_->update(a::MissionControlMode{a::MissionControlMode::Current{std::move(windows)}});
}

void MissionControlActor::on_action(const ui::mission_control::MissionControlAction& action) {
  namespace a = mission_control_actor;
  using quarn_protocol::LayoutCommand;
  using quarn_protocol::ReactorCommand;
  if (const auto* s = std::get_if<a::MissionControlAction::SwitchToWorkspace>(&action.value)) {
    (void)reactor_tx_.send(reactor::Event::Command{
        quarn_protocol::Command{LayoutCommand{LayoutCommand::SwitchToWorkspace{static_cast<uint64_t>(s->position)}}}});
  } else if (const auto* f = std::get_if<a::MissionControlAction::FocusWindow>(&action.value)) {
    (void)reactor_tx_.send(reactor::Event::Command{
        quarn_protocol::Command{ReactorCommand{ReactorCommand::FocusWindow{f->window_id, f->window_server_id}}}});
  }
  hide();
}

void MissionControlActor::select(std::size_t index) {
  namespace a = mission_control_actor;
  auto& state = overlay_->state();
  const a::MissionControlSelection next{a::kind_of(*state.mode), index};
  if (state.selection == next) return;
  state.selection = next;
  overlay_->render();
}

std::optional<std::size_t> MissionControlActor::item_at(ui::Point global) const {
  namespace a = mission_control_actor;
  const ui::Rect frame = overlay_->frame();
  const ui::Point p{global.x - frame.x, global.y - frame.y};
  const ui::Rect content = ui::mission_control::content_rect(frame.width, frame.height);
  const auto& mode = *overlay_->state().mode;
  if (const auto* current = std::get_if<a::MissionControlMode::Current>(&mode.value))
    return ui::mission_control::window_at_point(current->windows, content, p);
  auto hit = ui::mission_control::workspace_at_point(std::get<a::MissionControlMode::All>(mode.value).workspaces,
                                                     content, p);
  if (!hit) return std::nullopt;
  return hit->tile;
}

void MissionControlActor::on_input(const ui::mission_control::MissionControlInput& input) {
  namespace a = mission_control_actor;
  using In = a::MissionControlInput;
  if (!visible_ || !overlay_ || overlay_->state_in_use()) return;
  if (std::holds_alternative<In::Dismiss>(input.value)) {
    overlay_->emit_action(a::MissionControlAction{a::MissionControlAction::Dismiss{}});
    return;
  }
  auto& state = overlay_->state();
  if (!state.mode) return;
  const bool current = a::kind_of(*state.mode) == a::Kind::Window;
  const std::size_t n = a::item_count(*state.mode);
  const bool moves = !std::holds_alternative<In::Click>(input.value) && !std::holds_alternative<In::Move>(input.value);
  if (moves) overlay_->init_selection();
  const std::size_t selected = state.selection ? state.selection->index : 0;

  std::optional<ui::mission_control::GridDirection> direction;
  if (std::holds_alternative<In::Left>(input.value)) direction = ui::mission_control::GridDirection::Left;
  if (std::holds_alternative<In::Right>(input.value)) direction = ui::mission_control::GridDirection::Right;
  if (std::holds_alternative<In::Up>(input.value)) direction = ui::mission_control::GridDirection::Up;
  if (std::holds_alternative<In::Down>(input.value)) direction = ui::mission_control::GridDirection::Down;
  if (direction) {
    if (!state.selection || n == 0) return;
    const std::size_t i = std::min(selected, n - 1);
    const bool back = *direction == ui::mission_control::GridDirection::Left ||
                      *direction == ui::mission_control::GridDirection::Up;
    // The Current view is one ring in list order, wherever the windows sit.
    const std::size_t next =
        current ? (back ? (i + n - 1) % n : (i + 1) % n) : ui::mission_control::workspace_grid_step(n, i, *direction);
    select(next);
    return;
  }
  if (std::holds_alternative<In::Activate>(input.value)) {
    overlay_->activate_selection();
    return;
  }
  if (const auto* cycle = std::get_if<In::Cycle>(&input.value)) {
    if (n == 0) return;
    const std::size_t base = std::min(selected, n - 1);
    select(cycle->forward ? (base + 1) % n : (base + n - 1) % n);
    return;
  }
  if (const auto* click = std::get_if<In::Click>(&input.value)) {
    auto hit = item_at(click->point);
    if (!hit) {
      overlay_->emit_action(a::MissionControlAction{a::MissionControlAction::Dismiss{}});
      return;
    }
    select(*hit);
    overlay_->activate_selection();
    return;
  }
  const auto& move = std::get<In::Move>(input.value);
  if (auto hit = item_at(move.point)) select(*hit);
}

}  // namespace quarn_wm::actor::mission_control
