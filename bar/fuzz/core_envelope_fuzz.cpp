// A line from the core socket as any bytes: an envelope or nothing, never a
// crash; an accepted one names a module.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core_ipc/core_ipc_client.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto env = velmora::bar::CoreIPCEnvelope::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (env && env->module.empty()) std::abort();
  if (env && env->data && env->data->is_null()) std::abort();
  return 0;
}
