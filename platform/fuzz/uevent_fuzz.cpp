#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/power_source.hpp"

// Kernel uevent datagrams: read or ignored, never a crash; a datagram that
// counts names its subsystem.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view datagram(reinterpret_cast<const char*>(data), size);
  if (velmora::platform::power::isPowerSupplyUevent(datagram) &&
      datagram.find("SUBSYSTEM=power_supply") == std::string_view::npos)
    std::abort();
  return 0;
}
