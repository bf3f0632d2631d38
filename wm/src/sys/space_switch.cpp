#include "sys/space_switch.hpp"

#include <bit>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "platform/input/event_system.hpp"
#include "sys/dispatch.hpp"
#include "velmora/clock.hpp"
#include "velmora/log.hpp"

namespace quarn_wm::sys::space_switch {

namespace {

namespace in = velmora::platform::input;

constexpr const char* kTarget = "quarn_wm::sys::space_switch";
constexpr const char* kEventCreateFatal = "CGEventCreate should succeed";
constexpr const char* kDataCreateFatal = "failed creating CFData";

constexpr auto kSecondHalfDelay = std::chrono::milliseconds(15);
constexpr int kLastFieldPostingOs = 26;
constexpr uint32_t kHeader = 2;
constexpr uint16_t kFieldBits = 0x3FFF;
constexpr double kFieldProgress = 2.25;
constexpr double kFieldVelocityFactor = 200;
constexpr double kDataProgress = 1e-15;
constexpr double kDataVelocity = 100.0;
constexpr double kSmallestNormal = 1.1754943508222875e-38;  // 2^-126
constexpr double kField138 = 3.0, kField125Data = 0.1;
constexpr size_t kMaxRawValue = 65535;
constexpr size_t kBlockWithVelocitySize = 96;

[[noreturn]] void fatal(const char* message) {
  velmora::log::error(kTarget, message);
  std::abort();
}

in::EventSystem& events() { return in::EventSystem::shared(); }

uint64_t absolute_time() { return static_cast<uint64_t>(velmora::system_clock().monotonic().count()); }

// An event without a source fails only when the system cannot allocate one;
// no command or setting changes that.
in::Event new_event() {
  auto e = events().createEvent(nullptr);
  if (!e) fatal(kEventCreateFatal);
  return std::move(*e);
}

// The fields both ways of posting begin a Dock-swipe event with.
in::Event gesture_event(int64_t phase) {
  in::Event e = new_event();
  e.setIntegerField(field::event_type, kGestureEventType);
  e.setIntegerField(field::gesture_kind, kDockSwipeKind);
  e.setIntegerField(field::phase, phase);
  e.setIntegerField(field::phase_again, phase);
  e.setIntegerField(field::motion, 1);
  return e;
}

in::Event field_gesture_event(int64_t phase, bool with_velocity, double progress, double velocity) {
  in::Event e = gesture_event(phase);
  e.setIntegerField(field::progress_bits, std::bit_cast<uint32_t>(static_cast<float>(progress)));
  e.setIntegerField(field::field_165, 1);
  e.setIntegerField(field::source_pid, kSourcePid);
  e.setIntegerField(field::field_136, 0);
  e.setDoubleField(field::progress, progress);
  e.setDoubleField(field::field_125, kSmallestNormal);
  e.setDoubleField(field::field_139, kSmallestNormal);
  if (with_velocity) {
    e.setDoubleField(field::velocity_x, velocity);
    e.setDoubleField(field::velocity_y, velocity);
  }
  return e;
}

in::Event data_gesture_event(Direction direction, int64_t phase, bool with_velocity, double progress,
                             double velocity) {
  in::Event e = gesture_event(phase);
  e.setIntegerField(field::direction, direction == Direction::left ? kDirectionLeft : kDirectionRight);
  e.setDoubleField(field::progress, progress);
  if (with_velocity) e.setDoubleField(field::velocity_x, velocity);
  e.setDoubleField(field::field_138, kField138);
  e.setDoubleField(field::absolute_time, static_cast<double>(absolute_time()));
  e.setDoubleField(field::field_125, kField125Data);
  return e;
}

in::Event companion_event() {
  in::Event e = new_event();
  e.setIntegerField(field::event_type, kCompanionEventType);
  e.setIntegerField(field::source_pid, kSourcePid);
  return e;
}

void post_hid_pair(const in::Event& gesture, const in::Event& companion) {
  events().post(in::TapLocation::hid, gesture);
  events().post(in::TapLocation::hid, companion);
}

void post_copy(const in::Event& event) {
  if (auto copy = events().copyEvent(event)) events().post(in::TapLocation::session, std::move(*copy));
}

uint32_t be(std::span<const uint8_t> b, size_t at, size_t n) {
  uint32_t v = 0;
  for (size_t i = 0; i < n; ++i) v = (v << 8) | b[at + i];
  return v;
}

void put_be(std::vector<uint8_t>& out, uint64_t v, size_t n) {
  for (size_t i = n; i-- > 0;) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void put_le(std::vector<uint8_t>& out, uint64_t v, size_t n) {
  for (size_t i = 0; i < n; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Bytes of a record's value, by its key type and kind; none when malformed.
std::optional<size_t> value_length(uint16_t kind, uint16_t key_type) {
  switch (key_type) {
    case 3:
      if (kind == 1) return 4;
      if (kind == 2) return 8;
      return std::nullopt;
    case 2:
      return std::nullopt;
    case 1:
      if (kind == 1) return 4;
      return std::nullopt;
    default:
      return kind == 1 ? 8 : static_cast<size_t>(kind);
  }
}

void post_fields(Direction direction) {
  double progress = direction == Direction::left ? -kFieldProgress : kFieldProgress;
  post_hid_pair(field_gesture_event(kPhaseBegan, false, progress, 0), companion_event());
  dispatch::after_main(kSecondHalfDelay, [progress] {
    in::Event companion = companion_event();
    in::Event gesture = field_gesture_event(kPhaseEnded, true, progress, progress * kFieldVelocityFactor);
    post_hid_pair(gesture, companion);
  });
}

void post_data(Direction direction) {
  double sign = direction == Direction::left ? 1 : -1;
  double progress = sign * kDataProgress, velocity = sign * kDataVelocity;
  post_through_data(data_gesture_event(direction, kPhaseBegan, false, progress, 0));
  dispatch::after_main(kSecondHalfDelay, [direction, progress, velocity] {
    post_through_data(data_gesture_event(direction, kPhaseEnded, true, progress, velocity));
  });
}

}  // namespace

Posting posting_for_os(int major_version) {
  return major_version > kLastFieldPostingOs ? Posting::SerializedData : Posting::Fields;
}

void switch_space_with(Direction direction, Posting posting) {
  if (direction != Direction::left && direction != Direction::right) return;
  if (posting == Posting::Fields)
    post_fields(direction);
  else
    post_data(direction);
}

void switch_space(Direction direction) {
  static const Posting posting = posting_for_os(events().desktop().processInfoOsMajorVersion());
  switch_space_with(direction, posting);
}

std::optional<Records> read_records(std::span<const uint8_t> data) {
  if (data.size() < 4 || be(data, 0, 4) != kHeader) return std::nullopt;
  Records out;
  size_t at = 4;
  while (at < data.size()) {
    if (data.size() - at < 4) return std::nullopt;
    Record r;
    r.kind = static_cast<uint16_t>(be(data, at, 2));
    r.key = static_cast<uint16_t>(be(data, at + 2, 2));
    at += 4;
    auto length = value_length(r.kind, static_cast<uint16_t>(r.key >> 14));
    if (!length || data.size() - at < *length) return std::nullopt;
    r.value.assign(data.begin() + static_cast<std::ptrdiff_t>(at),
                   data.begin() + static_cast<std::ptrdiff_t>(at + *length));
    at += *length;
    out[r.key & kFieldBits] = std::move(r);
  }
  return out;
}

std::optional<std::vector<uint8_t>> write_records(const Records& records) {
  std::vector<uint8_t> out;
  put_be(out, kHeader, 4);
  for (const auto& [number, r] : records) {
    if (r.value.size() > kMaxRawValue) return std::nullopt;
    put_be(out, r.kind, 2);
    put_be(out, r.key, 2);
    out.insert(out.end(), r.value.begin(), r.value.end());
  }
  return out;
}

int32_t to_fixed(double value) {
  if (std::isnan(value)) return 0;
  double scaled = std::trunc(value * 65536.0);
  int32_t fixed = scaled >= static_cast<double>(std::numeric_limits<int32_t>::max())   ? std::numeric_limits<int32_t>::max()
                  : scaled <= static_cast<double>(std::numeric_limits<int32_t>::min()) ? std::numeric_limits<int32_t>::min()
                                                                                        : static_cast<int32_t>(scaled);
  if (fixed == 0 && value != 0) return value > 0 ? 1 : -1;
  return fixed;
}

std::vector<uint8_t> dock_swipe_block(const in::Event& e) {
  int64_t phase = e.integerField(field::phase);
  double vx = e.doubleField(field::velocity_x), vy = e.doubleField(field::velocity_y);
  bool with_velocity = phase == kPhaseEnded || vx != 0 || vy != 0;
  uint64_t timestamp = e.timestamp() ? e.timestamp() : absolute_time();
  auto fixed = [](double v) { return static_cast<uint32_t>(to_fixed(v)); };
  std::vector<uint8_t> b;
  b.reserve(kBlockWithVelocitySize);
  put_le(b, timestamp, 8);
  put_le(b, 0, 8);
  put_le(b, 0, 8);
  put_le(b, with_velocity ? 2 : 1, 4);
  put_le(b, 40, 4);
  put_le(b, 23, 4);
  put_le(b, static_cast<uint64_t>(phase) << 24, 4);
  put_le(b, 0, 4);
  put_le(b, fixed(e.doubleField(field::field_125)), 4);
  put_le(b, fixed(e.doubleField(field::field_126)), 4);
  put_le(b, 0, 4);
  put_le(b, static_cast<uint64_t>(e.integerField(field::direction)), 4);
  put_le(b, static_cast<uint64_t>(e.integerField(field::motion)), 2);
  put_le(b, 3, 2);
  put_le(b, fixed(e.doubleField(field::progress)), 4);
  if (with_velocity) {
    put_le(b, 28, 4);
    put_le(b, 9, 4);
    put_le(b, 0, 4);
    put_le(b, 1, 1);
    put_le(b, 0, 2);
    put_le(b, 0, 1);
    put_le(b, fixed(vx), 4);
    put_le(b, fixed(vy), 4);
    put_le(b, 0, 4);
  }
  return b;
}

std::optional<std::vector<uint8_t>> rewrite(std::span<const uint8_t> data, const in::Event& event) {
  auto records = read_records(data);
  if (!records) return std::nullopt;
  Record block;
  block.value = dock_swipe_block(event);
  block.kind = static_cast<uint16_t>(block.value.size());
  block.key = static_cast<uint16_t>(field::dock_swipe_record);
  (*records)[field::dock_swipe_record] = std::move(block);
  return write_records(*records);
}

void post_through_data(const in::Event& event) {
  auto data = events().createData(event);
  if (!data) return post_copy(event);
  auto rewritten = rewrite(*data, event);
  if (!rewritten) return post_copy(event);
  // Making the data object cannot fail here; the bytes are the data
  // (write_records puts the header first, so rewritten data is never empty).
  if (rewritten->empty()) fatal(kDataCreateFatal);
  auto made = events().createFromData(*rewritten);
  if (!made) return post_copy(event);
  events().post(in::TapLocation::session, std::move(*made));
}

}  // namespace quarn_wm::sys::space_switch
