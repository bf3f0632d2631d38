// The physical keyboards' and input sources' control commands.
#include "platform/input/keyboard_control.hpp"

#include <fmt/format.h>

#include "platform/desktop_control.hpp"
#include "platform/input/hid.hpp"
#include "platform/input/input_sources.hpp"
#include "platform/input/keyboard_scenario.hpp"

namespace velmora::platform::input {

namespace {

json::Value optionalNumber(const std::optional<uint32_t>& v) { return v ? json::Value(*v) : json::Value(nullptr); }

json::Value keyboardJson(const KeyboardInfo& k) {
  json::Array pressed;
  for (const auto& u : k.pressed) pressed.push_back(json::Array{u.page, u.usage});
  const KeyboardSpec& s = k.spec;
  return json::Object{{"keyboard", k.identity},
                      {"vendorId", optionalNumber(s.vendorId)},
                      {"productId", optionalNumber(s.productId)},
                      {"product", s.product ? json::Value(*s.product) : json::Value(nullptr)},
                      {"locationId", s.locationId},
                      {"usagePage", s.usagePage},
                      {"usage", s.usage},
                      {"capsLockLed", k.capsLockLed},
                      {"capsLockDelayOverride",
                       s.capsLockDelayOverride ? json::Value(*s.capsLockDelayOverride) : json::Value(nullptr)},
                      {"pressed", pressed}};
}

std::optional<KeyboardInfo> connected(uint64_t identity) {
  for (const auto& k : HidSystem::shared().keyboards())
    if (k.identity == identity) return k;
  return std::nullopt;
}

// A required keyboard identity of a connected device.
Result<uint64_t> connectedKeyboard(const json::Object& o) {
  const json::Value* v = o.find("keyboard");
  uint64_t id = 0;
  if (!v || !v->is_integer() || !v->get_u64(&id) || id == 0)
    return fail("keyboard: expected a keyboard's number (see the keyboards command)");
  if (!connected(id)) return fail(fmt::format("keyboard: no keyboard {} is connected", id));
  return id;
}

Result<json::Object> keyboardsCommand(const json::Object&) {
  json::Array list;
  for (const auto& k : HidSystem::shared().keyboards()) list.push_back(keyboardJson(k));
  return json::Object{{"keyboards", list}, {"capsLock", HidSystem::shared().events().capsLockLatch()}};
}

Result<json::Object> addKeyboardCommand(const json::Object& o) {
  auto spec = readKeyboardSpec(json::Value(o), "");
  if (!spec) return std::unexpected(spec.error());
  return json::Object{{"keyboard", HidSystem::shared().addKeyboard(std::move(*spec))}};
}

Result<json::Object> removeKeyboardCommand(const json::Object& o) {
  auto id = connectedKeyboard(o);
  if (!id) return std::unexpected(id.error());
  if (!HidSystem::shared().removeKeyboard(*id)) return fail(fmt::format("keyboard: no keyboard {} is connected", *id));
  return json::Object{};
}

json::Value optionalTextJson(const std::optional<std::string>& s) { return s ? json::Value(*s) : json::Value(nullptr); }

Result<json::Object> inputSourcesCommand(const json::Object&) {
  auto& tis = InputSources::shared();
  json::Array list;
  for (const auto& s : tis.all())
    list.push_back(json::Object{{"id", s.spec.id},
                                {"enabled", s.spec.enabled},
                                {"selectable", s.spec.selectable},
                                {"asciiCapable", s.spec.asciiCapable},
                                {"layout", s.spec.layout.has_value()}});
  return json::Object{{"sources", list},
                      {"current", optionalTextJson(tis.currentId())},
                      {"currentAsciiCapable", optionalTextJson(tis.currentAsciiCapableId())},
                      {"secureInput", tis.secureEventInput()}};
}

// The source is named by `source`: a command's `id` is the request's own.
Result<json::Object> selectInputSourceCommand(const json::Object& o) {
  const json::Value* id = o.find("source");
  if (!id || !id->is_string() || id->as_string().empty()) return fail("source: expected an input source's id");
  auto& tis = InputSources::shared();
  bool known = false;
  for (const auto& s : tis.all()) known = known || s.spec.id == id->as_string();
  if (!known) return fail(fmt::format("source: no input source \"{}\"", id->as_string()));
  return json::Object{{"status", tis.select(id->as_string())}};
}

Result<json::Object> setSecureInputCommand(const json::Object& o) {
  const json::Value* on = o.find("on");
  if (!on || !on->is_bool()) return fail("on: expected a boolean");
  InputSources::shared().setSecureEventInput(on->as_bool());
  return json::Object{};
}

}  // namespace

Result<uint64_t> keyboardArgument(const json::Object& o) {
  if (!o.find("keyboard")) return uint64_t{0};
  auto id = connectedKeyboard(o);
  if (!id) return id;
  auto k = connected(*id);
  if (k && (k->spec.usagePage != hidusage::genericDesktop || k->spec.usage != hidusage::keyboard))
    return fail(fmt::format("keyboard: device {} is not a keyboard", *id));
  return id;
}

void addKeyboardCommands(DesktopControl& control) {
  control.add_command("keyboards", keyboardsCommand);
  control.add_command("add_keyboard", addKeyboardCommand);
  control.add_command("remove_keyboard", removeKeyboardCommand);
  control.add_command("input_sources", inputSourcesCommand);
  control.add_command("select_input_source", selectInputSourceCommand);
  control.add_command("set_secure_input", setSecureInputCommand);
}

void loadKeyboardScenario(const Scenario& scenario) {
  auto ks = scenario.keyboards ? *scenario.keyboards : KeyboardScenario::defaults();
  HidSystem::shared().load(ks.keyboards);
  InputSources::shared().load(ks.inputSources, ks.currentInputSource);
}

}  // namespace velmora::platform::input
