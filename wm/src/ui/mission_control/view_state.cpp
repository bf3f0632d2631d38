#include "ui/mission_control/view_state.hpp"

#include "ui/overlay_events.hpp"

#include <fmt/format.h>

namespace quarn_wm::ui::mission_control {

std::string debug_text(const MissionControlAction& action) {
  if (const auto* s = std::get_if<MissionControlAction::SwitchToWorkspace>(&action.value))
    return fmt::format("SwitchToWorkspace({})", s->position);
  if (const auto* f = std::get_if<MissionControlAction::FocusWindow>(&action.value))
    return fmt::format("FocusWindow {{ window_id: WindowId {{ pid: {}, idx: {} }}, window_server_id: {} }}",
                       f->window_id.pid, f->window_id.idx,
                       f->window_server_id ? fmt::format("Some({})", *f->window_server_id) : "None");
  return "Dismiss";
}

std::string debug_text(const Event& event) {
  return std::visit(
      [](const auto& e) -> std::string {
        using T = std::decay_t<decltype(e)>;
        using In = MissionControlInput;
        if constexpr (std::is_same_v<T, ShowAll>) return "ShowAll";
        else if constexpr (std::is_same_v<T, ShowCurrent>) return "ShowCurrent";
        else if constexpr (std::is_same_v<T, Dismiss>) return "Dismiss";
        else if constexpr (std::is_same_v<T, RefreshCurrentWorkspace>) return "RefreshCurrentWorkspace";
        else if constexpr (std::is_same_v<T, PreviewReady>) return "PreviewReady";
        else if constexpr (std::is_same_v<T, Action>) return "Action(" + debug_text(e.action) + ")";
        else
          return "Input(" +
                 std::visit(
                     [](const auto& i) -> std::string {
                       using I = std::decay_t<decltype(i)>;
                       if constexpr (std::is_same_v<I, In::Dismiss>) return "Dismiss";
                       else if constexpr (std::is_same_v<I, In::Left>) return "Left";
                       else if constexpr (std::is_same_v<I, In::Right>) return "Right";
                       else if constexpr (std::is_same_v<I, In::Up>) return "Up";
                       else if constexpr (std::is_same_v<I, In::Down>) return "Down";
                       else if constexpr (std::is_same_v<I, In::Activate>) return "Activate";
                       else if constexpr (std::is_same_v<I, In::Cycle>) return i.forward ? "Cycle(true)" : "Cycle(false)";
                       else if constexpr (std::is_same_v<I, In::Click>)
                         return fmt::format("Click({}, {})", i.point.x, i.point.y);
                       else return fmt::format("Move({}, {})", i.point.x, i.point.y);
                     },
                     e.value.value) +
                 ")";
      },
      event);
}

}  // namespace quarn_wm::ui::mission_control
