#include "sys/window_notify.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <shared_mutex>

#include "platform/desktop.hpp"
#include "velmora/log.hpp"

namespace quarn_wm::sys::window_notify {

namespace {

constexpr std::string_view kTarget = "quarn_wm::sys::window_notify";
using N = CGSEventType::Named;

struct CallbackContext {
  CGSEventType type;
  velmora::Sender<EventData> sender;
  bool server_holds = false;  // the window server has this context's callback
};

struct Registries {
  std::mutex registered_m;
  std::set<CGSEventType> registered;
  std::mutex receivers_m;
  std::map<CGSEventType, velmora::Receiver<EventData>> receivers;
  std::shared_mutex contexts_m;
  std::map<CGSEventType, CallbackContext*> contexts;  // never freed: the window server holds their addresses
};
Registries& reg() {
  static Registries* r = new Registries;
  return *r;
}

template <class T>
T read_le(const uint8_t* p) {
  T v = 0;
  for (size_t i = 0; i < sizeof(T); ++i) v |= static_cast<T>(p[i]) << (8 * i);
  return v;
}

bool any_of(const CGSEventType& t, std::initializer_list<N> names) {
  for (N n : names)
    if (t == CGSEventType(n)) return true;
  return false;
}

template <class T>
std::string opt(const std::optional<T>& v) {
  return v ? fmt::format("Some({})", *v) : std::string("None");
}

}  // namespace

std::string EventData::debug_text() const {
  std::string ids = "None";
  if (window_ids) ids = fmt::format("Some([{}])", fmt::join(*window_ids, ", "));
  return fmt::format(
      "EventData {{ event_type: {}, window_id: {}, window_ids: {}, space_id: {}, connection_id: {}, count: {}, "
      "payload: [{}], len: {} }}",
      event_type.debug_text(), opt(window_id), ids, opt(space_id), opt(connection_id), opt(count),
      fmt::join(payload, ", "), len);
}

EventData parse_event(CGSEventType type, const void* data, size_t len) {
  EventData ev;
  ev.event_type = type;
  ev.len = len;
  if (data && len) ev.payload.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + len);
  if (type.is_unknown()) return ev;
  const uint8_t* p = ev.payload.data();
  const size_t n = ev.payload.size();
  const std::string name = type.display_text();
  auto short_for = [&](const char* what) {
    velmora::log::warn(kTarget, fmt::format("Skylight event {} payload too short for {} (len={})", name, what, len));
  };

  if (any_of(type, {N::WindowClosed, N::WindowMoved, N::WindowResized, N::WindowReordered, N::WindowLevelChanged,
                    N::WindowUnhidden, N::WindowHidden, N::WindowManagerActivatingClickOrdering,
                    N::WindowOrderingGroupChanged, N::WindowParentChanged})) {
    if (n < 4)
      short_for("window id");
    else
      ev.window_id = read_le<uint32_t>(p);
  } else if (any_of(type, {N::SpaceWindowCreated, N::SpaceWindowDestroyed})) {
    if (n < 8) {
      short_for("space id");
    } else if (n < 12) {
      short_for("window id");
    } else {
      ev.space_id = read_le<uint64_t>(p);
      ev.window_id = read_le<uint32_t>(p + 8);
    }
  } else if (any_of(type, {N::SpaceCreated, N::SpaceDestroyed, N::SpaceCurrentChanged})) {
    if (n < 8)
      velmora::log::warn(kTarget, fmt::format("no space_id on {}", name));
    else
      ev.space_id = read_le<uint64_t>(p);
  } else if (any_of(type, {N::WindowManagerSpaceFrontConnectionChanged, N::WindowManagerGlobalFrontConnectionChanged})) {
    if (n < 4)
      short_for("connection id");
    else
      ev.connection_id = read_le<uint32_t>(p);
  } else if (type == CGSEventType(N::SpaceWindowBatchReassociated)) {
    if (n < 8) {
      short_for("space id");
    } else {
      ev.space_id = read_le<uint64_t>(p);
      if (n < 12) {
        short_for("count");
      } else {
        uint32_t count = read_le<uint32_t>(p + 8);
        ev.count = count;
        if (n < 12 + 4 * static_cast<uint64_t>(count)) {
          velmora::log::warn(kTarget, fmt::format("Skylight event {} payload too short for {} window ids (len={})",
                                                  name, count, len));
        } else {
          std::vector<uint32_t> ids;
          for (uint32_t i = 0; i < count; ++i) ids.push_back(read_le<uint32_t>(p + 12 + 4 * i));
          if (!ids.empty()) ev.window_id = ids.front();
          ev.window_ids = std::move(ids);
        }
      }
    }
  } else if (any_of(type, {N::SpaceWindowManagementCapabilitiesChanged, N::ManagedSpaceMembershipUpdated})) {
    if (n >= 8) {
      ev.space_id = read_le<uint64_t>(p);
      if (n >= 12) ev.window_id = read_le<uint32_t>(p + 8);
    } else if (n >= 4) {
      ev.window_id = read_le<uint32_t>(p);
    } else if (n >= 1) {
      velmora::log::warn(kTarget, fmt::format(
                                      "Skylight event {} payload did not match expected space/window layout (len={})",
                                      name, len));
    }
  }
  return ev;
}

