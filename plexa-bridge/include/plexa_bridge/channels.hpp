#pragma once
// The process-wide registry of host-to-web-view channels: per handle, the
// function that delivers a JSON text or a byte payload into that channel.
//
//   auto& host = plexa_bridge::channels::host();
//   std::uint32_t h = host.next_handle();   // 0 when handles are exhausted
//   host.register_channel_bytes_with_handle(h, send);
//   host.send_bytes(h, payload);
//   host.drop_channel(h);
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>

namespace plexa_bridge::channels {

using JsonSend = std::function<void(std::string_view text)>;
using BytesSend = std::function<void(std::span<const std::uint8_t> bytes)>;

class ChannelHost {
 public:
  explicit ChannelHost(std::uint64_t first_handle = 1) : next_(first_handle) {}

  // The next handle, from 1; 0 once the counter has passed 32 bits.
  std::uint32_t next_handle();

  // Stores the function under the handle, replacing (and dropping) an
  // earlier one; handle 0 stores nothing.
  void register_channel_with_handle(std::uint32_t handle, JsonSend send);
  void register_channel_bytes_with_handle(std::uint32_t handle, BytesSend send);
  // Removes the handle from the JSON map, then from the byte map; true when either held it.
  bool drop_channel(std::uint32_t handle);

  bool has_channel(std::uint32_t handle) const;
  // Delivers through the handle's function; false when no channel of that kind has it.
  bool send_json(std::uint32_t handle, std::string_view text) const;
  bool send_bytes(std::uint32_t handle, std::span<const std::uint8_t> bytes) const;

 private:
  std::atomic<std::uint64_t> next_;
  mutable std::mutex json_lock_, bytes_lock_;
  std::map<std::uint32_t, std::shared_ptr<JsonSend>> json_;
  std::map<std::uint32_t, std::shared_ptr<BytesSend>> bytes_;
};

// The one registry of the process, made on first use.
ChannelHost& host();

}  // namespace plexa_bridge::channels
