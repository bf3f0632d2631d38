#pragma once
// Channels a web view opens so the host can stream data back to it. Each
// payload is cut into chunks of at most 960 bytes behind an 8-byte header
// (total length, offset; u32 little-endian) and delivered through the shell
// channel the web view handed over. A channel is owned by the web view that
// created it and closes with it: on "plexa_channel_drop" from that web view,
// when it navigates or is replaced, when its window goes, and at exit.
//
//   auto handle = shell_channels::create_webview_channel(app, *webview, deliver, ChannelKind::Bytes);
//   channels::host().send_bytes(handle, payload);
//   shell_channels::ownership::drop_webview(app, *webview, handle);  // true once
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include "plexa_bridge/json.hpp"
#include "platform/shell.hpp"
#include "platform/shell_channel.hpp"
#include "platform/shell_webview.hpp"
#include "velmora/result.hpp"

namespace plexa_bridge::shell_channels {

inline constexpr std::string_view kTransport = "ipc-channel-chunks-v1";
inline constexpr std::size_t kChunkPayloadBytes = 960;
// The application shell's name, lower case, as the bridge's messages give it.
inline constexpr std::string_view kShellName = "velmora-shell";

enum class ChannelKind { Json, Bytes };

namespace ipc {

// Hands one chunk to the web view's shell channel; fails with the shell's text.
using Deliver = std::function<velmora::Status(std::span<const std::uint8_t> chunk)>;
// Where the sender reports problems: standard error unless a test says otherwise.
using Report = std::function<void(std::string_view line)>;

class Sender {
 public:
  Sender(std::shared_ptr<std::atomic<bool>> alive, Deliver deliver, std::uint32_t handle, Report report = {});
  // Delivers the payload in order, one chunk after another; reports problems, never fails.
  void send(std::span<const std::uint8_t> payload);

 private:
  void report(std::string_view line) const;
  std::shared_ptr<std::atomic<bool>> alive_;
  std::mutex lock_;
  Deliver deliver_;
  std::uint32_t handle_;
  Report report_;
};

// The deliver function of a shell channel that the page passed as an argument.
Deliver shell_deliver(velmora::shell::Channel channel);

}  // namespace ipc

namespace ownership {

struct Owner {
  std::string webview_label;
  std::string window_label;
  std::shared_ptr<std::atomic<bool>> alive;
  // Removes the channel's lease from the owning web view's table and drops it.
  std::function<void()> release;
  // True while the owning window still holds a web view with the owner's label.
  std::function<bool()> present;
  velmora::shell::ResourceId resource_id = 0;
};

struct Owners {
  std::mutex lock;
  std::map<std::uint32_t, Owner> by_handle;
};

// The resource that keeps a channel open while it sits in its web view's table.
class ChannelLease final : public velmora::shell::Resource {
 public:
  static constexpr std::string_view kResourceName = "plexa_bridge::shell_channels::ownership::ChannelLease";
  ChannelLease(std::weak_ptr<Owners> owners, std::shared_ptr<std::atomic<bool>> alive, std::uint32_t handle)
      : owners_(std::move(owners)), alive_(std::move(alive)), handle_(handle) {}
  ~ChannelLease() override;
  std::string_view resource_name() const override { return kResourceName; }
  std::uint32_t handle() const { return handle_; }

 private:
  std::weak_ptr<Owners> owners_;
  std::shared_ptr<std::atomic<bool>> alive_;
  std::uint32_t handle_;
};

// The owner table of the application, registered on first use.
std::shared_ptr<Owners> owners(velmora::shell::App& app);
void publish_webview(velmora::shell::App& app, velmora::shell::WebView& webview, std::uint32_t handle,
                     ipc::Deliver deliver, ChannelKind kind, ipc::Report report = {});
// The body of "plexa_channel_drop": true when the caller owned the channel.
bool drop_webview(velmora::shell::App& app, velmora::shell::WebView& webview, std::uint32_t handle);
void clear_matching(velmora::shell::App& app, const std::function<bool(const Owner&)>& matches);

inline constexpr std::string_view kPluginName = "plexa-channel-ownership";
velmora::shell::Plugin plugin();

}  // namespace ownership

// A new channel owned by the web view; 0 when no handle was left.
std::uint32_t create_webview_channel(velmora::shell::App& app, velmora::shell::WebView& webview, ipc::Deliver deliver,
                                     ChannelKind kind, ipc::Report report = {});
// {"handle": n, "transport": "ipc-channel-chunks-v1"}
Json plexa_channel_create(velmora::shell::App& app, velmora::shell::WebView& webview, ipc::Deliver deliver);
Json plexa_channel_create_bytes(velmora::shell::App& app, velmora::shell::WebView& webview, ipc::Deliver deliver);

}  // namespace plexa_bridge::shell_channels
