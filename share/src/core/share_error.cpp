#include "core/share_error.hpp"

#include <array>

namespace velmora::share {
namespace {

constexpr std::array<ShareError, 21> kAll = [] {
  std::array<ShareError, 21> a{};
  for (size_t i = 0; i < a.size(); ++i) a[i] = static_cast<ShareError>(i);
  return a;
}();
static_assert(static_cast<size_t>(ShareError::helperExited) + 1 == kAll.size());

}  // namespace

std::span<const ShareError> allShareErrors() { return kAll; }

std::string_view rawValue(ShareError e) { return serde::Codec<ShareError>::written_name(e); }

std::optional<ShareError> shareError(std::string_view word) {
  if (const auto* n = serde::Codec<ShareError>::by_name(word)) return n->value;
  return std::nullopt;
}

}  // namespace velmora::share
