#include "input_domain/input_events.hpp"

#include <array>

namespace velmora::share::input {
namespace {

constexpr std::array<SemanticKey, 75> kAll = [] {
  std::array<SemanticKey, 75> a{};
  for (size_t i = 0; i < a.size(); ++i) a[i] = static_cast<SemanticKey>(i);
  return a;
}();
static_assert(static_cast<size_t>(SemanticKey::f12) + 1 == kAll.size());

}  // namespace

std::span<const SemanticKey> allSemanticKeys() { return kAll; }

}  // namespace velmora::share::input
