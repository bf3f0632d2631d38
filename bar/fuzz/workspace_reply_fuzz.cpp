// A reply or event message's payload as any bytes: the envelope before the
// first NUL or nothing, an event type only when it is a string, and a reply's
// data decoded as a workspace list or refused, never a crash.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "workspace/quarn_ipc.hpp"
#include "workspace/workspace_records.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using velmora::bar::QuarnIPC;
  const std::string_view payload(reinterpret_cast<const char*>(data), size);
  auto envelope = QuarnIPC::jsonEnvelope(payload);
  if (envelope && payload.find('\0') == std::string_view::npos) std::abort();
  if (!envelope) return 0;
  if (const auto* type = envelope->find("type"); type && type->is_string()) (void)type->as_string().size();
  if (const auto* reply = envelope->find("data")) {
    auto list = velmora::bar::workspaceListFrom(*reply);
    if (list && !reply->is_array()) std::abort();
  }
  return 0;
}
