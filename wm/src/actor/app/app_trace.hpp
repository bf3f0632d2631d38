#pragma once
// The timed accessibility call of the application actor (app_state.hpp).
#include <string>
#include <string_view>

#include "sys/axuielement.hpp"
#include "velmora/clock.hpp"
#include "velmora/log.hpp"
#include "velmora/run_loop.hpp"

namespace quarn_wm::actor::app {

// Where the application actor's log lines go.
inline constexpr std::string_view kLogTarget = "quarn_wm::actor::app";

// "NotFound", "Ax(-25200)".
std::string error_debug(const sys::axuielement::Error& e);
// A duration as the logs show it: "850ns", "12.5µs", "3.2ms", "1.5s".
std::string duration_debug(velmora::Nanos d);
// The failure records of `trace`.
void log_trace_failure(std::string_view description, const sys::axuielement::AXUIElement& element,
                       const sys::axuielement::Error& e);

template <class F>
auto trace(std::string_view description, const sys::axuielement::AXUIElement& element, F&& operation) {
  // Timed, and the duration's text made, only for a listener.
  if (!velmora::log::enabled(velmora::log::Level::Trace, kLogTarget)) {
    auto result = operation();
    if (!result) log_trace_failure(description, element, result.error());
    return result;
  }
  velmora::Clock& clock = velmora::RunLoop::current().clock();
  const velmora::Nanos started = clock.monotonic();
  auto result = operation();
  const velmora::Nanos elapsed = clock.monotonic() - started;
  velmora::log::trace(kLogTarget, description, {{"time", duration_debug(elapsed)}});
  if (!result) log_trace_failure(description, element, result.error());
  return result;
}

}  // namespace quarn_wm::actor::app
