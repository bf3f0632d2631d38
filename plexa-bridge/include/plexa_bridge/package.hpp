#pragma once
// A bridge package: the commands and events one host offers its web user
// interface, registered once at start-up and frozen by build().
//
//   auto package = plexa_bridge::Package::builder("velmora.library")
//                      .command<ScanLibraryInput, std::vector<WallPackage>>("scanLibrary", scan)
//                      .command_execution("scanLibrary", ExecutionKind::Sync)
//                      .event<DownloadProgress>("download-progress")
//                      .build();
//   package->invoke_json("scanLibrary", args);
#include <any>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "plexa_bridge/command.hpp"
#include "plexa_bridge/error.hpp"
#include "plexa_bridge/hot_core.hpp"
#include "plexa_bridge/json.hpp"

namespace plexa_bridge {

namespace device_capabilities {
inline constexpr std::array<std::string_view, 21> ALL = {
    "camera",   "microphone", "geolocation", "notifications", "clipboard-read", "clipboard-write", "wifi",
    "bluetooth", "battery",   "nfc",         "biometric",     "haptics",        "flashlight",      "contacts",
    "calendar", "photo-library", "motion",   "usb",           "serial",         "network-state",   "screen-brightness"};
// The canonical static text of a valid name, or none.
std::optional<std::string_view> find(std::string_view name);
inline bool is_valid(std::string_view name) { return find(name).has_value(); }
}  // namespace device_capabilities

using CommandPtr = std::shared_ptr<const Command>;
using TypedStates = std::unordered_map<std::type_index, std::shared_ptr<const std::any>>;

namespace state {
// The typed states of the package whose handler runs on this thread, if any.
const TypedStates* current_states();
// Runs f with the thread's slot set (or emptied) for a package's states.
template <class F>
decltype(auto) with_state_context(const std::shared_ptr<const TypedStates>& states, F&& f);
}  // namespace state

struct PlexaEvent {
  std::string name;
  Json payload;
};

class EventBus {
 public:
  static EventBus with_capacity(std::size_t capacity) { return EventBus(capacity < 1 ? 1 : capacity); }
  std::size_t capacity() const { return capacity_; }

 private:
  explicit EventBus(std::size_t capacity) : capacity_(capacity) {}
  std::size_t capacity_;
  std::vector<PlexaEvent> queue_;
};

struct RegistryState {
  std::map<std::string, CommandPtr, std::less<>> commands;
  std::map<std::uint16_t, std::string> names_by_id;
  std::map<std::uint16_t, CommandPtr> commands_by_id;
  std::uint16_t next_id = 1;
  std::uint32_t schema_version = 1;
  std::set<std::string, std::less<>> granted_capabilities;
};

struct FrozenRegistry {
  std::vector<CommandPtr> slots;  // indexed by numeric id; null where none
  std::map<std::string, CommandPtr, std::less<>> by_name;
  static FrozenRegistry from_state(const RegistryState& state);
};

class Package;

class PackageBuilder {
 public:
  explicit PackageBuilder(std::string name) : name_(std::move(name)) {}

  // F: I -> velmora::Result<O>.
  template <class I, class O, class F>
  PackageBuilder& command(std::string id, F body) {
    if (commands_.contains(id)) error::stop_program("duplicate command registration: '" + id + "'");
    Command c = command::build_command<I, O>(next_id_, std::move(body));
    ++next_id_;
    commands_.emplace(std::move(id), std::move(c));
    return *this;
  }
  PackageBuilder& command_doc(std::string_view id, std::string_view text);
  PackageBuilder& command_execution(std::string_view id, ExecutionKind kind);
  PackageBuilder& require_capability_if(std::string_view id, std::optional<std::string_view> capability);
  PackageBuilder& platform_meta_if(std::string_view id, const std::optional<std::vector<Platform>>& platforms);
  PackageBuilder& command_errors(std::string_view id, const std::vector<error::CommandErrorVariant>& errors);
  PackageBuilder& errors_meta_if(std::string_view id,
                                 const std::optional<std::vector<error::CommandErrorVariant>>& errors);
  PackageBuilder& command_devices(std::string_view id, const std::vector<std::string_view>& devices);
  PackageBuilder& devices_meta_if(std::string_view id, const std::optional<std::vector<std::string_view>>& devices);
  template <class T>
  PackageBuilder& event(std::string name) {
    auto [payload, definitions] = schema::schema_value<T>();
    events_.insert_or_assign(std::move(name), Json(velmora::json::Object{{"payload", std::move(payload)},
                                                                         {"definitions", std::move(definitions)}}));
    return *this;
  }
  // A second numeric id under which a registered command is also reached.
  PackageBuilder& alias_command_id(std::string target, std::uint16_t number);
  // Declares the platforms a platform command runs on; platform_command_impl marks it implemented.
  PackageBuilder& platform_command(std::string id, std::vector<Platform> platforms);
  PackageBuilder& platform_command_impl(std::string id);
  PackageBuilder& grant_capability(std::string capability);
  // Marks a registered command as a positional function of `count`
  // arguments, whose input schema lists them under "items".
  PackageBuilder& function_args(std::string_view id, std::uint8_t count);
  template <class T>
  PackageBuilder& state(T value) {
    states_[std::type_index(typeid(T))] = std::make_shared<const std::any>(std::move(value));
    return *this;
  }

