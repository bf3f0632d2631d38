#pragma once
// What the menu-bar tests share: a fresh desktop, toolkit and menus, the
// fixed-advance measurer, the channels the status item posts to, and
// snapshots of the reactor with workspaces and windows.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "actor/reactor/event.hpp"
#include "platform/desktop.hpp"
#include "platform/testing/process_state.hpp"
#include "platform/ui/application.hpp"
#include "platform/ui/menu.hpp"
#include "platform/ui/text.hpp"
#include "sim_fixture.hpp"
#include "ui/menu_bar/menu_action.hpp"
#include "velmora/channel.hpp"

namespace quarn_wm::testing {

class MenuBarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    velmora::platform::testing::resetProcessState();
    velmora::ui::Application::shared().resetForTesting();
    velmora::ui::resetMenusForTesting();
  }
  void TearDown() override {
    velmora::ui::resetMenusForTesting();
    velmora::ui::Application::shared().resetForTesting();
  }

  velmora::ui::ScopedTextMeasurer measurer_{std::make_shared<velmora::ui::FixedAdvanceMeasurer>()};
  std::pair<velmora::Sender<ui::menu_bar::MenuAction>, velmora::Receiver<ui::menu_bar::MenuAction>> actions_ =
      velmora::channel<ui::menu_bar::MenuAction>();
  std::pair<velmora::Sender<actor::reactor::Event>, velmora::Receiver<actor::reactor::Event>> reactor_ =
      velmora::channel<actor::reactor::Event>();
};

inline actor::reactor::RuntimeWorkspaceData workspace(std::string id, std::uint64_t index, std::string name,
                                                      bool active, std::vector<model::CGRect> frames = {},
                                                      std::string mode = "traditional") {
  actor::reactor::RuntimeWorkspaceData ws;
  ws.id = std::move(id);
  ws.index = index;
  ws.name = std::move(name);
  ws.layout_mode = std::move(mode);
  ws.is_active = active;
  for (const auto& f : frames) {
    actor::reactor::RuntimeWindowSummary w;
    w.frame = f;
    ws.windows.push_back(w);
  }
  ws.window_count = ws.windows.size();
  return ws;
}

inline ui::menu_bar::DisplayWorkspaces display(std::string uuid, std::uint64_t space,
                                               std::vector<actor::reactor::RuntimeWorkspaceData> workspaces,
                                               bool active) {
  return {std::move(uuid), std::move(workspaces), sys::screen::SpaceId{space}, active};
}

// Where snapshots go: build/test-artifacts, found above the test program.
inline std::filesystem::path artifacts_folder() {
  std::error_code ec;
  std::filesystem::path at = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path();
  while (!at.empty() && at != at.root_path()) {
    if (std::filesystem::exists(at / "CMakeCache.txt")) break;
    at = at.parent_path();
  }
  std::filesystem::path out = (at.empty() || at == at.root_path() ? std::filesystem::temp_directory_path() : at) /
                              "test-artifacts";
  std::filesystem::create_directories(out, ec);
  return out;
}

}  // namespace quarn_wm::testing
