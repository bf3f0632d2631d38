// The simulated trackpad: attached HID events, gesture frames and actuators.
#include "platform/input/trackpad.hpp"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "platform/desktop_scenario.hpp"

namespace velmora::platform::input {

namespace {

// The encoded tree: per event its type (u32), field count (u32), the fields
// (u32 number, f64 value), child count (u32), then the children. Little
// endian, as the model's own form.
void putU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void putF64(std::vector<uint8_t>& out, double d) {
  uint64_t v = 0;
  std::memcpy(&v, &d, sizeof v);
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void encodeHidEvent(const HidEvent& e, std::vector<uint8_t>& out, int depth) {
  putU32(out, e.type);
  putU32(out, static_cast<uint32_t>(e.fields.size()));
  for (const auto& [f, v] : e.fields) {
    putU32(out, f);
    putF64(out, v);
  }
  const bool keep = depth < kMaxHidDepth;
  const size_t n = keep ? std::min(e.children.size(), kMaxHidChildren) : 0;
  putU32(out, static_cast<uint32_t>(n));
  for (size_t i = 0; i < n; ++i) encodeHidEvent(e.children[i], out, depth + 1);
}

struct Reader {
  const std::vector<uint8_t>& bytes;
  size_t at = 0;
  bool u32(uint32_t& v) {
    if (bytes.size() - at < 4) return false;
    v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t(bytes[at + i]) << (8 * i);
    at += 4;
    return true;
  }
  bool f64(double& d) {
    if (bytes.size() - at < 8) return false;
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= uint64_t(bytes[at + i]) << (8 * i);
    std::memcpy(&d, &v, sizeof d);
    at += 8;
    return true;
  }
  bool event(HidEvent& e, int depth) {
    uint32_t nfields = 0, nchildren = 0;
    if (depth > kMaxHidDepth || !u32(e.type) || !u32(nfields) || nfields > (bytes.size() - at) / 12) return false;
    e.fields.resize(nfields);
    for (auto& [f, v] : e.fields)
      if (!u32(f) || !f64(v)) return false;
    // Each child takes at least 12 bytes, so a count beyond that is a lie.
    if (!u32(nchildren) || nchildren > kMaxHidChildren || nchildren > (bytes.size() - at) / 12) return false;
    e.children.resize(nchildren);
    for (auto& c : e.children)
      if (!event(c, depth + 1)) return false;
    return true;
  }
};

}  // namespace

int64_t HidEvent::integerValue(uint32_t field) const {
  double d = floatValue(field);
  if (!std::isfinite(d)) return 0;
  if (d >= 9.2e18) return INT64_MAX;
  if (d <= -9.2e18) return INT64_MIN;
  return static_cast<int64_t>(d);
}

double HidEvent::floatValue(uint32_t field) const {
  for (const auto& [f, v] : fields)
    if (f == field) return v;
  return 0;
}

void HidEvent::setValue(uint32_t field, double value) {
  for (auto& [f, v] : fields)
    if (f == field) return void(v = value);
  fields.emplace_back(field, value);
}

bool attachHidEvent(Event& event, const HidEvent& hid) {
  std::vector<uint8_t> bytes;
  encodeHidEvent(hid, bytes, 0);
  return event.setRawField(kAttachedHidField, std::move(bytes));
}

std::optional<HidEvent> copyHidEvent(const Event& event, SimDesktop& desktop) {
  if (desktop.takeFailure("CGEventCopyIOHIDEvent")) return std::nullopt;
  auto bytes = event.rawField(kAttachedHidField);
  if (!bytes) return std::nullopt;
  Reader r{*bytes};
  HidEvent out;
  if (!r.event(out, 0) || r.at != bytes->size()) return std::nullopt;
  return out;
}

HidEvent digitizerCollection(const GestureFrame& frame) {
  HidEvent c;
  c.setValue(hid::digitizerCollection, 1);
  Point centre{};
  if (frame.centre) {
    centre = *frame.centre;
  } else if (!frame.touches.empty()) {
    for (const auto& t : frame.touches) centre.x += t.x, centre.y += t.y;
    centre.x /= double(frame.touches.size());
    centre.y /= double(frame.touches.size());
  }
  c.setValue(hid::digitizerX, centre.x);
  c.setValue(hid::digitizerY, centre.y);
  for (const auto& t : frame.touches) {
    HidEvent child;
    child.setValue(hid::digitizerCollection, 0);
    child.setValue(hid::digitizerTouch, t.touching ? 1 : 0);
    child.setValue(hid::digitizerEventMask, t.resting ? double(hid::kRestingMask) : 0);
    child.setValue(hid::digitizerIndex, double(t.id));
    child.setValue(hid::digitizerX, t.x);
    child.setValue(hid::digitizerY, t.y);
    c.children.push_back(std::move(child));
  }
  return c;
}

Event gestureEvent(const GestureFrame& frame, Point location) {
  Event e = Event::ofType(type::gesture, location);
  e.setIntegerField(gesture_field::gesturePhase, 0);
  attachHidEvent(e, digitizerCollection(frame));
  return e;
}

Event dockSwipeEvent(const DockSwipe& swipe, Point location) {
  Event e = Event::ofType(type::dockSwipe, location);
  e.setIntegerField(gesture_field::hidType, gesture_field::kDockSwipeType);
  e.setIntegerField(gesture_field::swipeMotion, gesture_field::kHorizontalMotion);
  e.setIntegerField(gesture_field::gesturePhase, swipe.phase);
  e.setDoubleField(gesture_field::swipeProgress, swipe.progress);
  return e;
}

void postGestureFrame(EventSystem& events, const GestureFrame& frame, std::optional<DockSwipe> swipe, Done done) {
  const Point at = events.cursor().location;
  if (!swipe) return events.hardwareEvent(gestureEvent(frame, at), std::move(done));
  events.hardwareEvent(gestureEvent(frame, at));
  events.hardwareEvent(dockSwipeEvent(*swipe, at), std::move(done));
}

// ---- actuators ---------------------------------------------------------------

Trackpads& Trackpads::shared() {
  static Trackpads* instance = [] {
    auto* t = new Trackpads(SimDesktop::shared());
    // The desktop has already refused a scenario file it cannot use.
    if (auto text = scenarioTextFromEnvironment(); text && *text)
      if (auto pads = scenarioTrackpads(**text); pads) t->load(std::move(*pads));
    return t;
  }();
  return *instance;
}

void Trackpads::load(std::optional<std::vector<TrackpadSpec>> trackpads) {
  std::lock_guard lock(m_);
  pads_ = std::move(trackpads);
}

std::vector<TrackpadSpec> Trackpads::trackpads() const {
  std::lock_guard lock(m_);
  if (pads_) return *pads_;
  return {TrackpadSpec{kBuiltInTrackpadId, true}};
}

std::optional<std::vector<int64_t>> Trackpads::matchingServices() {
  if (desktop_.takeFailure("IOServiceGetMatchingServices")) return std::nullopt;
  std::vector<int64_t> ids;
  for (const auto& t : trackpads()) ids.push_back(t.multitouchId);
  return ids;
}

uint64_t Trackpads::actuatorCreateFromDeviceId(int64_t multitouchId) {
  if (desktop_.takeFailure("MTActuatorCreateFromDeviceID")) return 0;
  bool found = false;
  for (const auto& t : trackpads()) found |= t.multitouchId == multitouchId && t.actuator;
  if (!found) return 0;
  std::lock_guard lock(m_);
  uint64_t id = next_++;
  actuators_[id] = {multitouchId, false};
  return id;
}

int32_t Trackpads::actuatorOpen(uint64_t actuator) {
  if (auto code = desktop_.takeFailure("MTActuatorOpen")) return *code;
  std::lock_guard lock(m_);
  auto it = actuators_.find(actuator);
  if (it == actuators_.end()) return kActuatorNotOpen;
  it->second.open = true;
  return 0;
}

bool Trackpads::actuatorIsOpen(uint64_t actuator) {
  if (desktop_.takeFailure("MTActuatorIsOpen")) return false;
  std::lock_guard lock(m_);
  auto it = actuators_.find(actuator);
  return it != actuators_.end() && it->second.open;
}

int32_t Trackpads::actuatorActuate(uint64_t actuator, int32_t actuationId, uint32_t unknown, float unknown1,
                                   float unknown2) {
  auto injected = desktop_.takeFailure("MTActuatorActuate");
  std::lock_guard lock(m_);
  auto it = actuators_.find(actuator);
  if (it == actuators_.end() || !it->second.open) return kActuatorNotOpen;
  int32_t result = injected ? *injected : 0;
  actuations_.push_back({it->second.multitouchId, actuationId, unknown, unknown1, unknown2, result});
  return result;
}

void Trackpads::actuatorRelease(uint64_t actuator) {
  std::lock_guard lock(m_);
  actuators_.erase(actuator);
}

std::vector<Actuation> Trackpads::actuations() const {
  std::lock_guard lock(m_);
  return actuations_;
}

void Trackpads::reset() {
  std::lock_guard lock(m_);
  actuations_.clear();
  pads_.reset();
}

}  // namespace velmora::platform::input