  std::shared_ptr<Package> build();

  static std::string sanitize_event_name(std::string_view name);

 private:
  Command& registered(std::string_view id, std::string_view message_prefix, std::string_view message_suffix);

  std::string name_;
  std::map<std::string, Command, std::less<>> commands_;
  std::uint16_t next_id_ = 1;
  std::map<std::string, Json, std::less<>> events_;
  std::vector<std::pair<std::string, std::uint16_t>> aliases_;
  std::map<std::string, std::vector<Platform>, std::less<>> platform_commands_;
  std::set<std::string, std::less<>> platform_impls_;
  std::set<std::string, std::less<>> granted_;
  TypedStates states_;
  std::size_t event_bus_capacity_ = 1024;
  std::uint32_t schema_version_ = 1;
};

class Package final : public hot_core::JsonDispatch {
 public:
  static PackageBuilder builder(std::string name) { return PackageBuilder(std::move(name)); }

  PlexaResult<Json> invoke_json(std::string_view id, const Json& args) const;
  std::vector<std::string> command_names() const;
  PlexaError command_not_found(std::string_view requested) const;
  PlexaStatus capability_satisfied(std::optional<std::string_view> capability) const;

  // The contract document, its text and the text's hash.
  static Json schema(std::string_view package_name, const RegistryState& registry,
                     const std::map<std::string, Json, std::less<>>& events);
  std::string contract_schema_json() const;
  std::string generated_contract_hash() const;

  // hot_core::JsonDispatch
  std::expected<Json, Json> dispatch_json(std::string_view id, const Json& args) const override;
  std::string contract_hash() const override { return generated_contract_hash(); }

  // Runs f on the registry under its read lock.
  template <class F>
  decltype(auto) with_registry(F&& f) const {
    std::shared_lock lock(registry_lock_);
    return std::forward<F>(f)(std::as_const(registry_));
  }

  const std::string& name() const { return name_; }
  const FrozenRegistry& frozen() const { return frozen_; }
  const EventBus& event_bus() const { return event_bus_; }
  const std::map<std::string, Json, std::less<>>& events() const { return events_; }

 private:
  friend class PackageBuilder;
  Package(std::string name, RegistryState registry, std::size_t bus_capacity, TypedStates states,
          std::map<std::string, Json, std::less<>> events);

  std::string name_;
  mutable std::shared_mutex registry_lock_;
  RegistryState registry_;
  FrozenRegistry frozen_;
  EventBus event_bus_;
  std::shared_ptr<const TypedStates> states_;
  std::map<std::string, Json, std::less<>> events_;
};

namespace package {
// Levenshtein distance over Unicode scalar values.
std::size_t edit_distance(std::string_view a, std::string_view b);
}  // namespace package

namespace package_codegen {
Json command_schema_entry(std::string_view id, const Command& command);
}  // namespace package_codegen

namespace codegen {
// Lower-case hex SHA-256 of the bytes.
std::string contract_hash(std::string bytes);
}  // namespace codegen

// ---------------------------------------------------------------- inline

namespace state {
namespace detail {
const std::shared_ptr<const TypedStates>*& slot();
}  // namespace detail

template <class F>
decltype(auto) with_state_context(const std::shared_ptr<const TypedStates>& states, F&& f) {
  const std::shared_ptr<const TypedStates>*& slot = detail::slot();
  const bool has_states = states != nullptr && !states->empty();
  if (!has_states && slot == nullptr) return std::forward<F>(f)();
  struct Restore {
    const std::shared_ptr<const TypedStates>*& slot;
    const std::shared_ptr<const TypedStates>* saved;
    ~Restore() { slot = saved; }
  } restore{slot, slot};
  slot = has_states ? &states : nullptr;
  return std::forward<F>(f)();
}
}  // namespace state

}  // namespace plexa_bridge
