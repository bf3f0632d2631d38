#include "platform/input/input_control.hpp"

#include <fmt/format.h>

#include "platform/input/hid.hpp"
#include "platform/input/keyboard_control.hpp"
#include "platform/notification_permission.hpp"

#include <future>
#include <limits>

namespace velmora::platform::input {

namespace {

// How long an input command waits for its event to be handled: only taps
// that keep timing out take this long.
constexpr auto kInputHandledWait = std::chrono::seconds(10);

const char* originName(Origin o) {
  switch (o) {
    case Origin::hardware: return "hardware";
    case Origin::postedHid: return "hid";
    case Origin::postedSession: return "session";
    case Origin::postedToPid: return "pid";
  }
  return "";
}

const char* fateName(Fate f) {
  switch (f) {
    case Fate::delivered: return "delivered";
    case Fate::dropped: return "dropped";
    case Fate::hotKey: return "hotKey";
    case Fate::consumed: return "consumed";
    case Fate::none: return "none";
  }
  return "";
}

const char* locationName(TapLocation l) {
  switch (l) {
    case TapLocation::hid: return "hid";
    case TapLocation::session: return "session";
    case TapLocation::annotatedSession: return "annotatedSession";
  }
  return "";
}

// Optional members: absent leaves `out` alone; present with the wrong type or
// range is an error naming the member.
Status integerArg(const json::Object& o, std::string_view key, int64_t lo, int64_t hi, int64_t& out, bool required) {
  const json::Value* v = o.find(key);
  if (!v) return required ? fail(fmt::format("{}: required", key)) : Status{};
  int64_t i = 0;
  if (!v->is_integer() || !v->get_i64(&i) || i < lo || i > hi)
    return fail(fmt::format("{}: expected an integer from {} to {}", key, lo, hi));
  out = i;
  return {};
}

Status unsignedFlags(const json::Object& o, std::string_view key, uint64_t& out) {
  const json::Value* v = o.find(key);
  if (!v) return {};
  int64_t i = 0;
  if (!v->is_integer() || !v->get_i64(&i) || i < 0) return fail(fmt::format("{}: expected a non-negative integer", key));
  out = static_cast<uint64_t>(i);
  return {};
}

Status booleanArg(const json::Object& o, std::string_view key, std::optional<bool>& out, bool required) {
  const json::Value* v = o.find(key);
  if (!v) return required ? fail(fmt::format("{}: required", key)) : Status{};
  if (!v->is_bool()) return fail(fmt::format("{}: expected a boolean", key));
  out = v->as_bool();
  return {};
}

Status numberArg(const json::Object& o, std::string_view key, std::optional<double>& out) {
  const json::Value* v = o.find(key);
  if (!v) return {};
  if (!v->is_number()) return fail(fmt::format("{}: expected a number", key));
  out = v->as_double();
  return {};
}

// Runs one input step and answers with what became of its event.
Result<json::Object> waitHandled(const std::function<void(Done)>& step) {
  auto promise = std::make_shared<std::promise<Delivery>>();
  auto future = promise->get_future();
  step([promise](const Delivery& d) { promise->set_value(d); });
  if (future.wait_for(kInputHandledWait) != std::future_status::ready) return fail("the event system did not answer");
  Delivery d = future.get();
  json::Object out{{"delivered", d.fate == Fate::delivered}, {"fate", fateName(d.fate)}, {"to", d.to}};
  out.push_back("event", d.event ? eventJson(*d.event) : json::Value(nullptr));
  return out;
}

Result<json::Object> keyCommand(const json::Object& o) {
  int64_t code = 0, pid = 0;
  std::optional<bool> down, repeat;
  HardwareKey options;
  if (auto s = integerArg(o, "keyCode", 0, 0xFFFF, code, true); !s) return fail(s.error());
  if (auto s = booleanArg(o, "down", down, true); !s) return fail(s.error());
  if (auto s = unsignedFlags(o, "flags", options.flags); !s) return fail(s.error());
  if (auto s = booleanArg(o, "autorepeat", repeat, false); !s) return fail(s.error());
  if (auto s = integerArg(o, "sourcePid", 0, std::numeric_limits<int32_t>::max(), pid, false); !s)
    return fail(s.error());
  options.autorepeat = repeat.value_or(false);
  options.sourcePid = static_cast<int>(pid);
  // Physical keyboards: the key of `keyboard` (default the first) gives its
  // HID value, then the hardware key.
  auto keyboard = keyboardArgument(o);
  if (!keyboard) return fail(keyboard.error());
  return waitHandled([&](Done done) {
    Done unplugged = done;
    if (!HidSystem::shared().press(*keyboard, static_cast<uint16_t>(code), *down, options, std::move(done)))
      unplugged(Delivery{});
  });
}

Result<json::Object> mouseCommand(const json::Object& o) {
  const json::Value* action = o.find("action");
  if (!action || !action->is_string()) return fail("action: expected \"move\", \"down\" or \"up\"");
  const std::string& a = action->as_string();
  if (a != "move" && a != "down" && a != "up") return fail("action: expected \"move\", \"down\" or \"up\"");
  int64_t button = 0;
  if (auto s = integerArg(o, "button", 0, 31, button, false); !s) return fail(s.error());
  std::optional<double> x, y, dx, dy;
  for (auto [k, v] : {std::pair{"x", &x}, {"y", &y}, {"dx", &dx}, {"dy", &dy}})
    if (auto s = numberArg(o, k, *v); !s) return fail(s.error());
  if (x.has_value() != y.has_value()) return fail(x ? "y: required with x" : "x: required with y");
  if (dx.has_value() != dy.has_value()) return fail(dx ? "dy: required with dx" : "dx: required with dy");
  if (x && dx) return fail("dx: not with x and y");
  auto& es = EventSystem::shared();
  if (a == "move") {
    if (!x && !dx) return fail("x: required (or dx and dy)");
    return waitHandled([&](Done done) {
      x ? es.hardwareMoveTo({*x, *y}, std::move(done)) : es.hardwareMoveBy(*dx, *dy, std::move(done));
    });
  }
  if (dx) return fail("dx: only for move");
  std::optional<Point> at;
  if (x) at = Point{*x, *y};
  return waitHandled(
      [&](Done done) { es.hardwareButton(static_cast<uint32_t>(button), a == "down", at, std::move(done)); });
}

Result<json::Object> scrollCommand(const json::Object& o) {
  int64_t dx = 0, dy = 0;
  constexpr int64_t lo = std::numeric_limits<int32_t>::min(), hi = std::numeric_limits<int32_t>::max();
  if (auto s = integerArg(o, "dx", lo, hi, dx, false); !s) return fail(s.error());
  if (auto s = integerArg(o, "dy", lo, hi, dy, false); !s) return fail(s.error());
  if (!o.find("dx") && !o.find("dy")) return fail("dy: required (or dx)");
  auto& es = EventSystem::shared();
  return waitHandled(
      [&](Done done) { es.hardwareScroll(static_cast<int32_t>(dx), static_cast<int32_t>(dy), std::move(done)); });
}

Result<json::Object> notificationCommand(const json::Object& o) {
  const json::Value* name = o.find("name");
  if (!name || !name->is_string() || name->as_string().empty()) return fail("name: expected a non-empty string");
  WorkspaceEvent e{name->as_string()};
  int64_t pid = 0, display = 0, flags = 0;
  if (auto s = integerArg(o, "pid", 0, std::numeric_limits<int32_t>::max(), pid, false); !s) return fail(s.error());
  if (auto s = integerArg(o, "displayId", 0, std::numeric_limits<uint32_t>::max(), display, false); !s)
    return fail(s.error());
  if (auto s = integerArg(o, "flags", 0, std::numeric_limits<uint32_t>::max(), flags, false); !s)
    return fail(s.error());
  e.pid = static_cast<int>(pid);
  e.displayId = static_cast<uint32_t>(display);
  e.flags = static_cast<uint32_t>(flags);
  if (const json::Value* info = o.find("userInfo")) {
    if (!info->is_object()) return fail("userInfo: expected an object");
    for (const auto& m : info->as_object()) {
      const json::Value& v = m.value;
      int64_t i = 0;
      if (v.is_bool())
        e.userInfo[m.key] = v.as_bool();
      else if (v.is_integer() && v.get_i64(&i))
        e.userInfo[m.key] = i;
      else if (v.is_number())
        e.userInfo[m.key] = v.as_double();
      else if (v.is_string())
        e.userInfo[m.key] = v.as_string();
      else
        return fail(fmt::format("userInfo.{}: expected a boolean, number or string", m.key));
    }
  }
  EventSystem::shared().postNotification(std::move(e));
  return json::Object{};
}

}  // namespace

json::Value eventJson(const Event& e) {
  json::Object fields;
  for (const auto& [f, v] : e.fields()) {
    std::string k = std::to_string(f);
    if (auto* i = std::get_if<int64_t>(&v))
      fields.push_back(k, *i);
    else if (auto* d = std::get_if<double>(&v))
      fields.push_back(k, *d);
    else {
      std::string hex;
      for (uint8_t b : std::get<std::vector<uint8_t>>(v)) hex += fmt::format("{:02x}", b);
      fields.push_back(k, json::Object{{"raw", hex}});
    }
  }
  return json::Object{{"type", e.type()},
                      {"flags", e.flags()},
                      {"timestamp", e.timestamp()},
                      {"location", json::Array{e.location().x, e.location().y}},
                      {"fields", fields}};
}

json::Value deliveryJson(const Delivery& d) {
  return json::Object{{"serial", d.serial},
                      {"origin", originName(d.origin)},
                      {"fate", fateName(d.fate)},
                      {"delivered", d.fate == Fate::delivered},
                      {"to", d.to},
                      {"event", d.event ? eventJson(*d.event) : json::Value(nullptr)}};
}

std::optional<Result<json::Object>> runControlCommand(std::string_view cmd, const json::Object& o) {
  if (cmd == "key") return keyCommand(o);
  if (cmd == "mouse") return mouseCommand(o);
  if (cmd == "scroll") return scrollCommand(o);
  if (cmd == "post_notification") return notificationCommand(o);
  auto& es = EventSystem::shared();
  if (cmd == "taps") {
    json::Array list;
    for (const auto& t : es.taps())
      list.push_back(json::Object{{"id", t.id},
                                  {"pid", t.pid},
                                  {"location", locationName(t.location)},
                                  {"placement", t.placement == TapPlacement::headInsert ? "head" : "tail"},
                                  {"listenOnly", t.options == TapOptions::listenOnly},
                                  {"mask", t.mask},
                                  {"enabled", t.enabled},
                                  {"onRunLoop", t.onRunLoop}});
    return json::Object{{"taps", list}};
  }
  if (cmd == "cursor") {
    CursorState c = es.cursor();
    return json::Object{{"x", c.location.x},
                        {"y", c.location.y},
                        {"associated", c.associated},
                        {"hideCount", c.hideCount},
                        {"visible", c.hideCount == 0}};
  }
  if (cmd == "events") {
    int64_t limit = kDeliveryLogSize;
    if (auto s = integerArg(o, "limit", 0, kDeliveryLogSize, limit, false); !s) return fail(s.error());
    json::Array list;
    for (const auto& d : es.recentDeliveries(static_cast<size_t>(limit))) list.push_back(deliveryJson(d));
    return json::Object{{"events", list}};
  }
  if (cmd == "set_permissions") {
    std::optional<bool> ax, im;
    if (auto s = booleanArg(o, "accessibility", ax, false); !s) return fail(s.error());
    if (auto s = booleanArg(o, "inputMonitoring", im, false); !s) return fail(s.error());
    std::optional<NotificationPermission> notifications;
    if (const json::Value* n = o.find("notifications")) {
      if (n->is_string()) notifications = notificationPermissionFromText(n->as_string());
      if (!notifications) return fail("notifications: expected \"granted\", \"denied\" or \"undetermined\"");
    }
    es.setPermissions(ax, im);
    // The user's decision answers a prompt that waits for it.
    if (notifications) NotificationPermissions::shared().set(*notifications);
    return json::Object{};
  }
  if (cmd == "permissions") {
    const NotificationPermissions& n = NotificationPermissions::shared();
    return json::Object{{"accessibility", es.desktop().accessibilityTrusted()},
                        {"inputMonitoring", es.desktop().inputMonitoringGranted()},
                        {"notifications", std::string(notificationPermissionText(n.state()))},
                        {"notificationRequests", static_cast<int64_t>(n.requestCount())},
                        {"notificationRequestsWaiting", static_cast<int64_t>(n.heldCount())}};
  }
  if (cmd == "session") {
    const json::Value* action = o.find("action");
    static const std::pair<const char*, void (EventSystem::*)()> kActions[] = {
        {"sleep", &EventSystem::sleep},          {"wake", &EventSystem::wake},
        {"lock", &EventSystem::lockScreen},      {"unlock", &EventSystem::unlockScreen},
        {"resign", &EventSystem::resignSession}, {"become", &EventSystem::becomeSession}};
    if (action && action->is_string())
      for (auto [name, fn] : kActions)
        if (action->as_string() == name) {
          (es.*fn)();
          return json::Object{};
        }
    return fail("action: expected sleep, wake, lock, unlock, resign or become");
  }
  return std::nullopt;
}

}  // namespace velmora::platform::input
