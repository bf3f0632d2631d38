#include "actor/config_actor.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "common/gap_settings.hpp"
#include "common/saved_numbers.hpp"
#include "quarn_protocol/codec.hpp"
#include "sys/hotkey_text.hpp"
#include "velmora/log.hpp"
#include "velmora/serde.hpp"
#include "velmora/thread_name.hpp"

namespace quarn_wm::actor::config {
namespace {

namespace json = velmora::json;
using C = ConfigCommand;
using quarn_wm::validation_number;

constexpr std::string_view kThreadName = "config";
constexpr std::string_view kFileNotFound = "Config file not found";
// As many names as the most workspaces a space can have.
constexpr size_t kMaxWorkspaceNames = 128;

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) {
    if (!out.empty()) out += "; ";
    out += l;
  }
  return out;
}

std::string out_of_range(std::string_view name, double value, double lo, double hi) {
  return fmt::format("Invalid {} value: {}. Must be between {} and {}", name, validation_number(value),
                     validation_number(lo), validation_number(hi));
}

// Inclusive at both ends; not a number is refused.
bool within(double v, double lo, double hi) { return v >= lo && v <= hi; }

const char* boolean(bool b) { return b ? "true" : "false"; }

// The protocol's easing and the settings' easing share their names.
std::optional<quarn_wm::config::AnimationEasing> settings_easing(quarn_protocol::AnimationEasing e) {
  auto name = quarn_protocol::to_json_value(e);
  if (!name || !name->is_string()) return std::nullopt;
  const auto* found = velmora::serde::Codec<quarn_wm::config::AnimationEasing>::by_name(name->as_string());
  if (!found) return std::nullopt;
  return found->value;
}

// The first segment of the path that the configuration read back has no
// member for, with the names its object has: a member that the reader
// skipped (the root's unknown members) names no setting. None when every
// segment is there, or the walk meets a value that is no object.
std::optional<std::string> unread_segment(const Config& back, const std::vector<std::string>& segments) {
  auto tree = back.to_json_value();
  if (!tree) return std::nullopt;
  const json::Value* at = &*tree;
  for (const std::string& segment : segments) {
    if (!at->is_object()) return std::nullopt;
    const json::Value* next = at->as_object().find(segment);
    if (!next) {
      std::vector<std::string_view> names;
      for (const json::Member& m : at->as_object()) names.push_back(m.key);
      return fmt::format("unknown field `{}`, expected {}", segment, velmora::serde::expected_names(names));
    }
    at = next;
  }
  return std::nullopt;
}

// `keys` and the default mode's bindings are two views of one list (the
// hotkeys run the mode's, a saved file keeps the mode's, queries show both).
// A path that changed one view brings the other along: the mode's texts
// parsed into `keys`, or `keys` shown as the mode's texts.
ConfigReply keep_bindings_in_step(const Config& before, Config& after) {
  const auto default_mode = [](Config& c) -> std::vector<quarn_wm::config::KeySpec>* {
    if (c.binding_mode_specs.empty() || c.binding_mode_specs.front().first != quarn_wm::config::kDefaultMode)
      return nullptr;
    return &c.binding_mode_specs.front().second;
  };
  std::vector<quarn_wm::config::KeySpec>* mode = default_mode(after);
  const bool mode_changed =
      mode && (before.binding_mode_specs.empty() || before.binding_mode_specs.front().second != *mode);
  if (mode_changed) {
    std::vector<std::pair<quarn_wm::config::Hotkey, quarn_wm::config::WmCommand>> keys;
    for (const auto& [text, command] : *mode) {
      auto parsed = quarn_wm::sys::hotkey::parse_mods_and_optional_key(text);
      if (!parsed || !parsed->key)
        return velmora::fail(fmt::format("Could not parse hotkey `{}` in binding mode `{}`", text,
                                         quarn_wm::config::kDefaultMode));
      keys.emplace_back(quarn_wm::config::Hotkey{parsed->modifiers, *parsed->key}, command);
    }
    after.keys = std::move(keys);
  } else if (mode && after.keys != before.keys) {
    mode->clear();
    for (const auto& [hotkey, command] : after.keys) mode->emplace_back(hotkey.display(), command);
  }
  return {};
}

