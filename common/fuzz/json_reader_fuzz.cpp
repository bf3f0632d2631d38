// The JSON reader on hostile bytes: it must never crash or hang, whatever it
// accepts must survive a write and read back unchanged, and record decoding of
// an accepted value must fail cleanly rather than misbehave.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "velmora/json.hpp"
#include "velmora/serde.hpp"

namespace {

struct Probe {
  bool flag = false;
  uint32_t count = 0;
  std::optional<double> ratio;
  std::vector<std::string> names;
  std::map<std::string, int64_t> table;
};
constexpr auto describe(velmora::serde::of<Probe>) {
  using namespace velmora::serde;
  return record<Probe>("Probe", field("flag", &Probe::flag), field("count", &Probe::count),
                       field("ratio", &Probe::ratio), field("names", &Probe::names),
                       field("table", &Probe::table));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace json = velmora::json;
  std::string_view in(reinterpret_cast<const char*>(data), size);
  for (auto policy : {json::DuplicateKeys::kKeepAll, json::DuplicateKeys::kLastWins, json::DuplicateKeys::kRefuse}) {
    auto v = json::parse(in, {.duplicates = policy});
    if (!v) {
      if (v.error().offset > size) std::abort();
      continue;
    }
    for (bool pretty : {false, true}) {
      const std::string text = json::write(*v, {.pretty = pretty});
      auto back = json::parse(text);
      if (!back || !(*back == *v)) std::abort();
    }
    (void)velmora::serde::from_json_text<Probe>(in);
    (void)velmora::serde::from_json_value<Probe>(*v, {.sorted_keys = true});
  }
  return 0;
}
