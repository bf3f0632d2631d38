#pragma once
// What the control tests run on: a private simulated desktop with one
// 1440x900 display, its event system and a fake clock, a connected scripted
// session behind a session reference, and a permission system the test sets.
#include <atomic>
#include <cstdint>
#include <memory>

#include "delivery/input_sender.hpp"
#include "fake_session.hpp"
#include "input_capability/input_capability.hpp"
#include "platform/desktop.hpp"
#include "platform/input/event_system.hpp"
#include "velmora/clock.hpp"

namespace velmora::share::testing {

struct FakePermissions : InputCapabilitySystem {
  std::atomic<bool> trusted{true}, listening{true};
  bool accessibilityTrusted() override { return trusted; }
  void requestAccessibility() override {}
  bool listenEventAccessGranted() override { return listening; }
  void requestListenEventAccess() override {}
};

struct ControlDesk {
  platform::SimDesktop desk;
  platform::input::EventSystem es{desk};
  FakeClock clock;
  std::shared_ptr<SessionReference> reference = std::make_shared<SessionReference>();
  std::shared_ptr<FakeSession> session = std::make_shared<FakeSession>();
  std::shared_ptr<FakePermissions> permissions = std::make_shared<FakePermissions>();

  // The session is connected and announces these helper capabilities.
  explicit ControlDesk(uint32_t helperCapabilities) {
    platform::Scenario sc;
    sc.displays = {{.id = 1, .bounds = {0, 0, 1440, 900}}};
    desk.load(sc);
    session->setConnected(true);
    reference->set(session, {helperCapabilities});
  }
};

}  // namespace velmora::share::testing
