#include "plexa_bridge/shell_channels.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include <fmt/format.h>

#include "platform/shell_channel.hpp"
#include "plexa_bridge/channels.hpp"
#include "plexa_bridge/limits.hpp"

namespace plexa_bridge {

// ---------------------------------------------------------------- host

namespace channels {

namespace {

// The two maps of the host work alike: functions are stored, taken and found
// under the map's lock, and one that goes is dropped after the lock is released.
template <class Send>
void store_send(std::mutex& lock, std::map<std::uint32_t, std::shared_ptr<Send>>& map, std::uint32_t handle,
                Send send) {
  if (handle == 0) return;
  std::shared_ptr<Send> replaced;
  std::lock_guard guard(lock);
  replaced = std::exchange(map[handle], std::make_shared<Send>(std::move(send)));
}

template <class Send>
std::shared_ptr<Send> take_send(std::mutex& lock, std::map<std::uint32_t, std::shared_ptr<Send>>& map,
                                std::uint32_t handle) {
  std::lock_guard guard(lock);
  auto it = map.find(handle);
  if (it == map.end()) return nullptr;
  auto out = std::move(it->second);
  map.erase(it);
  return out;
}

template <class Send>
std::shared_ptr<Send> find_send(std::mutex& lock, const std::map<std::uint32_t, std::shared_ptr<Send>>& map,
                                std::uint32_t handle) {
  std::lock_guard guard(lock);
  auto it = map.find(handle);
  return it == map.end() ? nullptr : it->second;
}

}  // namespace

std::uint32_t ChannelHost::next_handle() {
  const std::uint64_t old = next_.fetch_add(1, std::memory_order_relaxed);
  return old > std::numeric_limits<std::uint32_t>::max() ? 0 : static_cast<std::uint32_t>(old);
}

void ChannelHost::register_channel_with_handle(std::uint32_t handle, JsonSend send) {
  store_send(json_lock_, json_, handle, std::move(send));
}

void ChannelHost::register_channel_bytes_with_handle(std::uint32_t handle, BytesSend send) {
  store_send(bytes_lock_, bytes_, handle, std::move(send));
}

bool ChannelHost::drop_channel(std::uint32_t handle) {
  auto json = take_send(json_lock_, json_, handle);
  auto bytes = take_send(bytes_lock_, bytes_, handle);
  return json || bytes;
}

bool ChannelHost::has_channel(std::uint32_t handle) const {
  return find_send(json_lock_, json_, handle) != nullptr || find_send(bytes_lock_, bytes_, handle) != nullptr;
}

bool ChannelHost::send_json(std::uint32_t handle, std::string_view text) const {
  auto send = find_send(json_lock_, json_, handle);
  if (!send) return false;
  (*send)(text);
  return true;
}

bool ChannelHost::send_bytes(std::uint32_t handle, std::span<const std::uint8_t> bytes) const {
  auto send = find_send(bytes_lock_, bytes_, handle);
  if (!send) return false;
  (*send)(bytes);
  return true;
}

ChannelHost& host() {
  static ChannelHost* the_host = new ChannelHost();  // lives for the whole process
  return *the_host;
}

}  // namespace channels

namespace shell_channels {

// ---------------------------------------------------------------- sender

namespace ipc {

namespace {
constexpr std::uint64_t kChannelLimit = std::min<std::uint64_t>(limits::MAX_PAYLOAD_BYTES, 16'777'216);

void put_u32(std::uint8_t* at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
}  // namespace

Sender::Sender(std::shared_ptr<std::atomic<bool>> alive, Deliver deliver, std::uint32_t handle, Report report)
    : alive_(std::move(alive)), deliver_(std::move(deliver)), handle_(handle), report_(std::move(report)) {}

void Sender::report(std::string_view line) const {
  if (report_) return report_(line);
  std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
}

void Sender::send(std::span<const std::uint8_t> payload) {
  const std::size_t total = payload.size();
  if (total > kChannelLimit) {
    report(fmt::format("plexa: {} channel payload exceeds {} bytes (handle {})", kShellName, kChannelLimit, handle_));
    return;
  }
  std::lock_guard lock(lock_);
  auto deactivated = [&](std::size_t left) {
    report(fmt::format("plexa: {} channel deactivated mid-delivery — {} of {} bytes undelivered (handle {})",
                       kShellName, left, total, handle_));
  };
  if (!alive_->load(std::memory_order_acquire)) return deactivated(total);
  std::vector<std::uint8_t> chunk;
  chunk.reserve(8 + kChunkPayloadBytes);
  std::size_t offset = 0;
  do {
    if (offset > 0 && !alive_->load(std::memory_order_acquire)) return deactivated(total - offset);
    const std::size_t n = std::min(kChunkPayloadBytes, total - offset);
    chunk.assign(8 + n, 0);
    put_u32(chunk.data(), static_cast<std::uint32_t>(total));
    put_u32(chunk.data() + 4, static_cast<std::uint32_t>(offset));
    if (n > 0) std::memcpy(chunk.data() + 8, payload.data() + offset, n);
    if (auto st = deliver_(chunk); !st) {
      report(fmt::format("plexa: {} channel send failed (handle {}): {}", kShellName, handle_, st.error()));
      return;
    }
    offset += n;
  } while (offset < total);
}

Deliver shell_deliver(velmora::shell::Channel channel) {
  return [channel](std::span<const std::uint8_t> chunk) { return channel.send_bytes(chunk); };
}

}  // namespace ipc

// ---------------------------------------------------------------- ownership

namespace ownership {

namespace {

// Removes the matching owners under the lock, then closes each channel and
// lets its lease go with no lock of ours held.
void clear_owners(const std::shared_ptr<Owners>& table, const std::function<bool(const Owner&)>& matches) {
  std::vector<std::pair<std::uint32_t, Owner>> removed;
  {
    std::lock_guard lock(table->lock);
    for (auto it = table->by_handle.begin(); it != table->by_handle.end();) {
      if (matches(it->second)) {
        removed.emplace_back(it->first, std::move(it->second));
        it = table->by_handle.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& [handle, owner] : removed) {
    channels::host().drop_channel(handle);
    if (owner.release) owner.release();
  }
}

// Closes every channel when the plugin itself goes.
struct PluginGuard {
  std::mutex lock;
  std::weak_ptr<Owners> owners;
  void remember(velmora::shell::App& app) {
    std::lock_guard l(lock);
    if (owners.expired()) owners = ownership::owners(app);
  }
  ~PluginGuard() {
    if (auto table = owners.lock()) clear_owners(table, [](const Owner&) { return true; });
  }
};

}  // namespace

ChannelLease::~ChannelLease() {
  alive_->store(false, std::memory_order_release);
  Owner removed;
  if (auto table = owners_.lock()) {
    std::lock_guard lock(table->lock);
    if (auto it = table->by_handle.find(handle_); it != table->by_handle.end()) {
      removed = std::move(it->second);
      table->by_handle.erase(it);
    }
  }
  channels::host().drop_channel(handle_);
}

std::shared_ptr<Owners> owners(velmora::shell::App& app) {
  if (auto table = app.try_state<Owners>()) return table;
  app.manage(std::make_shared<Owners>());
  return app.try_state<Owners>();
}

void publish_webview(velmora::shell::App& app, velmora::shell::WebView& webview, std::uint32_t handle,
                     ipc::Deliver deliver, ChannelKind kind, ipc::Report report) {
  auto table = owners(app);
  auto alive = std::make_shared<std::atomic<bool>>(true);
  auto resources = webview.resources().lock();
  const velmora::shell::ResourceId id = resources.add(std::make_shared<ChannelLease>(table, alive, handle));
  const std::string label = webview.label();
  const std::string window = webview.window_label();

  Owner owner;
  owner.webview_label = label;
  owner.window_label = window;
  owner.alive = alive;
  owner.release = [weak = webview.weak_from_this(), id] {
    std::shared_ptr<velmora::shell::Resource> lease;
    if (auto view = weak.lock()) lease = view->resources().lock().take(id);
  };
  owner.present = [&app, label, window] {
    auto view = app.webview(label);
    return view != nullptr && view->window_label() == window;
  };
  owner.resource_id = id;

  Owner replaced;
  std::lock_guard lock(table->lock);
  auto& slot = table->by_handle[handle];
  replaced = std::exchange(slot, std::move(owner));
  auto sender = std::make_shared<ipc::Sender>(alive, std::move(deliver), handle, std::move(report));
  if (kind == ChannelKind::Bytes) {
    channels::host().register_channel_bytes_with_handle(
        handle, [sender](std::span<const std::uint8_t> bytes) { sender->send(bytes); });
  } else {
    channels::host().register_channel_with_handle(handle, [sender](std::string_view text) {
      sender->send({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    });
  }
}

bool drop_webview(velmora::shell::App& app, velmora::shell::WebView& webview, std::uint32_t handle) {
  auto table = owners(app);
  std::string label;
  velmora::shell::ResourceId id = 0;
  {
    std::lock_guard lock(table->lock);
    auto it = table->by_handle.find(handle);
    if (it == table->by_handle.end()) return false;
    label = it->second.webview_label;
    id = it->second.resource_id;
  }
  if (label != webview.label()) return false;
  std::shared_ptr<velmora::shell::Resource> lease;
  {
    auto resources = webview.resources().lock();
    auto* found = dynamic_cast<ChannelLease*>(resources.get(id).get());
    if (found == nullptr || found->handle() != handle) return false;
    lease = resources.take(id);
  }
  lease.reset();  // closes the channel
  return true;
}

void clear_matching(velmora::shell::App& app, const std::function<bool(const Owner&)>& matches) {
  clear_owners(owners(app), matches);
}

velmora::shell::Plugin plugin() {
  auto guard = std::make_shared<PluginGuard>();
  velmora::shell::Plugin p;
  p.name = std::string(kPluginName);
  p.on_setup = [guard](velmora::shell::App& app) { guard->remember(app); };
  // A web view that is replaced or loads anew loses the channels of its label.
  auto clear_view = [guard](velmora::shell::App& app, velmora::shell::WebView& view) {
    guard->remember(app);
    clear_matching(app, [&](const Owner& o) { return o.webview_label == view.label(); });
  };
  p.on_webview_ready = clear_view;
  p.on_navigation = clear_view;
  p.on_window_destroyed = [guard](velmora::shell::App& app, const std::string& window) {
    guard->remember(app);
    clear_matching(app, [&](const Owner& o) { return o.window_label == window; });
  };
  p.on_events_cleared = [guard](velmora::shell::App& app) {
    guard->remember(app);
    clear_matching(app, [](const Owner& o) { return o.present && !o.present(); });
  };
  p.on_exit = [guard](velmora::shell::App& app) {
    guard->remember(app);
    clear_matching(app, [](const Owner&) { return true; });
  };
  return p;
}

}  // namespace ownership

// ---------------------------------------------------------------- creating

std::uint32_t create_webview_channel(velmora::shell::App& app, velmora::shell::WebView& webview, ipc::Deliver deliver,
                                     ChannelKind kind, ipc::Report report) {
  const std::uint32_t handle = channels::host().next_handle();
  if (handle == 0) return 0;  // the shell channel goes with `deliver`
  ownership::publish_webview(app, webview, handle, std::move(deliver), kind, std::move(report));
  return handle;
}

namespace {
Json created(std::uint32_t handle) {
  return Json(velmora::json::Object{{"handle", Json(handle)}, {"transport", Json(kTransport)}});
}
}  // namespace

Json plexa_channel_create(velmora::shell::App& app, velmora::shell::WebView& webview, ipc::Deliver deliver) {
  return created(create_webview_channel(app, webview, std::move(deliver), ChannelKind::Json));
}

Json plexa_channel_create_bytes(velmora::shell::App& app, velmora::shell::WebView& webview, ipc::Deliver deliver) {
  return created(create_webview_channel(app, webview, std::move(deliver), ChannelKind::Bytes));
}

}  // namespace shell_channels
}  // namespace plexa_bridge