// Sets `value` at the dotted key path of the configuration's JSON value,
// making the objects on the way; arrays are not indexed. A path that names
// no setting is refused, with the nearest name as a hint.
ConfigReply set_by_path(Config& working, const std::string& key, const json::Value& value) {
  auto tree = working.to_json_value();
  if (!tree) return velmora::fail("Failed to serialize config for modification: " + tree.error());
  // The JSON value has no form for nan and the infinities (null); the tree
  // keeps them as numbers so that every other change reads them back.
  keep_non_finite(working, *tree);
  std::vector<std::string> segments;
  for (size_t start = 0;;) {
    const size_t dot = key.find('.', start);
    segments.push_back(key.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  json::Value* at = &*tree;
  for (size_t i = 0; i + 1 < segments.size(); ++i) {
    if (!at->is_object()) return velmora::fail("Invalid config path: " + key);
    json::Value* next = at->as_object().find(segments[i]);
    at = next ? next : &at->as_object().push_back(segments[i], json::Object{});
  }
  if (!at->is_object()) return velmora::fail("Invalid config path: " + key);
  if (json::Value* member = at->as_object().find(segments.back()))
    *member = value;
  else
    at->as_object().push_back(segments.back(), value);
  auto back = quarn_wm::config::config_from_json_value(*tree);
  if (!back)
    return velmora::fail(quarn_wm::config::with_listed_name_suggestion(
        fmt::format("Failed to deserialize config after setting '{}': {}", key, back.error().text())));
  if (std::optional<std::string> unread = unread_segment(*back, segments))
    return velmora::fail(
        quarn_wm::config::with_listed_name_suggestion(fmt::format("Invalid config path: {}: {}", key, *unread)));
  if (ConfigReply in_step = keep_bindings_in_step(working, *back); !in_step)
    return velmora::fail(fmt::format("Failed to deserialize config after setting '{}': {}", key, in_step.error()));
  working = std::move(*back);
  velmora::log::info(kLogTarget, fmt::format("Updated {} to {}", key, json::write(value)));
  return {};
}

}  // namespace

ConfigActor::ConfigActor(Config config, NotifyReactor reactor, std::filesystem::path path)
    : config_(std::move(config)), reactor_(std::move(reactor)), path_(std::move(path)) {}

ConfigReply ConfigActor::apply_command(const ConfigCommand& command) {
  velmora::log::debug(kLogTarget, "Applying config command: " + quarn_protocol::debug_string(command));
  Config working = config_;
  auto& s = working.settings;
  std::vector<std::string> errors;
  auto updated = [](std::string_view name, double v) {
    velmora::log::info(kLogTarget, fmt::format("Updated {} to: {}", name, validation_number(v)));
  };

  const bool answered_directly = std::visit(
      [&](const auto& c) -> bool {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, C::SetAnimate>) {
          s.animate = c.enabled;
          velmora::log::info(kLogTarget, fmt::format("Updated animate to: {}", boolean(c.enabled)));
        } else if constexpr (std::is_same_v<T, C::SetAnimationDuration>) {
          if (!within(c.seconds, 0, 5)) {
            errors.push_back(out_of_range("animation_duration", c.seconds, 0, 5));
          } else {
            s.animation_duration = c.seconds;
            updated("animation_duration", c.seconds);
          }
        } else if constexpr (std::is_same_v<T, C::SetAnimationFps>) {
          if (!within(c.fps, 0, 240)) {
            errors.push_back(out_of_range("animation_fps", c.fps, 0, 240));
          } else {
            s.animation_fps = c.fps;
            updated("animation_fps", c.fps);
          }
        } else if constexpr (std::is_same_v<T, C::SetAnimationEasing>) {
          if (auto e = settings_easing(c.easing)) {
            s.animation_easing = *e;
            velmora::log::info(kLogTarget,
                               "Updated animation_easing to: " + velmora::serde::to_debug_text(*e));
          }
        } else if constexpr (std::is_same_v<T, C::SetMouseFollowsFocus>) {
          s.mouse_follows_focus = c.enabled;
          velmora::log::info(kLogTarget, fmt::format("Updated mouse_follows_focus to: {}", boolean(c.enabled)));
        } else if constexpr (std::is_same_v<T, C::SetMouseHidesOnFocus>) {
          s.mouse_hides_on_focus = c.enabled;
          velmora::log::info(kLogTarget, fmt::format("Updated mouse_hides_on_focus to: {}", boolean(c.enabled)));
        } else if constexpr (std::is_same_v<T, C::SetFocusFollowsMouse>) {
          s.focus_follows_mouse = c.enabled;
          velmora::log::info(kLogTarget, fmt::format("Updated focus_follows_mouse to: {}", boolean(c.enabled)));
        } else if constexpr (std::is_same_v<T, C::SetStackOffset>) {
          if (!within(c.offset, 0, 200)) {
            errors.push_back(out_of_range("stack_offset", c.offset, 0, 200));
          } else {
            s.layout.stack.stack_offset = c.offset;
            updated("stack_offset", c.offset);
          }
        } else if constexpr (std::is_same_v<T, C::SetOuterGaps>) {
          if (!(c.top >= 0 && c.left >= 0 && c.bottom >= 0 && c.right >= 0)) {
            errors.emplace_back("Invalid outer gap values. All values must be >= 0.0");
          } else {
            s.layout.gaps.outer = {c.top, c.left, c.bottom, c.right};
            velmora::log::info(kLogTarget, fmt::format("Updated outer gaps to: top={}, left={}, bottom={}, right={}",
                                                       validation_number(c.top), validation_number(c.left),
                                                       validation_number(c.bottom), validation_number(c.right)));
          }
        } else if constexpr (std::is_same_v<T, C::SetInnerGaps>) {
          if (!(c.horizontal >= 0 && c.vertical >= 0)) {
            errors.emplace_back("Invalid inner gap values. All values must be >= 0.0");
          } else {
            s.layout.gaps.inner = {c.horizontal, c.vertical};
            velmora::log::info(kLogTarget, fmt::format("Updated inner gaps to: horizontal={}, vertical={}",
                                                       validation_number(c.horizontal),
                                                       validation_number(c.vertical)));
          }
        } else if constexpr (std::is_same_v<T, C::SetWorkspaceNames>) {
          if (c.names.size() > kMaxWorkspaceNames) {
            errors.push_back(fmt::format("Too many workspace names provided. Maximum is {}", kMaxWorkspaceNames));
          } else {
            working.virtual_workspaces.workspace_names = c.names;
            velmora::log::info(kLogTarget,
                               "Updated workspace names to: " + velmora::serde::to_debug_text(c.names));
          }
        } else if constexpr (std::is_same_v<T, C::Set>) {
          if (auto r = set_by_path(working, c.key, c.value); !r) errors.push_back(r.error());
        } else if constexpr (std::is_same_v<T, C::GetConfig>) {
          return true;
        } else if constexpr (std::is_same_v<T, C::SaveConfig>) {
          return true;
        } else {
          static_assert(std::is_same_v<T, C::ReloadConfig>);
          struct stat st {};
          if (::stat(path_.c_str(), &st) != 0) {
            errors.push_back("Failed to reload config: " + std::string(kFileNotFound));
          } else if (auto read = Config::read(path_); !read) {
            errors.push_back("Failed to reload config: " + read.error());
          } else {
            working = std::move(*read);
            velmora::log::info(kLogTarget, "Config reloaded successfully");
          }
        }
        return false;
      },
      command.value);

  if (answered_directly) {
    if (std::holds_alternative<C::GetConfig>(command.value)) {
      auto text = config_.to_json_text(true);
      if (!text) {
        // The caller learns of it too, not only the log.
        const std::string message = "Error serializing config: " + text.error();
        velmora::log::info(kLogTarget, "Current config:\n" + message);
        return velmora::fail(message);
      }
      velmora::log::info(kLogTarget, "Current config:\n" + *text);
      return {};
    }
    if (auto saved = config_.save(path_); !saved) return velmora::fail("Failed to save config: " + saved.error());
    velmora::log::info(kLogTarget, "Config saved successfully");
    return {};
  }
  if (!errors.empty()) return velmora::fail(joined(errors));
  if (auto problems = working.validate(); !problems.empty()) return velmora::fail(joined(problems));
  config_ = std::move(working);
  if (reactor_) (void)reactor_(config_);
  return {};
}

