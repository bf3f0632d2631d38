// The simulated trackpad's scenario records and control commands.
#include <fmt/format.h>

#include <chrono>
#include <future>

#include "platform/input/input_control.hpp"
#include "platform/input/trackpad.hpp"

namespace velmora::platform::input {

namespace {

// As long as the other input commands wait for their events.
constexpr auto kTrackpadHandledWait = std::chrono::seconds(10);

std::string trackpadPath(const std::string& where, std::string_view key) {
  return where.empty() ? std::string(key) : fmt::format("{}.{}", where, key);
}

Status trackpadIntegerMember(const json::Object& o, const std::string& where, std::string_view key, int64_t& out,
                             bool required) {
  const json::Value* v = o.find(key);
  if (!v) return required ? fail(trackpadPath(where, key) + ": required") : Status{};
  if (!v->is_integer() || !v->get_i64(&out)) return fail(trackpadPath(where, key) + ": expected an integer");
  return {};
}

Status trackpadNumberMember(const json::Object& o, const std::string& where, std::string_view key, double& out) {
  const json::Value* v = o.find(key);
  if (!v) return fail(trackpadPath(where, key) + ": required");
  if (!v->is_number()) return fail(trackpadPath(where, key) + ": expected a number");
  out = v->as_double();
  return {};
}

Status trackpadBoolMember(const json::Object& o, const std::string& where, std::string_view key, bool& out) {
  const json::Value* v = o.find(key);
  if (!v) return {};
  if (!v->is_bool()) return fail(trackpadPath(where, key) + ": expected true or false");
  out = v->as_bool();
  return {};
}

Status onlyMembers(const json::Object& o, const std::string& where, std::initializer_list<std::string_view> known) {
  for (const auto& m : o) {
    bool ok = false;
    for (auto k : known) ok |= m.key == k;
    if (!ok) return fail(trackpadPath(where, m.key) + ": unknown field");
  }
  return {};
}

Result<Touch> readTouch(const json::Value& v, const std::string& where) {
  if (!v.is_object()) return fail(where + ": expected an object");
  const auto& o = v.as_object();
  Touch t;
  if (auto s = onlyMembers(o, where, {"id", "x", "y", "touching", "resting"}); !s) return std::unexpected(s.error());
  for (auto s : {trackpadIntegerMember(o, where, "id", t.id, true), trackpadNumberMember(o, where, "x", t.x),
                 trackpadNumberMember(o, where, "y", t.y), trackpadBoolMember(o, where, "touching", t.touching),
                 trackpadBoolMember(o, where, "resting", t.resting)})
    if (!s) return std::unexpected(s.error());
  return t;
}

Result<std::optional<DockSwipe>> readDockSwipe(const json::Object& o) {
  const json::Value* v = o.find("dockSwipe");
  if (!v || v->is_null()) return std::optional<DockSwipe>{};
  if (!v->is_object()) return fail("dockSwipe: expected an object");
  DockSwipe d;
  const auto& s = v->as_object();
  if (auto st = onlyMembers(s, "dockSwipe", {"phase", "progress"}); !st) return std::unexpected(st.error());
  if (auto st = trackpadIntegerMember(s, "dockSwipe", "phase", d.phase, true); !st) return std::unexpected(st.error());
  if (auto st = trackpadNumberMember(s, "dockSwipe", "progress", d.progress); !st) return std::unexpected(st.error());
  return std::optional<DockSwipe>{d};
}

}  // namespace

Result<std::vector<TrackpadSpec>> readTrackpads(const json::Value& value, const std::string& where) {
  if (!value.is_array()) return fail(where + ": expected an array");
  std::vector<TrackpadSpec> out;
  for (size_t i = 0; i < value.as_array().size(); ++i) {
    const json::Value& item = value.as_array()[i];
    std::string at = fmt::format("{}[{}]", where, i);
    if (!item.is_object()) return fail(at + ": expected an object");
    const auto& o = item.as_object();
    TrackpadSpec t;
    if (auto s = onlyMembers(o, at, {"multitouchId", "actuator"}); !s) return std::unexpected(s.error());
    if (auto s = trackpadIntegerMember(o, at, "multitouchId", t.multitouchId, true); !s)
      return std::unexpected(s.error());
    if (auto s = trackpadBoolMember(o, at, "actuator", t.actuator); !s) return std::unexpected(s.error());
    out.push_back(t);
  }
  return out;
}

Result<std::optional<std::vector<TrackpadSpec>>> scenarioTrackpads(std::string_view text) {
  auto doc = json::parse(text);
  if (!doc) return fail(doc.error().text());
  const json::Value* pads = doc->find("trackpads");
  if (!pads) return std::optional<std::vector<TrackpadSpec>>{};
  auto read = readTrackpads(*pads, "trackpads");
  if (!read) return std::unexpected(read.error());
  return std::optional<std::vector<TrackpadSpec>>{std::move(*read)};
}

Result<json::Object> gestureCommand(const json::Object& command) {
  GestureFrame frame;
  if (auto s = onlyMembers(command, "", {"cmd", "id", "touches", "centre", "dockSwipe"}); !s)
    return std::unexpected(s.error());
  const json::Value* touches = command.find("touches");
  if (!touches) return fail("touches: required");
  if (!touches->is_array()) return fail("touches: expected an array");
  for (size_t i = 0; i < touches->as_array().size(); ++i) {
    auto t = readTouch(touches->as_array()[i], fmt::format("touches[{}]", i));
    if (!t) return std::unexpected(t.error());
    frame.touches.push_back(*t);
  }
  if (const json::Value* c = command.find("centre"); c && !c->is_null()) {
    if (!c->is_array() || c->as_array().size() != 2 || !c->as_array()[0].is_number() ||
        !c->as_array()[1].is_number())
      return fail("centre: expected an array of 2 numbers [x, y]");
    frame.centre = Point{c->as_array()[0].as_double(), c->as_array()[1].as_double()};
  }
  auto swipe = readDockSwipe(command);
  if (!swipe) return std::unexpected(swipe.error());

  // Posted only once everything was read, so a bad member changes nothing.
  auto& events = EventSystem::shared();
  const Point at = events.cursor().location;
  std::vector<std::future<Delivery>> answers;
  auto post = [&](Event e) {
    auto done = std::make_shared<std::promise<Delivery>>();
    answers.push_back(done->get_future());
    events.hardwareEvent(std::move(e), [done](const Delivery& d) { done->set_value(d); });
  };
  post(gestureEvent(frame, at));
  if (*swipe) post(dockSwipeEvent(**swipe, at));
  json::Array handled;
  for (auto& answer : answers) {
    if (answer.wait_for(kTrackpadHandledWait) != std::future_status::ready)
      return fail("the event was not handled in time");
    handled.push_back(deliveryJson(answer.get()));
  }
  return json::Object{{"events", std::move(handled)}};
}

Result<json::Object> hapticsCommand(const json::Object& command) {
  if (auto s = onlyMembers(command, "", {"cmd", "id"}); !s) return std::unexpected(s.error());
  json::Array list;
  for (const auto& a : Trackpads::shared().actuations())
    list.push_back(json::Object{{"multitouchId", a.multitouchId},
                                {"actuationId", a.actuationId},
                                {"unknown", a.unknown},
                                {"unknown1", a.unknown1},
                                {"unknown2", a.unknown2},
                                {"result", a.result}});
  return json::Object{{"actuations", std::move(list)}};
}

std::vector<std::pair<std::string, DesktopControl::Command>> trackpadCommands() {
  return {{"gesture", gestureCommand}, {"haptics", hapticsCommand}};
}

}  // namespace velmora::platform::input
