#pragma once
// A typed handle on one accessibility element, with the reads and writes the
// window manager needs, and their error type.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop_types.hpp"

namespace quarn_wm::sys::axuielement {

using velmora::platform::AxValue;
using velmora::platform::Point;
using velmora::platform::Rect;
using velmora::platform::Size;

inline constexpr std::string_view kAXRole = "AXRole";
inline constexpr std::string_view kAXSubrole = "AXSubrole";
inline constexpr std::string_view kAXTitle = "AXTitle";
inline constexpr std::string_view kAXFrame = "AXFrame";
inline constexpr std::string_view kAXParent = "AXParent";
inline constexpr std::string_view kAXPosition = "AXPosition";
inline constexpr std::string_view kAXSize = "AXSize";
inline constexpr std::string_view kAXMinimized = "AXMinimized";
inline constexpr std::string_view kAXEnhancedUserInterface = "AXEnhancedUserInterface";

inline constexpr int32_t kAXErrorFailure = -25200;
inline constexpr int32_t kAXErrorCannotComplete = -25204;
inline constexpr int32_t kAXErrorAttributeUnsupported = -25205;
inline constexpr int32_t kAXErrorNoValue = -25212;

// The error of every element operation: the attribute has no value, or the
// accessibility error code the system gave.
class Error {
 public:
  static Error not_found() { return Error(true, 0); }
  static Error ax(int32_t code) { return Error(false, code); }
  bool is_not_found() const { return not_found_; }
  // The accessibility code of an Ax error; none for NotFound.
  std::optional<int32_t> code() const { return not_found_ ? std::nullopt : std::optional(code_); }
  bool is_ax(int32_t code) const { return !not_found_ && code_ == code; }
  std::string to_string() const;  // "value not found" / "AX error <code>"
  bool operator==(const Error&) const = default;

 private:
  Error(bool nf, int32_t c) : not_found_(nf), code_(c) {}
  bool not_found_;
  int32_t code_;
};

template <class T>
using AxResult = std::expected<T, Error>;

class AXUIElement {
 public:
  explicit AXUIElement(velmora::platform::AxElement element) : element_(std::move(element)) {}
  static AXUIElement application(int pid);
  static AXUIElement system_wide();

  const velmora::platform::AxElement& raw() const { return element_; }
  // Identity of the element reference, not equality of attributes.
  bool operator==(const AXUIElement& o) const { return element_ == o.element_; }
  std::string debug_text() const;

  AxResult<AxValue> attribute(std::string_view name) const;
  AxResult<std::vector<AXUIElement>> elements_attribute(std::string_view name) const;
  AxResult<std::string> role() const;
  AxResult<std::string> subrole() const;
  AxResult<std::string> title() const;
  AxResult<Rect> frame() const;
  AxResult<std::optional<AXUIElement>> parent() const;
  AxResult<bool> bool_attribute(std::string_view name) const;
  AxResult<bool> is_settable(std::string_view name) const;

  AxResult<void> set_bool_attribute(std::string_view name, bool value) const;
  AxResult<void> set_position(Point point) const;
  AxResult<void> set_size(Size size) const;

  // One multiple-attribute copy; each entry is a value, or the marker of the
  // error the system put in its place.
  AxResult<std::vector<AxValue>> copy_multiple(std::span<const std::string> names, bool stop_on_error) const;
  AxResult<void> perform_action(std::string_view action) const;
  // The window-server number of a window element (`_AXUIElementGetWindow`).
  AxResult<uint32_t> window_id() const;
  AxResult<int> pid() const;

 private:
  velmora::platform::AxElement element_;
};

// The five attributes that window admission reads in one call, in this order:
// "AXFrame", "AXRole", "AXSubrole", "AXMinimized", "AXTitle". Made once per thread.
std::span<const std::string> window_info_attribute_names();

}  // namespace quarn_wm::sys::axuielement

template <>
struct std::hash<quarn_wm::sys::axuielement::AXUIElement> {
  size_t operator()(const quarn_wm::sys::axuielement::AXUIElement& e) const noexcept {
    return std::hash<const void*>()(e.raw().get());
  }
};
