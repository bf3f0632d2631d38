// The RON reader on hostile bytes: untyped values and a described record must
// be read or refused with a positioned error, never crash or hang; a record
// that reads is written and read back to the same text.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "velmora/ron.hpp"
#include "velmora/serde.hpp"

namespace {

struct Win {
  int32_t pid = 0;
  uint32_t idx = 0;
};
constexpr auto describe(velmora::serde::of<Win>) {
  using namespace velmora::serde;
  return record<Win>("WindowId", field("pid", &Win::pid).required(), field("idx", &Win::idx).required())
      .unknown_fields(Unknown::kIgnore);
}

struct Probe {
  std::string name;
  std::vector<Win> windows;
  std::map<std::string, double> ratios;
  std::optional<Win> focused;
  std::pair<int64_t, uint8_t> pos{0, 0};
  float scale = 1;
  bool on = false;
};
constexpr auto describe(velmora::serde::of<Probe>) {
  using namespace velmora::serde;
  return record<Probe>("Layout", field("name", &Probe::name), field("windows", &Probe::windows),
                       field("ratios", &Probe::ratios), field("focused", &Probe::focused),
                       field("pos", &Probe::pos), field("scale", &Probe::scale), field("on", &Probe::on));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace ron = velmora::ron;
  namespace serde = velmora::serde;
  std::string_view in(reinterpret_cast<const char*>(data), size);
  {
    ron::Reader r(in);
    ron::Value v;
    if (r.read_prelude() && r.read_value(v)) (void)r.finish();
    if (r.failed() && r.error().text().empty()) std::abort();
  }
  auto p = serde::from_ron_text<Probe>(in);
  if (p) {
    auto text = serde::to_ron_text(*p);
    if (!text) std::abort();
    auto back = serde::from_ron_text<Probe>(*text);
    if (!back || serde::to_ron_text(*back).value() != *text) std::abort();
    (void)serde::to_debug_text(*p);
  }
  return 0;
}
