// A workspace list as any text: decoded whole or refused, never a crash; a
// decoded list has a signature and an icon plan within its cap.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "workspace/workspace_icons.hpp"
#include "workspace/workspace_records.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto list = velmora::bar::decodeWorkspaceList(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!list) return 0;
  (void)velmora::bar::workspaceSignature(*list);
  for (const auto& w : *list) {
    velmora::bar::ChipIconPlan plan(w.windows, 4);
    if (plan.shown.size() > 4 || plan.overflow < 0 || plan.shown.size() + size_t(plan.overflow) > w.windows.size())
      std::abort();
  }
  return 0;
}
