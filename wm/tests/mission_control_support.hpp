#pragma once
// What the mission-control tests share: a stand-in reactor on a thread of
// its own that answers workspace queries and keeps the commands it gets,
// workspace and window records, and turning the main queue until it is idle.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "actor/reactor/event.hpp"
#include "actor/reactor/query.hpp"
#include "common/config.hpp"
#include "common/default_config.hpp"
#include "platform/ui/layer.hpp"
#include "platform/ui/overlay_server.hpp"
#include "platform/ui/screen_capture.hpp"
#include "sim_fixture.hpp"
#include "velmora/run_loop.hpp"

namespace quarn_wm::testing {

// Answers every workspace query with `answer`; keeps every command.
class StandInReactor {
 public:
  StandInReactor() {
    auto [tx, rx] = velmora::channel<actor::reactor::Event>();
    tx_.emplace(std::move(tx));
    thread_ = std::thread([this, rx = std::move(rx)]() mutable {
      while (auto env = rx.recv()) {
        actor::reactor::Event& e = env->message;
        if (auto* q = e.get<actor::reactor::Event::Query>()) {
          auto* reply = std::get_if<actor::reactor::Query::Reply<std::vector<actor::reactor::RuntimeWorkspaceData>>>(
              &q->query.resp);
          std::lock_guard lock(m_);
          ++queries_;
          if (reply) std::move(*reply).send(answer_);
        } else if (auto* c = e.get<actor::reactor::Event::Command>()) {
          std::lock_guard lock(m_);
          commands_.push_back(c->command);
        }
      }
    });
  }
  ~StandInReactor() {
    tx_.reset();
    thread_.join();
  }
  velmora::Sender<actor::reactor::Event> sender() const { return *tx_; }
  void answer(std::vector<actor::reactor::RuntimeWorkspaceData> list) {
    std::lock_guard lock(m_);
    answer_ = std::move(list);
  }
  int queries() {
    std::lock_guard lock(m_);
    return queries_;
  }
  std::vector<quarn_protocol::Command> commands() {
    std::lock_guard lock(m_);
    return commands_;
  }
  // Waits (generously) until `n` commands have arrived.
  bool wait_commands(std::size_t n) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (commands().size() < n)
      if (std::chrono::steady_clock::now() > end) return false;
      else std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
  }

  // The sender goes first, so the thread ends.
 private:
  std::optional<velmora::Sender<actor::reactor::Event>> tx_;
  std::mutex m_;
  std::vector<actor::reactor::RuntimeWorkspaceData> answer_;
  std::vector<quarn_protocol::Command> commands_;
  int queries_ = 0;
  std::thread thread_;
};

inline actor::reactor::RuntimeWindowSummary mc_window(uint32_t idx, velmora::platform::Rect frame,
                                                   std::optional<uint32_t> window_server_id, bool focused = false) {
  actor::reactor::RuntimeWindowSummary w;
  w.id = {812, idx};
  w.frame = frame;
  w.is_focused = focused;
  if (window_server_id) w.window_server_id = sys::window_server::WindowServerId{*window_server_id};
  return w;
}

inline actor::reactor::RuntimeWorkspaceData mc_workspace(std::string id, std::string name,
                                                         std::vector<actor::reactor::RuntimeWindowSummary> windows,
                                                         bool active = false) {
  actor::reactor::RuntimeWorkspaceData w;
  w.id = std::move(id);
  w.name = std::move(name);
  w.windows = std::move(windows);
  w.window_count = w.windows.size();
  w.is_active = active;
  return w;
}

inline config::Config mc_config(bool enabled, bool fade = false, double fade_ms = 180.0) {
  auto c = config::Config::parse(config::default_config_text());
  EXPECT_TRUE(c);
  c->settings.ui.mission_control.enabled = enabled;
  c->settings.ui.mission_control.fade_enabled = fade;
  c->settings.ui.mission_control.fade_duration_ms = fade_ms;
  return *c;
}

// Runs what is queued on this thread's loop (the main queue) until nothing is.
inline void turn_main_queue() {
  for (int i = 0; i < 1000 && velmora::RunLoop::current().run_once(velmora::Nanos(0)); ++i) {
  }
}

// A desktop with a 1440 × 900 display, a fresh window server and capture service.
class MissionControlTest : public SimDesktopTest {
 protected:
  void SetUp() override {
    SimDesktopTest::SetUp();
    velmora::ui::overlay_server::reset();
    velmora::ui::screen_capture::reset();
    velmora::ui::TransactionLog::clear();
    for (uint32_t id : {601u, 602u, 603u, 604u, 605u, 606u}) {
      velmora::platform::WindowSpec w;
      w.id = id;
      w.pid = 812;
      w.title = "window " + std::to_string(id);
      w.frame = {100, 100, 600, 400};
      desk().openWindow(w);
    }
  }
  void TearDown() override {
    velmora::ui::screen_capture::reset();
    EXPECT_TRUE(velmora::ui::screen_capture::waitIdle(std::chrono::seconds(20)));
    turn_main_queue();
    SimDesktopTest::TearDown();
  }
};

}  // namespace quarn_wm::testing
