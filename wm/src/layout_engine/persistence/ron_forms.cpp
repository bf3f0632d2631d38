#include "layout_engine/persistence/ron_forms.hpp"

namespace quarn_wm::layout::persistence {

bool read_key_fields(ron::Reader& r, std::uint32_t* idx, std::uint32_t* version) {
  static constexpr std::array<std::string_view, 2> kFields{"idx", "version"};
  std::uint32_t i = 0, v = 0;
  if (!read_record(r, "SlotKey", kFields, 0b11,
                   [&](std::size_t field) { return field == 0 ? r.read_integer(i) : r.read_integer(v); }))
    return false;
  *idx = i;
  *version = normalised_key_version(i, v);
  return true;
}

}  // namespace quarn_wm::layout::persistence
