#include "plexa_bridge/package.hpp"

#include <fmt/format.h>
#include <locale.h>
#include <openssl/evp.h>

#include <algorithm>
#include <mutex>
#include <wctype.h>

#include "velmora/edit_distance.hpp"
#include "velmora/utf8.hpp"

namespace plexa_bridge {
namespace {

constexpr std::string_view kCapabilityDenied = "command requires capability '{}' which was not granted";
constexpr std::string_view kNotFound = "command not found: {}. Available commands: {}.{}";
constexpr std::string_view kDidYouMean = " Did you mean '{}'?";

// Code points of UTF-8 text; a byte that starts no valid sequence counts as one.
std::vector<char32_t> scalars(std::string_view s) {
  std::vector<char32_t> out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || i + n > s.size()) {
      out.push_back(b);
      ++i;
      continue;
    }
    char32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
    bool ok = true;
    for (std::size_t k = 1; k < n; ++k) {
      const auto cont = static_cast<unsigned char>(s[i + k]);
      if ((cont & 0xC0) != 0x80) ok = false;
      c = (c << 6) | (cont & 0x3F);
    }
    if (!ok) {
      out.push_back(b);
      ++i;
      continue;
    }
    out.push_back(c);
    i += n;
  }
  return out;
}

bool unicode_alphanumeric(char32_t c) {
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return utf8 != static_cast<locale_t>(nullptr) && iswalnum_l(static_cast<wint_t>(c), utf8) != 0;
}

std::string json_quoted(std::string_view s) {
  std::string out;
  velmora::json::append_string(out, s);
  return out;
}

std::string alias_debug(const std::vector<std::pair<std::string, std::uint16_t>>& aliases) {
  if (aliases.empty()) return "[]";
  std::string out = "[\n";
  for (const auto& [target, number] : aliases)
    out += fmt::format("    (\n        {},\n        {},\n    ),\n", json_quoted(target), number);
  return out + "]";
}

}  // namespace

std::string_view platform_text(Platform p) {
  switch (p) {
    case Platform::Windows:
      return "windows";
    case Platform::Macos:
      return "macos";
    case Platform::Linux:
      return "linux";
    case Platform::Android:
      return "android";
    case Platform::Ios:
      return "ios";
  }
  return "macos";
}

std::optional<std::string_view> device_capabilities::find(std::string_view name) {
  for (std::string_view d : ALL)
    if (d == name) return d;
  return std::nullopt;
}

namespace state::detail {
const std::shared_ptr<const TypedStates>*& slot() {
  thread_local const std::shared_ptr<const TypedStates>* current = nullptr;
  return current;
}
}  // namespace state::detail

const TypedStates* state::current_states() {
  const auto* slot = detail::slot();
  return slot != nullptr ? slot->get() : nullptr;
}

// ---------------------------------------------------------------- builder

Command& PackageBuilder::registered(std::string_view id, std::string_view prefix, std::string_view suffix) {
  auto it = commands_.find(id);
  if (it == commands_.end()) error::stop_program(fmt::format("{}: command '{}' {}", prefix, id, suffix));
  return it->second;
}

PackageBuilder& PackageBuilder::command_doc(std::string_view id, std::string_view text) {
  Command& c = registered(id, "command_doc", "not registered");
  const auto first = text.find_first_not_of(" \t\n\r\f\v");
  if (first != std::string_view::npos) {
    const auto last = text.find_last_not_of(" \t\n\r\f\v");
    c.description = std::string(text.substr(first, last - first + 1));
  }
  return *this;
}

PackageBuilder& PackageBuilder::command_execution(std::string_view id, ExecutionKind kind) {
  registered(id, "command_execution", "not registered").execution = kind;
  return *this;
}

PackageBuilder& PackageBuilder::function_args(std::string_view id, std::uint8_t count) {
  registered(id, "function_args", "is not registered").function_args = count;
  return *this;
}

PackageBuilder& PackageBuilder::require_capability_if(std::string_view id, std::optional<std::string_view> capability) {
  if (capability) registered(id, "require_capability", "not registered").required_capability = capability;
  return *this;
}

PackageBuilder& PackageBuilder::platform_meta_if(std::string_view id,
                                                 const std::optional<std::vector<Platform>>& platforms) {
  if (platforms) registered(id, "platform_meta_if", "is not registered").platforms = *platforms;
  return *this;
}

