// A workspace's layout system read from an untrusted layout file: read or
// refused with a positioned message, never a crash. What reads is written,
// and that text reads again to a text of the same length (the hash maps'
// entries may come in another order).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "layout_engine/layout_system_kind.hpp"
#include "layout_engine/persistence/layout_state_ron.hpp"

namespace {

namespace ron = velmora::ron;
using quarn_wm::layout::LayoutSystemKind;

bool read(std::string_view text, LayoutSystemKind& out) {
  ron::Reader r(text);
  const bool ok = r.read_prelude() && quarn_wm::layout::persistence::read_layout_system(r, out) && r.finish();
  if (!ok && r.error().text().empty()) std::abort();
  return ok;
}

std::string write(const LayoutSystemKind& kind) {
  ron::Writer w;
  if (!quarn_wm::layout::persistence::write_layout_system(w, kind)) std::abort();
  return w.take();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  LayoutSystemKind kind;
  if (!read(text, kind)) return 0;
  const std::string once = write(kind);
  LayoutSystemKind back;
  if (!read(once, back)) std::abort();
  if (write(back).size() != once.size()) std::abort();
  return 0;
}
