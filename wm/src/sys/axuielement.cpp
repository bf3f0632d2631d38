#include "sys/axuielement.hpp"

#include <fmt/format.h>

#include "platform/desktop.hpp"

namespace quarn_wm::sys::axuielement {

namespace {

velmora::platform::SimDesktop& desk() { return velmora::platform::SimDesktop::shared(); }

std::unexpected<Error> ax_fail(int32_t code) { return std::unexpected(Error::ax(code)); }

}  // namespace

std::string Error::to_string() const {
  if (not_found_) return "value not found";
  return fmt::format("AX error {}", code_);
}

AXUIElement AXUIElement::application(int pid) { return AXUIElement(desk().axCreateApplication(pid)); }
AXUIElement AXUIElement::system_wide() { return AXUIElement(desk().axCreateSystemWide()); }

std::string AXUIElement::debug_text() const { return desk().axDescribe(element_); }

AxResult<AxValue> AXUIElement::attribute(std::string_view name) const {
  AxValue value;
  int32_t code = desk().axCopyAttributeValue(element_, name, &value);
  if (code == kAXErrorNoValue || (code == 0 && value.empty())) return std::unexpected(Error::not_found());
  if (code != 0) return ax_fail(code);
  return value;
}

AxResult<std::vector<AXUIElement>> AXUIElement::elements_attribute(std::string_view name) const {
  AxValue value;
  int32_t code = desk().axCopyAttributeValue(element_, name, &value);
  if (code == kAXErrorNoValue || (code == 0 && value.empty())) return std::vector<AXUIElement>{};
  if (code != 0) return ax_fail(code);
  const auto* items = value.get<velmora::platform::AxArray>();
  if (!items) return ax_fail(kAXErrorFailure);
  std::vector<AXUIElement> out;
  out.reserve(items->size());
  for (const auto& item : *items) {
    const auto* e = item.get<velmora::platform::AxElement>();
    if (!e || !*e) return ax_fail(kAXErrorFailure);  // the items taken so far go with `out`
    out.emplace_back(*e);
  }
  return out;
}

namespace {
AxResult<std::string> string_attribute(const AXUIElement& e, std::string_view name) {
  auto v = e.attribute(name);
  if (!v) return std::unexpected(v.error());
  const auto* s = v->get<std::string>();
  if (!s) return ax_fail(kAXErrorFailure);
  return *s;
}
}  // namespace

AxResult<std::string> AXUIElement::role() const { return string_attribute(*this, kAXRole); }
AxResult<std::string> AXUIElement::subrole() const { return string_attribute(*this, kAXSubrole); }
AxResult<std::string> AXUIElement::title() const { return string_attribute(*this, kAXTitle); }

AxResult<Rect> AXUIElement::frame() const {
  auto v = attribute(kAXFrame);
  if (!v) return std::unexpected(v.error());
  const auto* r = v->get<Rect>();
  if (!r) return ax_fail(kAXErrorFailure);
  return *r;
}

AxResult<std::optional<AXUIElement>> AXUIElement::parent() const {
  AxValue value;
  int32_t code = desk().axCopyAttributeValue(element_, kAXParent, &value);
  if (code == kAXErrorNoValue || (code == 0 && value.empty())) return std::optional<AXUIElement>{};
  if (code != 0) return ax_fail(code);
  const auto* e = value.get<velmora::platform::AxElement>();
  if (!e || !*e) return ax_fail(kAXErrorFailure);
  return std::optional<AXUIElement>(AXUIElement(*e));
}

AxResult<bool> AXUIElement::bool_attribute(std::string_view name) const {
  auto v = attribute(name);
  if (!v) return std::unexpected(v.error());
  const bool* b = v->get<bool>();
  if (!b) return ax_fail(kAXErrorFailure);
  return *b;
}

AxResult<bool> AXUIElement::is_settable(std::string_view name) const {
  bool settable = false;
  if (int32_t code = desk().axIsAttributeSettable(element_, name, &settable)) return ax_fail(code);
  return settable;
}

AxResult<void> AXUIElement::set_bool_attribute(std::string_view name, bool value) const {
  if (int32_t code = desk().axSetAttributeValue(element_, name, AxValue(value))) return ax_fail(code);
  return {};
}

AxResult<void> AXUIElement::set_position(Point point) const {
  if (int32_t code = desk().axSetAttributeValue(element_, kAXPosition, AxValue(point))) return ax_fail(code);
  return {};
}

AxResult<void> AXUIElement::set_size(Size size) const {
  if (int32_t code = desk().axSetAttributeValue(element_, kAXSize, AxValue(size))) return ax_fail(code);
  return {};
}

AxResult<std::vector<AxValue>> AXUIElement::copy_multiple(std::span<const std::string> names,
                                                          bool stop_on_error) const {
  velmora::platform::AxArray values;
  if (int32_t code = desk().axCopyMultipleAttributeValues(element_, names, stop_on_error, &values))
    return ax_fail(code);
  return values;
}

AxResult<void> AXUIElement::perform_action(std::string_view action) const {
  if (int32_t code = desk().axPerformAction(element_, action)) return ax_fail(code);
  return {};
}

AxResult<uint32_t> AXUIElement::window_id() const {
  uint32_t id = 0;
  if (int32_t code = desk().axGetWindow(element_, &id)) return ax_fail(code);
  return id;
}

AxResult<int> AXUIElement::pid() const {
  int pid = 0;
  if (int32_t code = desk().axGetPid(element_, &pid)) return ax_fail(code);
  return pid;
}

std::span<const std::string> window_info_attribute_names() {
  thread_local const std::vector<std::string> names{"AXFrame", "AXRole", "AXSubrole", "AXMinimized", "AXTitle"};
  return names;
}

}  // namespace quarn_wm::sys::axuielement
