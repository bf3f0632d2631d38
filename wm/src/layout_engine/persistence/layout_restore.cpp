// What tells saved windows apart: fingerprints that match, and at start-up
// the identities whose windows cannot come back.
#include <algorithm>
#include <cmath>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "layout_engine/persistence/layout_file.hpp"
#include "layout_engine/persistence/layout_restore.hpp"
#include "sys/app.hpp"
#include "sys/window_server.hpp"
#include "velmora/log.hpp"

namespace quarn_wm::layout {
namespace {

constexpr const char* kSummary = "Restored {} workspace(s); matched {} window(s)";
constexpr const char* kSummaryIgnored = "; ignored {} saved window(s) that are not currently available";
constexpr const char* kSummaryRepaired = "; repaired {} duplicate saved identity record(s)";
constexpr const char* kLoadedForStartup = "Loaded persisted layout for startup restore";

}  // namespace

std::string RestoreReport::summary() const {
  std::string text = fmt::format(kSummary, workspaces_replaced, windows_matched);
  if (windows_unmatched != 0) text += fmt::format(kSummaryIgnored, windows_unmatched);
  if (duplicates_removed != 0) text += fmt::format(kSummaryRepaired, duplicates_removed);
  return text;
}

namespace persistence {

double size_difference(const WindowFingerprint& a, const WindowFingerprint& b) {
  return std::abs(a.width - b.width) + std::abs(a.height - b.height);
}

bool titles_and_size_match(const WindowFingerprint& a, const WindowFingerprint& b) {
  return a.title && b.title && *a.title == *b.title && size_difference(a, b) <= kSizeTolerance;
}

}  // namespace persistence

bool fingerprints_match(const WindowFingerprint& a, const WindowFingerprint& b) {
  using persistence::titles_and_size_match;
  if (a.app_id && b.app_id) {
    if (*a.app_id != *b.app_id) return false;
    if (a.window_server_id && b.window_server_id) return *a.window_server_id == *b.window_server_id;
    return titles_and_size_match(a, b);
  }
  return a.window_server_id == b.window_server_id && titles_and_size_match(a, b);
}

namespace persistence {

std::size_t forget_unavailable_windows(LayoutEngine& engine, const WindowAvailable& available) {
  std::vector<WindowId> gone;
  for (const WindowId& id : engine.restore_state.pending_restore_windows) {
    auto fp = engine.restore_state.persisted_windows.find(id);
    if (fp == engine.restore_state.persisted_windows.end() || !available(id, fp->second)) gone.push_back(id);
  }
  if (gone.empty()) return 0;
  return engine.forget_windows(gone);
}

bool window_can_come_back(WindowId window, const WindowFingerprint& fingerprint) {
  const bool app_running = fingerprint.app_id && sys::app::is_bundle_running(*fingerprint.app_id);
  if (!fingerprint.window_server_id) return app_running;
  const sys::window_server::WindowServerId id{*fingerprint.window_server_id};
  const std::vector<sys::window_server::WindowServerInfo> found = sys::window_server::get_windows({&id, 1});
  return (found.size() == 1 && found.front().pid == window.pid) || app_running;
}

}  // namespace persistence

velmora::Result<LayoutEngine> LayoutEngine::load_for_startup_restore(const std::filesystem::path& path) {
  auto read = persistence::read_layout_file(path);
  if (!read) return std::unexpected(std::move(read.error()));
  LayoutEngine& engine = read->first;
  engine.startup_restore_pending = true;
  const std::size_t ignored = persistence::forget_unavailable_windows(engine, persistence::window_can_come_back);
  velmora::log::info(kEngineLogTarget, kLoadedForStartup,
                     {{"path", path.string()},
                      {"schema_version", std::to_string(read->second)},
                      {"native_spaces", std::to_string(engine.saved_spaces().size())},
                      {"virtual_workspaces", std::to_string(engine.virtual_workspace_manager.workspaces.size())},
                      {"saved_windows", std::to_string(engine.restore_state.persisted_windows.size())},
                      {"restore_candidates", std::to_string(engine.restore_state.pending_restore_windows.size())},
                      {"unavailable_windows_ignored", std::to_string(ignored)}});
  return std::move(engine);
}

}  // namespace quarn_wm::layout