void connection_callback(uint32_t, void* data, size_t len, void* context) {
  if (!context) return;
  auto* ctx = static_cast<CallbackContext*>(context);
  CGSEventType type = ctx->type;  // the code the window server passes is not used
  EventData ev = parse_event(type, data, len);
  if (velmora::log::enabled(velmora::log::Level::Trace, kTarget))
    velmora::log::trace(kTarget, "received raw event: " + ev.debug_text());
  std::optional<velmora::Sender<EventData>> sender;
  {
    std::shared_lock lock(reg().contexts_m);
    sender.emplace(ctx->sender);
  }
  if (!sender->send(std::move(ev)))
    velmora::log::debug(kTarget, fmt::format("Failed to send event {}: {}", type.display_text(), "channel closed"));
}

int32_t init(CGSEventType type) {
  Registries& r = reg();
  {
    std::lock_guard lock(r.registered_m);
    if (r.registered.count(type)) {
      velmora::log::debug(kTarget, fmt::format("Event {} already registered, skipping", type.display_text()));
      return 1;
    }
  }
  auto [tx, rx] = velmora::channel<EventData>();
  {
    std::lock_guard lock(r.receivers_m);
    r.receivers.insert_or_assign(type, std::move(rx));
  }
  std::unique_lock lock(r.contexts_m);
  CallbackContext*& ctx = r.contexts[type];
  if (ctx)
    ctx->sender = std::move(tx);
  else
    ctx = new CallbackContext{type, std::move(tx)};
  // A callback the window server already holds (registered before
  // forget_registrations) feeds the new channel as it is.
  int32_t status = ctx->server_holds ? 0
                                     : velmora::platform::SimDesktop::shared().wsRegisterConnectionNotifyProc(
                                           skylight::main_connection_id(), &connection_callback, type.code(), ctx);
  if (status == 0) {
    ctx->server_holds = true;
    {
      std::lock_guard reg_lock(r.registered_m);
      r.registered.insert(type);
    }
    velmora::log::debug(kTarget, fmt::format("registered {} (raw={}) callback, res={}", type.display_text(),
                                             type.code(), status));
  } else {
    velmora::log::warn(kTarget, fmt::format("failed to register event {} (raw={}), res={}", type.display_text(),
                                            type.code(), status));
  }
  return status;
}

void forget_registrations() {
  Registries& r = reg();
  {
    std::lock_guard lock(r.registered_m);
    r.registered.clear();
  }
  {
    std::lock_guard lock(r.receivers_m);
    r.receivers.clear();
  }
  std::unique_lock lock(r.contexts_m);
  for (auto& [type, ctx] : r.contexts) ctx->sender = velmora::channel<EventData>().first;
}

velmora::Receiver<EventData> take_receiver(CGSEventType type) {
  Registries& r = reg();
  std::lock_guard lock(r.receivers_m);
  auto it = r.receivers.find(type);
  if (it == r.receivers.end()) {
    std::fprintf(stderr, "window_notify::take_receiver(%s) failed\n", type.display_text().c_str());
    std::abort();
  }
  velmora::Receiver<EventData> rx = std::move(it->second);
  r.receivers.erase(it);
  return rx;
}

}  // namespace quarn_wm::sys::window_notify