PackageBuilder& PackageBuilder::command_errors(std::string_view id,
                                               const std::vector<error::CommandErrorVariant>& errors) {
  Command& c = registered(id, "command_errors", "is not registered");
  if (errors.empty()) error::stop_program(fmt::format("command_errors('{}'): errors must not be empty", id));
  for (std::size_t i = 0; i < errors.size(); ++i) {
    error::validate_error_code(errors[i].code);
    for (std::size_t j = 0; j < i; ++j)
      if (errors[j].code == errors[i].code)
        error::stop_program(fmt::format("command_errors('{}'): duplicate error code '{}'", id, errors[i].code));
  }
  c.errors = errors;
  return *this;
}

PackageBuilder& PackageBuilder::errors_meta_if(std::string_view id,
                                               const std::optional<std::vector<error::CommandErrorVariant>>& errors) {
  return errors ? command_errors(id, *errors) : *this;
}

PackageBuilder& PackageBuilder::command_devices(std::string_view id, const std::vector<std::string_view>& devices) {
  Command& c = registered(id, "command_devices", "is not registered");
  if (devices.empty()) error::stop_program(fmt::format("command_devices('{}'): devices must not be empty", id));
  std::vector<std::string_view> kept;
  for (std::size_t i = 0; i < devices.size(); ++i) {
    auto canonical = device_capabilities::find(devices[i]);
    if (!canonical)
      error::stop_program(fmt::format(
          "command_devices('{}'): unknown device capability '{}' — must be one of DeviceCapability::ALL", id,
          devices[i]));
    for (std::size_t j = 0; j < i; ++j)
      if (devices[j] == devices[i])
        error::stop_program(fmt::format("command_devices('{}'): duplicate device capability '{}'", id, devices[i]));
    kept.push_back(*canonical);  // the static text, not the caller's
  }
  c.devices = std::move(kept);
  return *this;
}

PackageBuilder& PackageBuilder::devices_meta_if(std::string_view id,
                                                const std::optional<std::vector<std::string_view>>& devices) {
  return devices ? command_devices(id, *devices) : *this;
}

PackageBuilder& PackageBuilder::alias_command_id(std::string target, std::uint16_t number) {
  aliases_.emplace_back(std::move(target), number);
  return *this;
}

PackageBuilder& PackageBuilder::platform_command(std::string id, std::vector<Platform> platforms) {
  platform_commands_.insert_or_assign(std::move(id), std::move(platforms));
  return *this;
}

PackageBuilder& PackageBuilder::platform_command_impl(std::string id) {
  platform_impls_.insert(std::move(id));
  return *this;
}

PackageBuilder& PackageBuilder::grant_capability(std::string capability) {
  granted_.insert(std::move(capability));
  return *this;
}

std::string PackageBuilder::sanitize_event_name(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (char32_t c : scalars(name)) {
    const bool keep = (c < 0x80 && (std::isalnum(static_cast<int>(c)) != 0 || c == '-' || c == '/' || c == ':' ||
                                    c == '_')) ||
                      (c >= 0x80 && unicode_alphanumeric(c));
    if (keep) velmora::utf8::append(out, c);
    else out.push_back('_');
  }
  return out;
}

