#include "ipc/dispatch.hpp"

#include <type_traits>

#include "actor/reactor/reactor.hpp"
#include "ipc/reply.hpp"
#include "quarn_protocol/response.hpp"

namespace quarn_wm::ipc {
namespace {

namespace qp = quarn_protocol;
using R = qp::QuarnRequest;

std::optional<model::SpaceId> model_space(const std::optional<qp::SpaceId>& s) {
  if (!s) return std::nullopt;
  return model::SpaceId{s->value};
}

template <class Runtime>
auto protocol_list(const std::vector<Runtime>& items) {
  std::vector<decltype(ar::to_protocol(items.front()))> out;
  out.reserve(items.size());
  for (const Runtime& item : items) out.push_back(ar::to_protocol(item));
  return out;
}

template <class Runtime>
std::string list_reply(const std::vector<Runtime>& items) {
  return encode_record_reply(protocol_list(items));
}

std::string layout_state_reply(const std::optional<qp::LayoutStateData>& state, std::string_view missing) {
  if (!state) return encode_error_reply(missing);
  return encode_record_reply(*state);
}

}  // namespace

std::variant<model::SpaceId, std::string> resolve_display_space(
    const std::vector<std::pair<std::string, std::optional<model::SpaceId>>>& displays, std::string_view uuid) {
  for (const auto& [display_uuid, space] : displays) {
    if (display_uuid != uuid) continue;
    if (space) return *space;
    break;
  }
  return encode_error_reply(qp::display_not_found(uuid));
}

namespace {
// The answer for the display's current space, or the display's error reply.
template <class F>
std::string on_display(ReactorQueries& reactor, std::string_view uuid, F answer) {
  auto space = resolve_display_space(reactor.display_spaces(), uuid);
  if (auto* err = std::get_if<std::string>(&space)) return std::move(*err);
  return answer(std::get<model::SpaceId>(space));
}
}  // namespace

std::string dispatch_reactor_request(ReactorQueries& reactor, const qp::QuarnRequest& request) {
  return std::visit(
      [&](const auto& req) -> std::string {
        using T = std::decay_t<decltype(req)>;
        if constexpr (std::is_same_v<T, R::GetWorkspaces>) {
          return list_reply(reactor.query_workspaces(model_space(req.space_id)));
        } else if constexpr (std::is_same_v<T, R::GetWorkspacesForDisplay>) {
          return on_display(reactor, req.display_uuid, [&](model::SpaceId space) {
            return list_reply(reactor.query_workspaces(space));
          });
        } else if constexpr (std::is_same_v<T, R::GetDisplays>) {
          return list_reply(reactor.query_displays());
        } else if constexpr (std::is_same_v<T, R::GetWindows>) {
          return list_reply(reactor.query_windows(model_space(req.space_id)));
        } else if constexpr (std::is_same_v<T, R::GetWindowsForDisplay>) {
          return on_display(reactor, req.display_uuid, [&](model::SpaceId space) {
            return list_reply(reactor.query_windows(space));
          });
        } else if constexpr (std::is_same_v<T, R::GetWindowInfo>) {
          std::optional<ar::RuntimeWindowData> window = reactor.window_data(req.window_id);
          if (!window) return encode_error_reply(qp::kWindowNotFound);
          return encode_record_reply(ar::to_protocol(*window));
        } else if constexpr (std::is_same_v<T, R::GetLayoutState>) {
          return layout_state_reply(reactor.query_layout_state(model_space(req.space_id), req.workspace_id),
                                    qp::kSpaceOrWorkspaceNotFound);
        } else if constexpr (std::is_same_v<T, R::GetLayoutStateForDisplay>) {
          return on_display(reactor, req.display_uuid, [&](model::SpaceId space) {
            return layout_state_reply(reactor.query_layout_state(space, req.workspace_id), qp::kWorkspaceNotFound);
          });
        } else if constexpr (std::is_same_v<T, R::GetWorkspaceLayouts>) {
          return list_reply(reactor.query_workspace_layouts(model_space(req.space_id), req.workspace_id));
        } else if constexpr (std::is_same_v<T, R::GetWorkspaceLayoutsForDisplay>) {
          return on_display(reactor, req.display_uuid, [&](model::SpaceId space) {
            return list_reply(reactor.query_workspace_layouts(space, req.workspace_id));
          });
        } else if constexpr (std::is_same_v<T, R::GetApplications>) {
          return list_reply(reactor.query_applications());
        } else if constexpr (std::is_same_v<T, R::GetMetrics>) {
          return encode_value_reply(true, reactor.query_metrics());
        } else if constexpr (std::is_same_v<T, R::GetBindingMode>) {
          return encode_text_reply(reactor.binding_mode());
        } else if constexpr (std::is_same_v<T, R::ExecuteCommand>) {
          std::optional<qp::Command> command;
          std::visit(
              [&](const auto& c) {
                if constexpr (!std::is_same_v<std::decay_t<decltype(c)>, qp::ConfigCommand>) command = qp::Command{c};
              },
              req.command.value);
          if (!command) return encode_error_reply(qp::kUnsupportedRequest);
          ar::CommandResult result = reactor.process_command(std::move(*command), std::nullopt);
          if (result.error) return encode_error_reply(*result.error);
          return encode_text_reply(qp::kCommandExecuted);
        } else if constexpr (std::is_same_v<T, R::SwitchWorkspaceForDisplay>) {
          std::optional<model::SpaceId> space;
          for (const auto& [uuid, display_space] : reactor.display_spaces())
            if (uuid == req.display_uuid) {
              space = display_space;
              break;
            }
          if (!space || req.index >= reactor.query_workspaces(*space).size())
            return encode_error_reply(qp::kDisplayOrWorkspaceNotFound);
          reactor.set_active_space(*space);
          // The switch names the display: it acts there whatever holds the focus.
          (void)reactor.process_command(qp::Command{qp::LayoutCommand{qp::LayoutCommand::SwitchToWorkspace{req.index}}},
                                        req.display_uuid);
          return encode_text_reply(qp::kWorkspaceSwitchRequested);
        } else {
          return encode_error_reply(qp::kUnsupportedRequest);
        }
      },
      request.value);
}

// ---- the real reactor ----

std::vector<ar::RuntimeWorkspaceData> ReactorAdapter::query_workspaces(std::optional<model::SpaceId> space) {
  return r_.query_workspaces(space);
}
std::vector<ar::RuntimeWindowData> ReactorAdapter::query_windows(std::optional<model::SpaceId> space) {
  return r_.query_windows(space);
}
std::vector<ar::RuntimeDisplayData> ReactorAdapter::query_displays() { return r_.query_displays(); }
std::vector<ar::RuntimeApplicationData> ReactorAdapter::query_applications() { return r_.query_applications(); }
std::optional<quarn_protocol::LayoutStateData> ReactorAdapter::query_layout_state(std::optional<model::SpaceId> space,
                                                                                  std::optional<std::uint64_t> index) {
  return r_.query_layout_state(space, index);
}
std::vector<ar::RuntimeWorkspaceLayoutData> ReactorAdapter::query_workspace_layouts(
    std::optional<model::SpaceId> space, std::optional<std::uint64_t> index) {
  return r_.query_workspace_layouts(space, index);
}
velmora::json::Value ReactorAdapter::query_metrics() { return r_.query_metrics(); }
std::optional<ar::RuntimeWindowData> ReactorAdapter::window_data(model::WindowId window) {
  return r_.window_data(window);
}
std::string ReactorAdapter::binding_mode() { return r_.binding_mode; }
std::vector<std::pair<std::string, std::optional<model::SpaceId>>> ReactorAdapter::display_spaces() {
  std::vector<std::pair<std::string, std::optional<model::SpaceId>>> out;
  for (const auto& screen : r_.space_state.screens) out.emplace_back(screen.display_uuid, screen.space);
  return out;
}
void ReactorAdapter::set_active_space(model::SpaceId space) { r_.space_state.command_space = space; }
ar::CommandResult ReactorAdapter::process_command(quarn_protocol::Command command,
                                                 std::optional<std::string> display_uuid) {
  return r_.process_event_with_result(ar::Event::Command{std::move(command), std::move(display_uuid)});
}

}  // namespace quarn_wm::ipc
