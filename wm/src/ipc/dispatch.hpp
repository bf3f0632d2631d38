#pragma once
// Answers of the reactor route: the queries and commands that the reactor
// answers at once from its own state, on its own thread, while the IPC
// server holds it as its only writer.
//
//   ReactorQueries& reactor = ...;       // the real reactor, or a stand-in in tests
//   std::string payload = dispatch_reactor_request(reactor, request);   // JSON and NUL
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "actor/reactor/command_result.hpp"
#include "actor/reactor/query.hpp"
#include "quarn_protocol/request.hpp"
#include "quarn_protocol/wm_command.hpp"

namespace quarn_wm::actor::reactor {
class Reactor;
}

namespace quarn_wm::ipc {

namespace ar = actor::reactor;

// What the dispatch reads and does on the reactor.
class ReactorQueries {
 public:
  virtual ~ReactorQueries() = default;
  virtual std::vector<ar::RuntimeWorkspaceData> query_workspaces(std::optional<model::SpaceId> space) = 0;
  virtual std::vector<ar::RuntimeWindowData> query_windows(std::optional<model::SpaceId> space) = 0;
  virtual std::vector<ar::RuntimeDisplayData> query_displays() = 0;
  virtual std::vector<ar::RuntimeApplicationData> query_applications() = 0;
  virtual std::optional<quarn_protocol::LayoutStateData> query_layout_state(std::optional<model::SpaceId> space,
                                                                            std::optional<std::uint64_t> index) = 0;
  virtual std::vector<ar::RuntimeWorkspaceLayoutData> query_workspace_layouts(std::optional<model::SpaceId> space,
                                                                              std::optional<std::uint64_t> index) = 0;
  virtual velmora::json::Value query_metrics() = 0;
  virtual std::optional<ar::RuntimeWindowData> window_data(model::WindowId window) = 0;
  virtual std::string binding_mode() = 0;
  // Each display's UUID and current space, in the reactor's order.
  virtual std::vector<std::pair<std::string, std::optional<model::SpaceId>>> display_spaces() = 0;
  // The space the reactor treats as focused.
  virtual void set_active_space(model::SpaceId space) = 0;
  // Processes the command at once, on the display it names (its UUID) or,
  // naming none, on the focused display; its failure text when it really failed.
  virtual ar::CommandResult process_command(quarn_protocol::Command command,
                                            std::optional<std::string> display_uuid) = 0;
};

// The real reactor behind those operations.
class ReactorAdapter final : public ReactorQueries {
 public:
  explicit ReactorAdapter(ar::Reactor& reactor) : r_(reactor) {}
  std::vector<ar::RuntimeWorkspaceData> query_workspaces(std::optional<model::SpaceId> space) override;
  std::vector<ar::RuntimeWindowData> query_windows(std::optional<model::SpaceId> space) override;
  std::vector<ar::RuntimeDisplayData> query_displays() override;
  std::vector<ar::RuntimeApplicationData> query_applications() override;
  std::optional<quarn_protocol::LayoutStateData> query_layout_state(std::optional<model::SpaceId> space,
                                                                    std::optional<std::uint64_t> index) override;
  std::vector<ar::RuntimeWorkspaceLayoutData> query_workspace_layouts(std::optional<model::SpaceId> space,
                                                                      std::optional<std::uint64_t> index) override;
  velmora::json::Value query_metrics() override;
  std::optional<ar::RuntimeWindowData> window_data(model::WindowId window) override;
  std::string binding_mode() override;
  std::vector<std::pair<std::string, std::optional<model::SpaceId>>> display_spaces() override;
  void set_active_space(model::SpaceId space) override;
  ar::CommandResult process_command(quarn_protocol::Command command, std::optional<std::string> display_uuid) override;

 private:
  ar::Reactor& r_;
};

// The space of the first display whose UUID equals `uuid` byte for byte, or
// the complete error reply "Display not found: {}".
std::variant<model::SpaceId, std::string> resolve_display_space(
    const std::vector<std::pair<std::string, std::optional<model::SpaceId>>>& displays, std::string_view uuid);

// The reply payload of a reactor-route request (JSON and NUL). Other kinds
// answer "Unsupported request".
std::string dispatch_reactor_request(ReactorQueries& reactor, const quarn_protocol::QuarnRequest& request);

}  // namespace quarn_wm::ipc