std::shared_ptr<Package> PackageBuilder::build() {
  // 1. Event channel names must stay distinct.
  std::map<std::string, std::string> channels;
  for (const auto& [name, schema] : events_) {
    std::string channel = sanitize_event_name(name);
    if (auto it = channels.find(channel); it != channels.end())
      error::stop_program(
          fmt::format("event channel collision: {} and {} both map to {}", json_quoted(it->second), json_quoted(name), channel));
    channels.emplace(std::move(channel), name);
  }
  // 2. A platform command declared for this platform needs its implementation.
  for (const auto& [id, platforms] : platform_commands_)
    if (std::find(platforms.begin(), platforms.end(), kCurrentPlatform) != platforms.end() &&
        !platform_impls_.contains(id))
      error::stop_program(fmt::format(
          "platform_command('{}') declares support for '{}' but platform_command_impl was never called — the command "
          "would silently stay a platform.unavailable stub on a supported platform",
          id, platform_text(kCurrentPlatform)));
  // 3. Aliases point at registered commands.
  std::map<std::uint16_t, std::string> names_by_id;
  std::uint32_t largest_alias = 0;
  bool any_alias = false;
  for (const auto& [target, number] : aliases_) {
    if (!commands_.contains(target))
      error::stop_program(fmt::format("alias_command_id: target command '{}' is not registered (aliases: {})", target,
                                      alias_debug(aliases_)));
    names_by_id[number] = target;
    largest_alias = std::max<std::uint32_t>(largest_alias, number);
    any_alias = true;
  }
  // 4. The next free id, saturating at 65,535.
  std::uint16_t next_free = next_id_;
  if (any_alias) next_free = std::max<std::uint16_t>(next_free, static_cast<std::uint16_t>(std::min<std::uint32_t>(largest_alias + 1, 65'535)));
  // 5. A command holding an alias's number moves to a free one.
  for (const auto& [target, number] : aliases_)
    for (auto& [id, c] : commands_)
      if (id != target && c.id == number) {
        c.id = next_free;
        if (next_free < 65'535) ++next_free;
      }
  // 6. Numeric ids: aliases, then every command's own id.
  RegistryState registry;
  for (auto& [id, c] : commands_) {
    names_by_id[c.id] = id;
    registry.commands.emplace(id, std::make_shared<const Command>(std::move(c)));
  }
  for (const auto& [number, id] : names_by_id) {
    auto it = registry.commands.find(id);
    if (it == registry.commands.end()) error::stop_program(fmt::format("build(): id {} → '{}' not in commands", number, id));
    registry.commands_by_id.emplace(number, it->second);
  }
  registry.names_by_id = std::move(names_by_id);
  registry.next_id = next_free;
  registry.schema_version = schema_version_;
  // 7. Freeze.
  auto package = std::shared_ptr<Package>(
      new Package(name_, std::move(registry), event_bus_capacity_, std::move(states_), std::move(events_)));
  {
    std::unique_lock lock(package->registry_lock_);
    package->registry_.granted_capabilities = std::move(granted_);
  }
  commands_.clear();
  return package;
}

FrozenRegistry FrozenRegistry::from_state(const RegistryState& state) {
  FrozenRegistry frozen;
  std::size_t largest = 0;
  for (const auto& [number, c] : state.commands_by_id) largest = std::max<std::size_t>(largest, number);
  frozen.slots.resize(state.commands_by_id.empty() ? 0 : largest + 1);
  for (const auto& [number, c] : state.commands_by_id) frozen.slots[number] = c;
  frozen.by_name = state.commands;
  return frozen;
}

// ---------------------------------------------------------------- package

Package::Package(std::string name, RegistryState registry, std::size_t bus_capacity, TypedStates states,
                 std::map<std::string, Json, std::less<>> events)
    : name_(std::move(name)),
      registry_(std::move(registry)),
      frozen_(FrozenRegistry::from_state(registry_)),
      event_bus_(EventBus::with_capacity(bus_capacity)),
      states_(std::make_shared<const TypedStates>(std::move(states))),
      events_(std::move(events)) {}

PlexaResult<Json> Package::invoke_json(std::string_view id, const Json& args) const {
  auto it = frozen_.by_name.find(id);
  if (it == frozen_.by_name.end()) return std::unexpected(command_not_found(id));
  const Command& c = *it->second;
  if (auto allowed = capability_satisfied(c.required_capability); !allowed) return std::unexpected(allowed.error());
  return state::with_state_context(states_, [&] { return c.json_handler(args); });
}

std::expected<Json, Json> Package::dispatch_json(std::string_view id, const Json& args) const {
  auto result = invoke_json(id, args);
  if (!result) return std::unexpected(error::to_json(result.error()));
  return std::move(*result);
}

std::vector<std::string> Package::command_names() const {
  std::vector<std::string> names;
  names.reserve(frozen_.by_name.size());
  for (const auto& [id, c] : frozen_.by_name) names.push_back(id);
  return names;
}

PlexaStatus Package::capability_satisfied(std::optional<std::string_view> capability) const {
  if (!capability) return {};
  std::shared_lock lock(registry_lock_);
  if (registry_.granted_capabilities.contains(*capability)) return {};
  return std::unexpected(PlexaError{error::kCapabilityDenied, fmt::format(fmt::runtime(kCapabilityDenied), *capability), false});
}

PlexaError Package::command_not_found(std::string_view requested) const {
  const std::vector<std::string> names = command_names();
  std::string available = names.empty() ? "none" : fmt::format("{}", fmt::join(names, ", "));
  const std::size_t threshold = std::max<std::size_t>(scalars(requested).size() / 3, 2);
  const std::string* best = nullptr;
  std::size_t best_distance = 0;
  for (const std::string& name : names) {
    const std::size_t d = package::edit_distance(requested, name);
    if (d <= threshold && (best == nullptr || d < best_distance)) {
      best = &name;
      best_distance = d;
    }
  }
  std::string suggestion = best != nullptr ? fmt::format(fmt::runtime(kDidYouMean), *best) : std::string();
  return PlexaError{error::kCommandNotFound, fmt::format(fmt::runtime(kNotFound), requested, available, suggestion),
                    false};
}

std::size_t package::edit_distance(std::string_view a_text, std::string_view b_text) {
  return velmora::edit_distance(scalars(a_text), scalars(b_text));
}

// ---------------------------------------------------------------- contract

Json package_codegen::command_schema_entry(std::string_view id, const Command& c) {
  Json input = *c.input_schema;
  Json output = *c.output_schema;
  Json definitions = *c.definitions;
  complex_codec::annotate_variant_order(input);
  complex_codec::annotate_variant_order(output);
  complex_codec::annotate_variant_order(definitions);

  velmora::json::Object entry;
  entry.push_back("name", Json(std::string(id)));
  entry.push_back("commandId", Json(c.id));
  entry.push_back("inputType", Json(c.input_type));
  entry.push_back("outputType", Json(c.output_type));
  entry.push_back("inputSchema", std::move(input));
  entry.push_back("outputSchema", std::move(output));
  if (c.execution) entry.push_back("execution", Json(*c.execution == ExecutionKind::Sync ? "sync" : "async"));
  if (!c.platforms.empty()) {
    velmora::json::Array platforms;
    for (Platform p : c.platforms) platforms.emplace_back(platform_text(p));
    entry.push_back("platforms", Json(std::move(platforms)));
  }
  if (!c.errors.empty()) {
    velmora::json::Array errors;
    for (const auto& e : c.errors)
      errors.emplace_back(velmora::json::Object{{"code", Json(e.code)},
                                                {"description", e.description ? Json(*e.description) : Json(nullptr)},
                                                {"retryable", Json(e.retryable)}});
    entry.push_back("errors", Json(std::move(errors)));
  }
  if (!c.devices.empty()) {
    velmora::json::Array devices;
    for (std::string_view d : c.devices) devices.emplace_back(d);
    entry.push_back("devices", Json(std::move(devices)));
  }
  if (c.function_args) entry.push_back("functionArgs", Json(*c.function_args));
  if (c.description) entry.push_back("description", Json(*c.description));
  if (definitions.is_object() && !definitions.as_object().empty()) entry.push_back("definitions", std::move(definitions));
  return Json(std::move(entry));
}

Json Package::schema(std::string_view package_name, const RegistryState& registry,
                     const std::map<std::string, Json, std::less<>>& events) {
  velmora::json::Object document;
  document.push_back("packageId", Json(std::string(package_name)));
  document.push_back("schemaVersion", Json(registry.schema_version));
  document.push_back("fieldOrder", Json("declaration"));
  velmora::json::Array commands;
  for (const auto& [id, c] : registry.commands) commands.push_back(package_codegen::command_schema_entry(id, *c));
  document.push_back("commands", Json(std::move(commands)));
  if (!events.empty()) {
    velmora::json::Array entries;
    for (const auto& [name, registered] : events) {
      const Json* payload = registered.find("payload");
      const Json* definitions = registered.find("definitions");
      entries.emplace_back(velmora::json::Object{{"name", Json(name)},
                                                 {"payload", payload ? *payload : Json(nullptr)},
                                                 {"definitions", definitions ? *definitions : Json(nullptr)}});
    }
    document.push_back("events", Json(std::move(entries)));
  }
  for (const auto& [id, c] : registry.commands) {
    if (c->devices.empty()) continue;
    velmora::json::Array all;
    for (std::string_view d : device_capabilities::ALL) all.emplace_back(d);
    document.push_back("deviceCapabilities", Json(std::move(all)));
    break;
  }
  return Json(std::move(document));
}

std::string Package::contract_schema_json() const {
  std::string out;
  out.reserve(128);
  velmora::json::write_to(out, schema(name_, registry_, events_), {.pretty = true});
  return out;
}

std::string Package::generated_contract_hash() const {
  std::string text;
  {
    std::shared_lock lock(registry_lock_);
    text = contract_schema_json();
  }
  return codegen::contract_hash(std::move(text));
}

std::string codegen::contract_hash(std::string bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1)
    error::stop_program("contract_hash: SHA-256 failed");
  std::string hex;
  hex.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) hex += fmt::format("{:02x}", digest[i]);
  return hex;
}

}  // namespace plexa_bridge
