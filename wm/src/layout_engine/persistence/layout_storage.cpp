// Saving the engine to the layout file, the four checks of its state, and
// finishing an engine read from a file.
#include <algorithm>
#include <cmath>
#include <set>

#include <fmt/format.h>

#include "layout_engine/fatal.hpp"
#include "layout_engine/persistence/layout_checks.hpp"
#include "layout_engine/persistence/layout_file.hpp"
#include "layout_engine/persistence/persisted_layout.hpp"
#include "velmora/utf8.hpp"

namespace quarn_wm::layout {
namespace {

constexpr const char* kNoWorkspaces = "native space {} has no virtual workspaces";
constexpr const char* kMissingWorkspace = "native space {} references missing workspace {}";
constexpr const char* kForeignWorkspace = "workspace {} belongs to space {} but is indexed under {}";
constexpr const char* kIndexedTwice = "workspace {} is indexed more than once";
constexpr const char* kNoActive = "native space {} has no active workspace";
constexpr const char* kInvalidActive = "native space {} has an invalid active workspace";
constexpr const char* kInvalidPrevious = "native space {} has an invalid previous workspace";
constexpr const char* kNotIndexed = "workspace {} for native space {} is not indexed";
constexpr const char* kUnknownActiveSpace = "active workspace state references unknown native space {}";

constexpr const char* kLayoutMissingWorkspace = "layout state references missing workspace {}";
constexpr const char* kLayoutWrongSpace = "layout for workspace {} is stored under native space {} instead of {}";
constexpr const char* kNoConfigurations = "workspace {} has no layout configurations";
constexpr const char* kNoActiveConfiguration = "workspace {} has no configuration for its active display size";
constexpr const char* kMissingLayout = "workspace {} references missing layout {}";
constexpr const char* kNoLayoutState = "workspace {} on native space {} has no layout state";

constexpr const char* kFrameMissingWorkspace = "floating frame for window {} references missing workspace {}";
constexpr const char* kFrameWrongSpace = "floating frame for window {} is stored under native space {} instead of {}";
constexpr const char* kInvalidFrame = "window {} has an invalid floating frame";
constexpr const char* kInvalidSize = "window {} has an invalid persisted size";

using model::debug_text;
using quarn_protocol::debug_text;

bool has_visible_character(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size())
    if (!velmora::utf8::is_space(velmora::utf8::next(text, &i))) return true;
  return false;
}

bool size_ok(double v) { return std::isfinite(v) && v >= 0; }

}  // namespace

std::optional<std::string> LayoutEngine::validate_workspace_topology() const {
  const model::WorkspaceStore& store = virtual_workspace_manager;
  std::set<VirtualWorkspaceId> seen;
  for (const auto& [space, list] : store.workspaces_by_space) {
    if (list.empty()) return fmt::format(kNoWorkspaces, space.value);
    for (VirtualWorkspaceId id : list) {
      const model::VirtualWorkspace* ws = store.workspace(id);
      if (!ws) return fmt::format(kMissingWorkspace, space.value, debug_text(id));
      if (ws->space != space) return fmt::format(kForeignWorkspace, debug_text(id), ws->space.value, space.value);
      if (!seen.insert(id).second) return fmt::format(kIndexedTwice, debug_text(id));
    }
    auto active = store.active_workspace_per_space.find(space);
    if (active == store.active_workspace_per_space.end()) return fmt::format(kNoActive, space.value);
    auto listed = [&](VirtualWorkspaceId id) { return std::find(list.begin(), list.end(), id) != list.end(); };
    if (!listed(active->second.current)) return fmt::format(kInvalidActive, space.value);
    if (active->second.previous && !listed(*active->second.previous))
      return fmt::format(kInvalidPrevious, space.value);
  }
  for (VirtualWorkspaceId id : store.workspaces.handles())
    if (!seen.contains(id)) return fmt::format(kNotIndexed, debug_text(id), store.workspace(id)->space.value);
  for (const auto& [space, active] : store.active_workspace_per_space)
    if (!store.workspaces_by_space.contains(space)) return fmt::format(kUnknownActiveSpace, space.value);
  return std::nullopt;
}

std::optional<std::string> LayoutEngine::validate_workspace_layouts() const {
  const model::WorkspaceStore& store = virtual_workspace_manager;
  for (const auto& [key, info] : workspace_layouts.layouts) {
    const auto& [space, id] = key;
    const model::VirtualWorkspace* ws = store.workspace(id);
    if (!ws) return fmt::format(kLayoutMissingWorkspace, debug_text(id));
    if (ws->space != space) return fmt::format(kLayoutWrongSpace, debug_text(id), space.value, ws->space.value);
    if (info.configurations.empty()) return fmt::format(kNoConfigurations, debug_text(id));
    if (!info.configurations.contains(info.active_size)) return fmt::format(kNoActiveConfiguration, debug_text(id));
    for (const auto& [size, configured] : info.configurations)
      if (!persistence::system_has_layout(ws->layout_system, configured))
        return fmt::format(kMissingLayout, debug_text(id), layout::debug_text(configured));
    if (info.last_saved && !persistence::system_has_layout(ws->layout_system, *info.last_saved))
      return fmt::format(kMissingLayout, debug_text(id), layout::debug_text(*info.last_saved));
  }
  for (SpaceId space : store.initialized_spaces())
    for (VirtualWorkspaceId id : store.space_workspaces(space))
      if (!workspace_layouts.layouts.contains({space, id}))
        return fmt::format(kNoLayoutState, debug_text(id), space.value);
  return std::nullopt;
}

