#include <charconv>

#include <fmt/format.h>

#include "platform/shell.hpp"
#include "platform/shell_channel.hpp"
#include "velmora/base64.hpp"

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

Status Channel::send_bytes(std::span<const uint8_t> bytes) const {
  return app_->emit_to(window_, kChannelEvent, fmt::format("{{\"id\":{},\"bytes\":\"{}\"}}", id_, base64_encode(bytes)));
}

Status Channel::send(std::string_view message_json) const {
  return app_->emit_to(window_, kChannelEvent, fmt::format("{{\"id\":{},\"message\":{}}}", id_, message_json));
}

}  // namespace velmora::shell
