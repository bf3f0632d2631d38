// Outside texts as the service's status, input-sharing.json, the control
// command's argument and adb's listings: no crash, and what is accepted is
// written in a form that reads back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "sharing/input_sharing_nearby.hpp"
#include "sharing/input_sharing_protocol.hpp"
#include "velmora/json.hpp"

namespace is = velmora_ui::input_sharing;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto v = velmora::json::parse(text)) {
    if (auto status = is::NativeStatus::parse(*v)) {
      is::Status whole;
      whole.native = *status;
      whole.selected = is::Selection::initial();
      auto again = is::NativeStatus::parse(is::to_json_value(whole));
      if (!again || *again != *status) std::abort();
    }
    (void)is::ControlInput::read(*v);
  }
  if (auto selection = is::parse_selection(text); selection && is::Selection::validate(*selection)) {
    auto again = is::parse_selection(is::selection_json(*selection));
    if (!again || *again != *selection) std::abort();
  }
  for (const auto& peer : is::nearby::peers(text))
    if (!is::nearby::token(peer.name)) std::abort();
  for (const auto& device : is::nearby::device_list(text))
    if (!is::nearby::token(device.serial)) std::abort();
  return 0;
}