void ConfigActor::handle(Event event) {
  std::visit(
      [&](auto& m) {
        using T = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<T, QueryConfig>)
          m.reply.send_and_forget(config_);
        else
          m.reply.send_and_forget(apply_command(m.command));
      },
      event.value);
}

void ConfigActor::run(velmora::Receiver<Event> inbox) {
  while (auto envelope = inbox.recv()) {
    auto entered = envelope->span.enter();
    handle(std::move(envelope->message));
  }
}

velmora::Sender<Event> ConfigActor::spawn_with_path(Config config, NotifyReactor reactor, std::filesystem::path path) {
  auto [tx, rx] = velmora::channel<Event>();
  try {
    std::thread([actor = ConfigActor(std::move(config), std::move(reactor), std::move(path)),
                 inbox = std::move(rx)]() mutable {
      velmora::set_thread_name(kThreadName);
      actor.run(std::move(inbox));
    }).detach();
  } catch (const std::system_error& e) {
    std::fprintf(stderr, "failed to spawn config thread: %s\n", e.what());
    std::abort();
  }
  return std::move(tx);
}

ConfigReply apply(const velmora::Sender<Event>& actor, ConfigCommand command) {
  auto [tx, rx] = velmora::channel<ConfigReply>();
  if (!actor.send(Event{ApplyCommand{std::move(command), std::move(tx)}})) return velmora::fail(std::string(kActorUnavailable));
  auto answer = rx.recv();
  if (!answer) return velmora::fail(std::string(kActorStopped));
  return std::move(answer->message);
}

std::optional<Config> query_config(const velmora::Sender<Event>& actor) {
  auto [tx, rx] = velmora::channel<Config>();
  if (!actor.send(Event{QueryConfig{std::move(tx)}})) return std::nullopt;
  auto answer = rx.recv();
  if (!answer) return std::nullopt;
  return std::move(answer->message);
}

}  // namespace quarn_wm::actor::config
