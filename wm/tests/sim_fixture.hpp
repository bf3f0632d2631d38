#pragma once
// A simulated desktop with one regular application and one window, and a log
// sink that keeps what the code under test wrote.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/desktop.hpp"
#include "platform/input/event_system.hpp"
#include "platform/testing/process_state.hpp"
#include "sys/app.hpp"
#include "velmora/channel.hpp"
#include "velmora/log.hpp"

namespace quarn_wm::testing {

struct LoggedRecord {
  velmora::log::Level level;
  std::string target, message;
  velmora::log::Fields fields;
};

class CapturingSink : public velmora::log::Sink {
 public:
  void on_record(const velmora::log::Record& r) override {
    std::lock_guard lock(m);
    records.push_back({r.level, std::string(r.target), std::string(r.message), r.fields});
  }
  int count(std::string_view message) {
    std::lock_guard lock(m);
    int n = 0;
    for (auto& r : records) n += r.message == message;
    return n;
  }
  std::mutex m;
  std::vector<LoggedRecord> records;
};

class SimDesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    velmora::platform::Scenario sc;
    sc.apps.push_back({.pid = 812, .bundleId = "com.example.editor", .name = "Editor"});
    velmora::platform::WindowSpec w;
    w.id = 40571;
    w.pid = 812;
    w.title = "Untitled";
    w.frame = {100, 100, 800, 600};
    sc.windows.push_back(w);
    // The observers of applications, and the launch callback of a controller,
    // that a test before left go with its desktop.
    quarn_wm::sys::app::forget_application_observers();
    quarn_wm::sys::app::clear_default_launch_callback();
    desk().load(sc);
    // The cursor at the display's centre again, wherever a test before left it.
    velmora::platform::input::EventSystem::shared().reset();
    sink = std::make_shared<CapturingSink>();
    velmora::log::add_sink(sink);
    velmora::log::set_filter(velmora::log::Filter::parse("trace"));
  }
  void TearDown() override {
    velmora::log::remove_sink(sink);
    velmora::log::set_filter(velmora::log::Filter());
    velmora::platform::testing::resetProcessState();
  }
  static velmora::platform::SimDesktop& desk() { return velmora::platform::SimDesktop::shared(); }
  std::shared_ptr<CapturingSink> sink;
};

// Every message queued in an inbox so far, without waiting.
template <class T>
std::vector<T> drain(velmora::Receiver<T>& rx) {
  std::vector<T> out;
  while (auto env = rx.try_recv()) out.push_back(std::move(env->message));
  return out;
}

}  // namespace quarn_wm::testing
