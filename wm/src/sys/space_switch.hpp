#pragma once
// Moving the user to the neighbouring space on the left or the right, as a
// horizontal multi-finger swipe would: synthetic Dock-swipe gesture events,
// a pair that begins the gesture and, 15 ms later on the main queue, a pair
// that ends it. Up to OS 26 the events are filled field by field and posted
// at the HID point; later systems get them rewritten through their
// serialised form (with a Dock-swipe block in field 4205), posted at the
// session point.
//
//   space_switch::switch_space(Direction::right);   // any thread
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "platform/input/event.hpp"
#include "quarn_protocol/arguments.hpp"

namespace quarn_wm::sys::space_switch {

using quarn_protocol::Direction;

// Only left and right switch; up and down do nothing.
void switch_space(Direction direction);

// ---- the parts, for tests ------------------------------------------------
enum class Posting { Fields, SerializedData };
// Serialised data above OS 26, fields otherwise.
Posting posting_for_os(int major_version);
// switch_space with the way of posting given rather than chosen by the system.
void switch_space_with(Direction direction, Posting posting);

// Event fields of the synthetic gesture.
namespace field {
inline constexpr uint32_t source_pid = 41, event_type = 55, gesture_kind = 110, direction = 115, motion = 123,
                          progress = 124, field_125 = 125, field_126 = 126, velocity_x = 129, velocity_y = 130,
                          phase = 132, phase_again = 134, progress_bits = 135, field_136 = 136, field_138 = 138,
                          field_139 = 139, field_165 = 165, absolute_time = 169, dock_swipe_record = 4205;
}  // namespace field
inline constexpr int64_t kGestureEventType = 30, kCompanionEventType = 29, kDockSwipeKind = 23;
inline constexpr int64_t kSourcePid = 33231;
inline constexpr int64_t kPhaseBegan = 1, kPhaseEnded = 4;
inline constexpr int64_t kDirectionLeft = 8, kDirectionRight = 4;

// One record of the serialised form: kind, key (field number in the low 14
// bits, type in the top two) and the value's bytes as they stood.
struct Record {
  uint16_t kind = 0;
  uint16_t key = 0;
  std::vector<uint8_t> value;
  bool operator==(const Record&) const = default;
};
using Records = std::map<uint32_t, Record>;  // by field number

// None when the data is malformed (short, a header other than 2, key type 10,
// a record cut short, a kind its type does not allow).
std::optional<Records> read_records(std::span<const uint8_t> data);
// None when a raw value is 65,536 bytes or longer.
std::optional<std::vector<uint8_t>> write_records(const Records& records);
// 16.16 fixed point truncated toward zero; a non-zero value that would give 0
// gives 1 or -1 by its sign.
int32_t to_fixed(double value);
// The Dock-swipe block of a gesture event: 68 bytes, or 96 with the velocity part.
std::vector<uint8_t> dock_swipe_block(const velmora::platform::input::Event& event);
// The event's serialised data with the Dock-swipe block stored in field
// 4205; none when the data cannot be rewritten.
std::optional<std::vector<uint8_t>> rewrite(std::span<const uint8_t> data,
                                            const velmora::platform::input::Event& event);
// Posts the event at the session point through its rewritten data, or a copy
// of it unchanged when that cannot be done.
void post_through_data(const velmora::platform::input::Event& event);

}  // namespace quarn_wm::sys::space_switch
