#pragma once
// The way the menu bar and mission control ask the reactor from their own
// thread: a query through the reactor's inbox, waited for without a limit.
// Never call it on the reactor thread, which alone could answer.
//
//   ReactorQueryHandle handle(reactor_inbox);
//   std::vector<RuntimeWorkspaceData> shown = handle.query_workspaces(std::nullopt);
#include <optional>
#include <utility>
#include <vector>

#include "actor/reactor/event.hpp"
#include "actor/reactor/query.hpp"

namespace quarn_wm::actor::reactor {

class ReactorQueryHandle {
 public:
  explicit ReactorQueryHandle(velmora::Sender<Event> inbox) : inbox_(std::move(inbox)) {}
  // Empty when the reactor has gone or dropped the query unanswered.
  std::vector<RuntimeWorkspaceData> query_workspaces(std::optional<model::SpaceId> space) const;

 private:
  velmora::Sender<Event> inbox_;
};

}  // namespace quarn_wm::actor::reactor
