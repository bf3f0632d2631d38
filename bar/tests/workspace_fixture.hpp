#pragma once
// What the workspace tests share: the fake window manager served under the
// name the bar looks up (QuarnIPC::serviceName(), fixed for the process) in
// a Mach namespace of the test's own, and a world of two displays.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/testing/mach_testing.hpp"
#include "quarn_wm/fake_quarn_wm.hpp"
#include "velmora/run_loop.hpp"
#include "workspace/quarn_ipc.hpp"

namespace velmora::bar::testing {

// Workspaces 0 and 1 on display A (0 active), 2 and 3 on display B (2
// active, 3 empty); pids and window numbers are small and distinct.
inline fakes::FakeWorkspaceWorld twoDisplayWorld() {
  using W = fakes::FakeWorkspaceWorld;
  W world;
  world.workspaces = {
      W::Workspace{0, "Main", true, {{"Editor", 501, 7}, {"Mail", 612, 9}}, "A"},
      W::Workspace{1, "Dev", false, {{"Terminal", 700, 11}}, "A"},
      W::Workspace{2, "Web", true, {{"Browser", 801, 21}}, "B"},
      W::Workspace{3, "Spare", false, {}, "B"},
  };
  return world;
}

class FakeWindowManager {
 public:
  FakeWindowManager() = default;
  // Registers the service and answers from `service`.
  ::testing::AssertionResult start(fakes::FakeWorkspaceService& service) {
    auto started = fakes::FakeQuarnWm::start(QuarnIPC::serviceName());
    if (!started) return ::testing::AssertionFailure() << started.error();
    wm = std::move(*started);
    wm->keep_subscribers(true);
    wm->answer_all_with(service.responder());
    return ::testing::AssertionSuccess();
  }
  void stop() { wm.reset(); }

  platform::mach::testing::Namespace ns;
  std::unique_ptr<fakes::FakeQuarnWm> wm;
};

// Runs the loop until `done` holds or a generous real-time deadline passes.
inline bool pumpUntil(RunLoop& loop, const std::function<bool()>& done,
                      std::chrono::milliseconds deadline = std::chrono::seconds(10)) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    loop.run_once(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace velmora::bar::testing
