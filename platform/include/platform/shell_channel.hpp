#pragma once
// Channels a web view creates for a call: the page passes a channel as an
// argument ("__CHANNEL__:<id>"), and the host sends it messages, which reach
// that window's event stream as the event "velmora://channel" with the data
// {"id": <id>, "message": <JSON>}, or {"id": <id>, "bytes": "<base64>"} for
// a byte message. The page's shell module hands each message to its channel.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "velmora/json.hpp"
#include "velmora/result.hpp"

namespace velmora::shell {

class App;

inline constexpr const char* kChannelEvent = "velmora://channel";
inline constexpr const char* kChannelPrefix = "__CHANNEL__:";

class Channel {
 public:
  // The channel an argument names; nothing when it names none.
  static std::optional<Channel> from_arg(App& app, std::string window, const json::Value& arg);

  uint64_t id() const { return id_; }
  const std::string& window() const { return window_; }
  // Fails when the window or its web view is gone.
  Status send(std::string_view message_json) const;
  Status send_bytes(std::span<const uint8_t> bytes) const;

 private:
  Channel(App& app, std::string window, uint64_t id) : app_(&app), window_(std::move(window)), id_(id) {}
  App* app_;
  std::string window_;
  uint64_t id_;
};

}  // namespace velmora::shell
