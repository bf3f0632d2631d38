#pragma once
// Command subscriptions' executor: one process per subscription and event,
// started with the event in QUARN_* variables and as its last argument,
// /dev/null as its standard streams, a process group of its own and no other
// descriptor; never waited for, reaped when it exits.
//
//   DefaultCliExecutor exec;
//   auto pid = exec.execute(event, CliSubscription{"notify-send", {"-u", "low"}});
//   // runs: notify-send -u low '{"type":"workspace_changed",...}'
#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

#include "quarn_protocol/events.hpp"
#include "velmora/result.hpp"

namespace quarn_wm::ipc {

struct CliSubscription {
  std::string command;
  std::vector<std::string> args;
  bool operator==(const CliSubscription&) const = default;
};

class CliExecutor {
 public:
  virtual ~CliExecutor() = default;
  // The started process's id, once it has been started.
  virtual velmora::Result<pid_t> execute(const quarn_protocol::QuarnEvent& event, const CliSubscription& sub) = 0;
};

class DefaultCliExecutor final : public CliExecutor {
 public:
  velmora::Result<pid_t> execute(const quarn_protocol::QuarnEvent& event, const CliSubscription& sub) override;
};

// The workspace id as commands see it: idx then version in decimal, filled
// with spaces on the right to 8 characters ("31      ").
std::string workspace_id_text(const quarn_protocol::WorkspaceId& id);

// The event's variables but QUARN_EVENT_JSON, by name.
std::map<std::string, std::string> event_variables(const quarn_protocol::QuarnEvent& event);

}  // namespace quarn_wm::ipc
