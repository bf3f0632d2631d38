#include <charconv>

#include <fmt/format.h>

#include "platform/shell.hpp"
#include "platform/shell_channel.hpp"

namespace velmora::shell {

std::optional<Channel> Channel::from_arg(App& app, std::string window, const json::Value& arg) {
  if (!arg.is_string()) return std::nullopt;
  std::string_view s = arg.as_string();
  if (s.rfind(kChannelPrefix, 0) != 0) return std::nullopt;
  s.remove_prefix(std::string_view(kChannelPrefix).size());
  uint64_t id = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), id);
  if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
  return Channel(app, std::move(window), id);
}

namespace {
std::string base64(std::span<const uint8_t> bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t i = 0; i < bytes.size(); i += 3) {
    const uint32_t n = (uint32_t{bytes[i]} << 16) | (i + 1 < bytes.size() ? uint32_t{bytes[i + 1]} << 8 : 0) |
                       (i + 2 < bytes.size() ? uint32_t{bytes[i + 2]} : 0);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += i + 1 < bytes.size() ? kAlphabet[(n >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kAlphabet[n & 63] : '=';
  }
  return out;
}
}  // namespace

Status Channel::send_bytes(std::span<const uint8_t> bytes) const {
  return app_->emit_to(window_, kChannelEvent, fmt::format("{{\"id\":{},\"bytes\":\"{}\"}}", id_, base64(bytes)));
}

Status Channel::send(std::string_view message_json) const {
  return app_->emit_to(window_, kChannelEvent, fmt::format("{{\"id\":{},\"message\":{}}}", id_, message_json));
}

}  // namespace velmora::shell
