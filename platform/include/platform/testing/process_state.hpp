#pragma once
// The simulated desktop's process-wide state back to an empty scenario's, for
// the fixtures of tests that run many to a process: the desktop (and with it
// its settings and the user defaults), the built-in audio devices, nothing
// playing, the window-management record and the window-notification requests. What
// callers hold stays theirs: desktop subscriptions, settings observers and
// audio listeners are kept (and hear the fresh state), as SimDesktop::reset
// keeps them; a test takes off its own.
//
//   void SetUp() override { platform::testing::resetProcessState(); }
//
// Bootstrap namespaces need no reset: each lives in XDG_RUNTIME_DIR, which a
// Mach test sets to a folder of its own (platform/testing/mach_testing.hpp).

namespace velmora::platform::testing {

void resetProcessState();

}  // namespace velmora::platform::testing
