#pragma once
// Shared pieces of the IPC server's tests: a thread-safe log capture, a
// reactor stand-in behind the dispatch's queries, and a local reply port
// whose answers a test reads back.
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ipc/dispatch.hpp"
#include "ipc/mach_server.hpp"
#include "platform/mach.hpp"
#include "platform/testing/mach_testing.hpp"
#include "sys/mach.hpp"
#include "velmora/log.hpp"

namespace ipc_test {

namespace pm = velmora::platform::mach;
namespace log = velmora::log;
namespace ar = quarn_wm::actor::reactor;
namespace qp = quarn_protocol;
using quarn_wm::model::SpaceId;

class LogLines : public log::Sink {
 public:
  void on_record(const log::Record& r) override {
    std::lock_guard lock(mu_);
    lines_.emplace_back(r.level, std::string(r.message));
  }
  std::vector<std::string> at(log::Level level) const {
    std::lock_guard lock(mu_);
    std::vector<std::string> out;
    for (const auto& [l, m] : lines_)
      if (l == level) out.push_back(m);
    return out;
  }
  std::size_t count(log::Level level, std::string_view prefix) const {
    std::size_t n = 0;
    for (const std::string& m : at(level)) n += m.rfind(prefix, 0) == 0;
    return n;
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::pair<log::Level, std::string>> lines_;
};

// Installs a capture at trace level for one scope.
struct ScopedLog {
  std::shared_ptr<LogLines> lines = std::make_shared<LogLines>();
  ScopedLog() {
    log::set_filter(log::Filter::parse("trace"));
    log::add_sink(lines);
  }
  ~ScopedLog() {
    log::remove_sink(lines);
    log::set_filter(log::Filter());
  }
  LogLines* operator->() const { return lines.get(); }
};

// The reactor's answers as plain data; records what it was told to do.
struct ReactorStandIn final : quarn_wm::ipc::ReactorQueries {
  std::map<std::uint64_t, std::vector<ar::RuntimeWorkspaceData>> workspaces;  // by space
  std::map<std::uint64_t, std::vector<ar::RuntimeWindowData>> windows;
  std::vector<ar::RuntimeDisplayData> displays;
  std::vector<ar::RuntimeApplicationData> applications;
  std::map<std::pair<std::uint64_t, std::uint64_t>, qp::LayoutStateData> layouts;  // (space, index)
  std::string mode = "default";
  std::vector<std::pair<std::string, std::optional<SpaceId>>> display_list;
  std::optional<SpaceId> active_space;
  std::vector<qp::Command> commands;
  std::vector<std::optional<std::string>> command_displays;  // the display each command named
  std::optional<std::string> command_error;
  std::optional<std::uint64_t> last_space_asked;

  std::vector<ar::RuntimeWorkspaceData> query_workspaces(std::optional<SpaceId> space) override {
    last_space_asked = space ? std::optional(space->value) : std::nullopt;
    return workspaces[space ? space->value : 0];
  }
  std::vector<ar::RuntimeWindowData> query_windows(std::optional<SpaceId> space) override {
    last_space_asked = space ? std::optional(space->value) : std::nullopt;
    return windows[space ? space->value : 0];
  }
  std::vector<ar::RuntimeDisplayData> query_displays() override { return displays; }
  std::vector<ar::RuntimeApplicationData> query_applications() override { return applications; }
  std::optional<qp::LayoutStateData> query_layout_state(std::optional<SpaceId> space,
                                                        std::optional<std::uint64_t> index) override {
    auto it = layouts.find({space ? space->value : 0, index.value_or(0)});
    if (it == layouts.end()) return std::nullopt;
    return it->second;
  }
  std::vector<ar::RuntimeWorkspaceLayoutData> query_workspace_layouts(std::optional<SpaceId> space,
                                                                      std::optional<std::uint64_t>) override {
    std::vector<ar::RuntimeWorkspaceLayoutData> out;
    for (const auto& w : workspaces[space ? space->value : 0])
      out.push_back({w.id, w.name, w.layout_mode, w.index, w.is_active});
    return out;
  }
  velmora::json::Value query_metrics() override {
    velmora::json::Object o;
    o.push_back("events", velmora::json::Value(std::uint64_t{3}));
    return velmora::json::Value(std::move(o));
  }
  std::optional<ar::RuntimeWindowData> window_data(qp::WindowId window) override {
    for (const auto& [space, list] : windows)
      for (const auto& w : list)
        if (w.id == window) return w;
    return std::nullopt;
  }
  std::string binding_mode() override { return mode; }
  std::vector<std::pair<std::string, std::optional<SpaceId>>> display_spaces() override { return display_list; }
  void set_active_space(SpaceId space) override { active_space = space; }
  ar::CommandResult process_command(qp::Command command, std::optional<std::string> display_uuid) override {
    commands.push_back(std::move(command));
    command_displays.push_back(std::move(display_uuid));
    return ar::CommandResult{command_error};
  }
};

// A cell over the stand-in; `busy` makes it refuse.
struct StandInCell final : quarn_wm::ipc::ReactorCell {
  explicit StandInCell(std::shared_ptr<ReactorStandIn> r) : reactor(std::move(r)) {}
  bool busy() const override { return is_busy; }
  std::string answer(const qp::QuarnRequest& request) override {
    return quarn_wm::ipc::dispatch_reactor_request(*reactor, request);
  }
  std::shared_ptr<ReactorStandIn> reactor;
  bool is_busy = false;
};

// A port of this process that requests name as their reply port.
struct ReplyPort {
  pm::port_t port = pm::testing::new_port(pm::MACH_PORT_QLIMIT_MAX);
  ~ReplyPort() {
    if (port) pm::port_mod_refs(port, pm::PortRight::Receive, -1);
  }
  pm::mach_msg_header_t header(std::int32_t id = 41) const {
    pm::mach_msg_header_t h{};
    h.msgh_bits = quarn_wm::sys::mach::kRequestBits;
    h.msgh_remote_port = port;
    h.msgh_id = id;
    return h;
  }
  // The next reply's payload, padding and all; none within the wait.
  std::optional<std::string> next(std::chrono::milliseconds wait = std::chrono::milliseconds(5000)) const {
    pm::testing::Message m;
    if (pm::msg_receive(port, m.bytes.data(), m.bytes.size(), wait) != pm::KERN_SUCCESS) return std::nullopt;
    return m.payload();
  }
  // The reply's text up to its first NUL.
  std::optional<std::string> next_text(std::chrono::milliseconds wait = std::chrono::milliseconds(5000)) const {
    auto p = next(wait);
    if (!p) return std::nullopt;
    return p->substr(0, p->find('\0'));
  }
};

}  // namespace ipc_test