std::optional<std::string> LayoutEngine::validate_floating_positions() const {
  for (const auto& [key, frame] : floating_positions.positions) {
    const model::VirtualWorkspace* ws = virtual_workspace_manager.workspace(key.workspace);
    if (!ws) return fmt::format(kFrameMissingWorkspace, debug_text(key.window), debug_text(key.workspace));
    if (ws->space != key.space)
      return fmt::format(kFrameWrongSpace, debug_text(key.window), key.space.value, ws->space.value);
    if (!std::isfinite(frame.x) || !std::isfinite(frame.y) || !size_ok(frame.width) || !size_ok(frame.height))
      return fmt::format(kInvalidFrame, debug_text(key.window));
  }
  return std::nullopt;
}

std::optional<std::string> LayoutEngine::validate_persisted_sizes() const {
  for (const auto& [window, fingerprint] : restore_state.persisted_windows)
    if (!size_ok(fingerprint.width) || !size_ok(fingerprint.height)) return fmt::format(kInvalidSize, debug_text(window));
  return std::nullopt;
}

std::string LayoutEngine::serialize_to_string() const {
  // The writer fails only on state no operation makes (the same records
  // write for every save and every record file).
  velmora::Result<std::string> text = persistence::write_persisted_layout(persistence::persisted_view(*this));
  if (!text) fatal(persistence::kSerializationBroken);
  return std::move(*text);
}

velmora::Status LayoutEngine::save(const std::filesystem::path& path) const {
  for (auto check : {&LayoutEngine::validate_workspace_topology, &LayoutEngine::validate_workspace_layouts,
                     &LayoutEngine::validate_floating_positions, &LayoutEngine::validate_persisted_sizes})
    if (std::optional<std::string> problem = (this->*check)()) return velmora::fail(std::move(*problem));
  return persistence::write_layout_text(path, serialize_to_string());
}

void LayoutEngine::refresh_window_fingerprints(const WindowStore& windows) {
  for (const auto& [window, record] : windows.windows) {
    if (!record.info) continue;
    const model::WindowInfo& info = record.info->info;
    std::optional<std::uint32_t> server_id;
    if (record.window_server_id)
      server_id = record.window_server_id->value;
    else if (info.sys_id)
      server_id = info.sys_id->value;

    WindowFingerprint fingerprint;
    if (has_visible_character(info.title)) fingerprint.title = info.title;
    auto earlier = restore_state.persisted_windows.find(window);
    if (info.bundle_id)
      fingerprint.app_id = info.bundle_id;
    else if (server_id && earlier != restore_state.persisted_windows.end() &&
             earlier->second.window_server_id == server_id)
      fingerprint.app_id = earlier->second.app_id;
    fingerprint.window_server_id = server_id;
    fingerprint.width = record.info->frame.width;
    fingerprint.height = record.info->frame.height;
    restore_state.persisted_windows.insert_or_assign(window, std::move(fingerprint));
  }
}

void LayoutEngine::remove_window_from_other_workspaces(WindowId window, std::pair<SpaceId, VirtualWorkspaceId> kept) {
  auto& store = virtual_workspace_manager;
  for (VirtualWorkspaceId id : store.workspaces.handles()) {
    model::VirtualWorkspace& ws = *store.workspace(id);
    if (id == kept.second && ws.space == kept.first) continue;
    (void)ws.layout_system.remove_window_and_rebalance_parent(window);
  }
}

velmora::Status LayoutEngine::save_current_layout(std::filesystem::path path, const WindowStore& windows,
                                                  std::optional<SpaceId> active_space) {
  refresh_window_fingerprints(windows);
  restore_state.saved_active_space.reset();
  if (active_space && saved_spaces().contains(*active_space)) restore_state.saved_active_space = active_space;

  for (const auto& [window, record] : windows.windows) {
    if (!record.info) continue;
    const std::optional<model::WindowWorkspaceInfo>& place = record.workspace;
    if (floating.is_floating(window)) {
      remove_window_from_all_systems(window);
      if (place) {
        std::erase_if(floating_positions.positions, [&](const auto& entry) {
          const model::FloatingPositionKey& key = entry.first;
          return key.window == window && !(key.space == place->space && key.workspace == place->workspace);
        });
        floating_positions.insert(place->space, place->workspace, window, record.info->frame);
      } else {
        floating_positions.remove_window(window);
      }
    } else {
      floating_positions.remove_window(window);
      if (place)
        remove_window_from_other_workspaces(window, {place->space, place->workspace});
      else
        remove_window_from_all_systems(window);
    }
  }
  return save(path);
}

void LayoutEngine::finish_loading(const config::VirtualWorkspaceSettings& settings, const LayoutSettings& layout,
                                  std::optional<EventSender> sender) {
  event_sender = std::move(sender);
  set_layout_settings(layout);
  app_rules = model::AppRuleEngine(settings.app_rules);
  virtual_workspace_manager.update_settings(settings, layout);
  // A larger workspace count than the file's made new workspaces.
  for (SpaceId space : virtual_workspace_manager.initialized_spaces()) ensure_space_workspaces(space);
}

velmora::Result<LayoutEngine> LayoutEngine::load(const std::filesystem::path& path) {
  auto read = persistence::read_layout_file(path);
  if (!read) return std::unexpected(std::move(read.error()));
  return std::move(read->first);
}

}  // namespace quarn_wm::layout
