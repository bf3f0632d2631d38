#include "value_parsers.hpp"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <limits>
#include <optional>

#include <fmt/format.h>

#include "quarn_protocol/enum_names.hpp"
#include "value_kinds.hpp"
#include "velmora/json.hpp"
#include "velmora/os_error.hpp"

namespace quarn_cli {

namespace {

namespace json = velmora::json;

std::optional<std::int32_t> json_i32(const json::Value& v) {
  std::int64_t n = 0;
  if (!v.is_integer() || !v.get_i64(&n)) return std::nullopt;
  if (n < std::numeric_limits<std::int32_t>::min() || n > std::numeric_limits<std::int32_t>::max())
    return std::nullopt;
  return std::int32_t(n);
}

std::optional<std::uint32_t> json_u32(const json::Value& v) {
  std::uint64_t n = 0;
  if (!v.is_integer() || !v.get_u64(&n) || n > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return std::uint32_t(n);
}

std::optional<quarn_protocol::WindowId> window_id_from_json(std::string_view text) {
  auto value = json::parse(text, {.duplicates = json::DuplicateKeys::kKeepAll});
  if (!value) return std::nullopt;
  std::optional<std::int32_t> pid;
  std::optional<std::uint32_t> idx;
  if (value->is_object()) {
    // Other keys are skipped whatever they hold; a repeated key keeps its last value.
    for (const auto& member : value->as_object().members()) {
      if (member.key == "pid") {
        pid = json_i32(member.value);
        if (!pid) return std::nullopt;
      } else if (member.key == "idx") {
        idx = json_u32(member.value);
        if (!idx) return std::nullopt;
      }
    }
  } else if (value->is_array()) {
    const auto& items = value->as_array();
    if (items.size() != 2) return std::nullopt;
    pid = json_i32(items[0]);
    idx = json_u32(items[1]);
  } else if (value->is_string()) {
    auto id = quarn_protocol::window_id_from_debug_text(value->as_string());
    if (!id) return std::nullopt;
    return *id;
  }
  if (!pid || !idx || *idx == 0) return std::nullopt;
  return quarn_protocol::WindowId{*pid, *idx};
}

// Hexadecimal or decimal digits with one optional leading "+".
std::optional<std::uint32_t> unsigned_digits(std::string_view s, unsigned base) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    unsigned d;
    if (c >= '0' && c <= '9') d = unsigned(c - '0');
    else if (base == 16 && c >= 'a' && c <= 'f') d = unsigned(c - 'a' + 10);
    else if (base == 16 && c >= 'A' && c <= 'F') d = unsigned(c - 'A' + 10);
    else return std::nullopt;
    v = v * base + d;
    if (v > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  }
  return std::uint32_t(v);
}

}  // namespace

std::expected<quarn_protocol::WindowId, std::string> parse_window_id(std::string_view text) {
  const std::string_view trimmed = trim_unicode_space(text);
  if (auto id = window_id_from_json(trimmed)) return *id;
  if (auto id = quarn_protocol::window_id_from_debug_text(trimmed)) return *id;
  return std::unexpected(fmt::format(fmt::runtime(kInvalidWindowId), trimmed));
}

std::expected<quarn_protocol::EventKind, std::string> parse_event_kind(std::string_view text) {
  const std::string word = ascii_lower(trim_unicode_space(text));
  if (auto kind = quarn_protocol::enum_from_name<quarn_protocol::EventKind>(word)) return *kind;
  return std::unexpected(fmt::format(fmt::runtime(kInvalidEvent), word));
}

std::expected<quarn_protocol::Direction, std::string> parse_focus_direction(std::string_view text) {
  const std::string word = ascii_lower(trim_unicode_space(text));
  if (auto direction = quarn_protocol::enum_from_name<quarn_protocol::Direction>(word)) return *direction;
  return std::unexpected(fmt::format(fmt::runtime(kInvalidFocusDirection), word));
}

std::expected<quarn_protocol::Direction, std::string> parse_exact_direction(std::string_view text) {
  if (auto direction = quarn_protocol::enum_from_name<quarn_protocol::Direction>(text)) return *direction;
  return std::unexpected(fmt::format(fmt::runtime(kInvalidDirectionString), text));
}

std::expected<std::uint32_t, std::string> parse_window_server_id(std::string_view text) {
  const std::string_view trimmed = trim_unicode_space(text);
  if (trimmed.empty()) return std::unexpected(std::string(kEmptyWindowServerId));
  if (trimmed.starts_with("0x")) {
    std::string_view rest = trimmed;
    while (rest.starts_with("0x")) rest.remove_prefix(2);
    if (auto v = unsigned_digits(rest, 16)) return *v;
    return std::unexpected(fmt::format(fmt::runtime(kInvalidHexWindowServerId), trimmed));
  }
  if (auto v = unsigned_digits(trimmed, 10)) return *v;
  return std::unexpected(fmt::format(fmt::runtime(kInvalidWindowServerId), trimmed));
}

std::expected<std::string, std::string> current_directory() {
  std::string buffer(PATH_MAX, '\0');
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return std::unexpected(velmora::last_os_error());
    buffer.resize(buffer.size() * 2);
  }
  buffer.resize(std::char_traits<char>::length(buffer.c_str()));
  return buffer;
}

std::expected<std::filesystem::path, std::string> resolve_layout_path(std::string_view text,
                                                                      const WorkingDirectory& cwd) {
  const std::string_view trimmed = trim_unicode_space(text);
  if (trimmed.starts_with('/')) return std::filesystem::path(std::string(trimmed));
  auto dir = cwd();
  if (!dir) return std::unexpected(fmt::format(fmt::runtime(kUnresolvedLayoutPath), dir.error()));
  std::string joined = std::move(*dir);
  joined += '/';
  joined += trimmed;
  return std::filesystem::path(std::move(joined));
}

}  // namespace quarn_cli
