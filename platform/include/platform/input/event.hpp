#pragma once
// Key and pointer events of the simulated desktop: a type, 64-bit flags, a
// timestamp, a location in global points and numbered fields holding an
// integer, a double or raw bytes. The numbers are the platform's own, so code
// written against the system's constants reads the same here.
//
//   Event e = Event::keyboard(0x0D, true);
//   e.setFlags(flags::command);
//   e.setIntegerField(field::sourceUserData, marker);
//   auto bytes = serialize(e);               // the system's serialised form
//   Result<Event> back = deserialize(*bytes);
#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "platform/desktop_types.hpp"
#include "velmora/result.hpp"

namespace velmora::platform::input {

// Event types.
namespace type {
inline constexpr uint32_t null = 0, leftMouseDown = 1, leftMouseUp = 2, rightMouseDown = 3, rightMouseUp = 4,
                          mouseMoved = 5, leftMouseDragged = 6, rightMouseDragged = 7, keyDown = 10, keyUp = 11,
                          flagsChanged = 12, scrollWheel = 22, otherMouseDown = 25, otherMouseUp = 26,
                          otherMouseDragged = 27, gesture = 29, dockSwipe = 30;
// Notices that reach a tap's callback whatever its mask.
inline constexpr uint32_t tapDisabledByTimeout = 0xFFFFFFFEu, tapDisabledByUserInput = 0xFFFFFFFFu;
}  // namespace type

// The mask bit of a type (types of 64 and above cannot be masked).
constexpr uint64_t maskBit(uint32_t t) { return t < 64 ? uint64_t(1) << t : 0; }

// Field numbers with a meaning in the model; every other number is kept as set.
namespace field {
inline constexpr uint32_t mouseClickState = 1, mouseButtonNumber = 3, mouseDeltaX = 4, mouseDeltaY = 5, keyboardAutorepeat = 8,
                          keyboardKeycode = 9, keyboardType = 10, scrollDeltaAxis1 = 11, scrollDeltaAxis2 = 12,
                          sourceUnixProcessId = 41, sourceUserData = 42, eventType = 55;
// Pseudo-fields that carry the flags, timestamp and location in the
// serialised form.
inline constexpr uint32_t flagsRecord = 16380, timestampRecord = 16381, locationX = 16382, locationY = 16383;
}  // namespace field

// Event flags: the generic modifier bits and the device bits that tell the
// left key from the right one.
namespace flags {
inline constexpr uint64_t alphaShift = 0x10000, shift = 0x20000, control = 0x40000, alternate = 0x80000,
                          command = 0x100000, numericPad = 0x200000, help = 0x400000, secondaryFn = 0x800000;
inline constexpr uint64_t leftControl = 0x1, leftShift = 0x2, rightShift = 0x4, leftCommand = 0x8,
                          rightCommand = 0x10, leftAlternate = 0x20, rightAlternate = 0x40, rightControl = 0x2000;
// The bits a modifier key sets (generic and device).
inline constexpr uint64_t modifierMask = 0xFF0000;
}  // namespace flags

// Mouse buttons by number.
namespace button {
inline constexpr uint32_t left = 0, right = 1, center = 2;
}

// Raw-byte fields: a length of 1 cannot be told from a double in the
// serialised form and a length above this cannot be written at all.
inline constexpr size_t kMaxRawField = 65535;

class Event {
 public:
  using Value = std::variant<int64_t, double, std::vector<uint8_t>>;

  Event() = default;
  // A plain event of a type at a location (factories of the event system
  // give the cursor position, timestamp and source; these are for values).
  static Event keyboard(uint16_t keyCode, bool down);
  static Event ofType(uint32_t type, Point location = {});

  uint32_t type() const { return type_; }
  void setType(uint32_t t) { type_ = t; }
  uint64_t flags() const { return flags_; }
  void setFlags(uint64_t f) { flags_ = f; }
  uint64_t timestamp() const { return timestamp_; }  // nanoseconds of uptime
  void setTimestamp(uint64_t ns) { timestamp_ = ns; }
  Point location() const { return location_; }
  void setLocation(Point p) { location_ = p; }

  // Reading a field that was never set gives 0; an integer read of a double
  // field truncates, a double read of an integer field converts; raw fields
  // read as 0. Field 55 is the type.
  int64_t integerField(uint32_t field) const;
  double doubleField(uint32_t field) const;
  std::optional<std::vector<uint8_t>> rawField(uint32_t field) const;
  bool hasField(uint32_t field) const;

  void setIntegerField(uint32_t field, int64_t value);
  void setDoubleField(uint32_t field, double value);
  // Refused (false, nothing changed) for a length of 1 or above kMaxRawField.
  bool setRawField(uint32_t field, std::vector<uint8_t> bytes);

  // Every field set, ascending by number (field 55 and the pseudo-fields are
  // not among them: they are the type, flags, timestamp and location).
  const std::vector<std::pair<uint32_t, Value>>& fields() const { return fields_; }

  bool operator==(const Event&) const = default;

 private:
  const Value* find(uint32_t field) const;
  void put(uint32_t field, Value v);

  uint32_t type_ = type::null;
  uint64_t flags_ = 0;
  uint64_t timestamp_ = 0;
  Point location_{};
  std::vector<std::pair<uint32_t, Value>> fields_;
};

// The system's serialised form: a 4-byte big-endian header 2, then a record
// per field in ascending field order (16-bit kind, 16-bit key of the field
// number with two type bits, the value). Integers are written as key type 11
// kind 2 (8 bytes), doubles as type 00 kind 1, raw bytes as type 00 with their
// length as the kind; the type, flags, timestamp and location go as fields
// 55 and 16380 to 16383.
Result<std::vector<uint8_t>> serialize(const Event& event);
// Reads every form of the system's table (integers of 4 or 8 bytes, 4-byte
// values of type 01, doubles, raw bytes); a later record of a field replaces
// an earlier one. Malformed data (a bad header, type 10, a record cut short,
// bytes left over) is refused with the offset at fault.
Result<Event> deserialize(std::span<const uint8_t> bytes);

}  // namespace velmora::platform::input
