#include <fmt/format.h>

#include <limits>
#include <optional>

#include "codec_impl.hpp"

namespace quarn_protocol {

namespace {

constexpr std::string_view kDebugPrefix = "WindowId { pid: ";
constexpr std::string_view kDebugSuffix = " }";
constexpr std::string_view kDebugSeparator = ", idx: ";

constexpr std::string_view kInvalidDebugString = "invalid WindowId debug string";
constexpr std::string_view kInvalidDebugPid = "invalid WindowId pid";
constexpr std::string_view kInvalidDebugIdx = "invalid WindowId idx";
constexpr std::string_view kZeroIndex = "window id index must be non-zero";
constexpr std::string_view kWindowIdExpected =
    "a window id object, tuple, or debug string like `WindowId { pid: 123, idx: 456 }`";

// Decimal digits with an optional sign, nothing else (no blanks); the value
// must fit the type.
template <class I>
std::optional<I> parse_decimal(std::string_view s, bool allow_minus) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || (allow_minus && s[0] == '-'))) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  // Accumulate towards the sign so the most negative value fits.
  I value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const I digit = static_cast<I>(c - '0');
    if (negative) {
      if (value < (std::numeric_limits<I>::min() + digit) / 10) return std::nullopt;
      value = static_cast<I>(value * 10 - digit);
    } else {
      if (value > (std::numeric_limits<I>::max() - digit) / 10) return std::nullopt;
      value = static_cast<I>(value * 10 + digit);
    }
  }
  return value;
}

}  // namespace

std::string debug_text(const WindowId& id) {
  return fmt::format("WindowId {{ pid: {}, idx: {} }}", id.pid, id.idx);
}

velmora::Result<WindowId> window_id_from_debug_text(std::string_view text) {
  if (text.size() <= 17 || !text.starts_with(kDebugPrefix) || !text.ends_with(kDebugSuffix))
    return velmora::fail(std::string(kInvalidDebugString));
  const std::string_view inner =
      text.substr(kDebugPrefix.size(), text.size() - kDebugPrefix.size() - kDebugSuffix.size());
  const auto sep = inner.find(kDebugSeparator);
  if (sep == std::string_view::npos) return velmora::fail(std::string(kInvalidDebugString));
  const auto pid = parse_decimal<std::int32_t>(inner.substr(0, sep), true);
  if (!pid) return velmora::fail(std::string(kInvalidDebugPid));
  const auto idx = parse_decimal<std::uint32_t>(inner.substr(sep + kDebugSeparator.size()), false);
  if (!idx) return velmora::fail(std::string(kInvalidDebugIdx));
  if (*idx == 0) return velmora::fail(std::string(kZeroIndex));
  return WindowId{*pid, *idx};
}

namespace detail {

template <>
Result<WindowId> Codec<WindowId>::decode(const Value& v) {
  if (v.is_string()) {
    auto id = window_id_from_debug_text(v.as_string());
    if (!id) return fail_at_end(v, id.error());
    return id;
  }
  WindowId id;
  if (v.is_object()) {
    bool have_pid = false, have_idx = false;
    for (const auto& m : v.as_object().members()) {
      // A repeated key keeps its last value.
      if (m.key == "pid") {
        auto pid = read_i32(m.value);
        if (!pid) return velmora::fail(pid.error());
        id.pid = *pid;
        have_pid = true;
      } else if (m.key == "idx") {
        auto idx = read_u32(m.value);
        if (!idx) return velmora::fail(idx.error());
        id.idx = *idx;
        have_idx = true;
      }
    }
    if (!have_pid) return fail_at_end(v, missing_field("pid"));
    if (!have_idx) return fail_at_end(v, missing_field("idx"));
  } else if (v.is_array()) {
    const auto& items = v.as_array();
    if (items.empty()) return fail_at_end(v, invalid_length(0, kWindowIdExpected));
    auto pid = read_i32(items[0]);
    if (!pid) return velmora::fail(pid.error());
    if (items.size() < 2) return fail_at_end(v, invalid_length(1, kWindowIdExpected));
    auto idx = read_u32(items[1]);
    if (!idx) return velmora::fail(idx.error());
    if (*idx == 0) return fail_at_end(v, std::string(kZeroIndex));
    if (items.size() > 2) return too_long_pair(v);
    id = {*pid, *idx};
  } else {
    return type_error(v, kWindowIdExpected);
  }
  if (id.idx == 0) return fail_at_end(v, std::string(kZeroIndex));
  return id;
}

template <>
Result<Written> Codec<WindowId>::write(const WindowId& id) {
  return Written::record("WindowId", {{"pid", Written::integer(id.pid)},
                                      {"idx", Written::unsigned_integer(id.idx)}});
}

template <>
Result<WindowServerId> Codec<WindowServerId>::decode(const Value& v) {
  auto u = read_u32(v);
  if (!u) return velmora::fail(u.error());
  return WindowServerId{*u};
}

template <>
Result<Written> Codec<WindowServerId>::write(const WindowServerId& id) {
  return Written::newtype_record("WindowServerId", Written::unsigned_integer(id.value));
}

template <>
Result<SpaceId> Codec<SpaceId>::decode(const Value& v) {
  auto u = read_u64(v);
  if (!u) return velmora::fail(u.error());
  return SpaceId{*u};
}

template <>
Result<Written> Codec<SpaceId>::write(const SpaceId& id) {
  return Written::newtype_record("SpaceId", Written::unsigned_integer(id.value));
}

template <>
Result<WorkspaceSelector> Codec<WorkspaceSelector>::decode(const Value& v) {
  std::uint64_t index = 0;
  if (v.is_integer() && v.get_u64(&index)) return WorkspaceSelector::index(index);
  if (v.is_string()) return WorkspaceSelector::name(v.as_string());
  return fail_at_end(v, untagged_mismatch("WorkspaceSelector"));
}

template <>
Result<Written> Codec<WorkspaceSelector>::write(const WorkspaceSelector& s) {
  if (const auto* index = std::get_if<std::uint64_t>(&s.value))
    return Written::untagged("Index", Written::unsigned_integer(*index));
  return Written::untagged("Name", Written::string(std::get<std::string>(s.value)));
}

template <>
Result<DisplaySelector> Codec<DisplaySelector>::decode(const Value& v) {
  if (auto d = read_enum<Direction>(v)) return DisplaySelector::direction(*d);
  std::uint64_t index = 0;
  if (v.is_integer() && v.get_u64(&index)) return DisplaySelector::index(index);
  if (v.is_string()) return DisplaySelector::identifier(v.as_string());
  return fail_at_end(v, untagged_mismatch("DisplaySelector"));
}

template <>
Result<Written> Codec<DisplaySelector>::write(const DisplaySelector& s) {
  if (const auto* d = std::get_if<Direction>(&s.value))
    return Written::untagged("Direction", write_enum(*d));
  if (const auto* index = std::get_if<std::uint64_t>(&s.value))
    return Written::untagged("Index", Written::unsigned_integer(*index));
  return Written::untagged("Identifier", Written::string(std::get<std::string>(s.value)));
}

}  // namespace detail
}  // namespace quarn_protocol
