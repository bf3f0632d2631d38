#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/desktop_control.hpp"
#include "platform/desktop_scenario.hpp"
#include "velmora/json.hpp"

// The scenario reader and the control socket's command lines on one input:
// neither may crash; a command always gets one parseable reply line, and an
// accepted scenario always loads.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  static velmora::platform::SimDesktop desktop;
  if (auto sc = velmora::platform::parseScenario(in)) desktop.load(*sc);
  std::string reply = velmora::platform::DesktopControl::handleLine(desktop, in);
  if (reply.find('\n') != std::string::npos || !velmora::json::parse(reply)) std::abort();
  return 0;
}
