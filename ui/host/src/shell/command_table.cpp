#include "shell/command_table.hpp"

#include <atomic>
#include <exception>

#include <fmt/format.h>

#include "wallpaper_config/active_selection.hpp"
#include "wallpaper_config/config_commands.hpp"
#include "library/demo_packages.hpp"
#include "desktop/desktop_commands.hpp"
#include "helpers/bar_settings.hpp"
#include "keyboard/keyboard_command.hpp"
#include "sharing/input_sharing_command.hpp"
#include "imports/downloads.hpp"
#include "library/library_scan.hpp"
#include "imports/package_archive.hpp"
#include "platform/shell_dialog.hpp"
#include "imports/video_discovery.hpp"
#include "imports/video_import.hpp"
#include "velmora/support_dir.hpp"
#include "platform/shell_web.hpp"
#include "plexa_bridge/shell_support.hpp"
#include "velmora/serde.hpp"
#include "window_manager/window_manager_control.hpp"
#include "workshop/workshop_commands.hpp"

namespace velmora_ui::commands {

Call::Call(shell::App& app, shell::InvokeCall& call)
    : app_(app), name_(call.command), responder_(call.responder), args_(shell::Args::read(call)) {}

void Call::fail(const std::string& error) {
  if (failed_) return;
  failed_ = true;
  responder_.error(shell::json_quote(error));
}

json::Value Call::record(std::string_view key, std::string_view expecting) {
  if (failed_) return {};
  auto r = args_ ? args_->get_object(key, expecting) : velmora::Result<json::Value>(velmora::fail(args_.error()));
  if (!r) {
    fail(r.error());
    return {};
  }
  return std::move(*r);
}

std::string Call::enumeration(std::string_view key, std::initializer_list<std::string_view> names) {
  if (failed_) return {};
  auto r = args_ ? args_->get_enum(key, names) : velmora::Result<std::string>(velmora::fail(args_.error()));
  if (!r) {
    fail(r.error());
    return {};
  }
  return std::move(*r);
}

void Call::ok_json(std::string json) {
  if (!failed_) responder_.ok(std::move(json));
}

void Call::error_text(std::string_view text) {
  if (!failed_) responder_.error(shell::json_quote(text));
}

void Call::answer(const velmora::Status& st) {
  if (st) ok_json("null");
  else error_text(st.error());
}

void Call::not_available() { error_text(fmt::format(kNotAvailableFormat, name_)); }

namespace {

// The bridge's package, called in place on the delivering thread: the
// command's result, or its PlexaError record.
void plexa_dispatch(Call& c) {
  auto state = c.app().try_state<plexa_bridge::shell_support::PlexaState>();
  if (!state) return c.error_text(fmt::format(kBridgeStateMissingFormat, c.name()));
  std::string command = c.text("command");
  json::Value args = c.any("args");
  if (!c) return;
  auto outcome = plexa_bridge::shell_support::plexa_dispatch(*state, command, args);
  if (outcome) c.ok_json(json::write(*outcome));
  else c.responder().error(json::write(outcome.error()));
}

void read_active(Call& c) { c.answer(velmora_ui::read_active()); }

void select_wallpaper(Call& c) {
  std::string id = c.text("id");
  if (c) c.answer(select_wallpaper_blocking(id));
}

void set_wallpaper_paused(Call& c) {
  bool paused = c.boolean("paused");
  if (c) c.answer(velmora_ui::set_wallpaper_paused(paused));
}

void set_wallpaper_gravity(Call& c) {
  std::string id = c.text("id");
  std::string gravity = c.text("gravity");
  if (c) c.answer(velmora_ui::set_wallpaper_gravity(id, gravity));
}

void set_wallpaper_interaction(Call& c) {
  std::string id = c.text("id");
  bool enabled = c.boolean("enabled");
  if (c) c.answer(velmora_ui::set_wallpaper_interaction(id, enabled));
}

void scan_library(Call& c) {
  if (c) c.answer(scan_library_blocking());
}

// The picked path, or the text of the failure (a cancel included).
velmora::Result<std::optional<std::string>> pick(Call& c, shell::DialogRequest request) {
  return c.app().dialogs().show(request);
}

// The support directory's library folder's operation, or its failure.
template <class F>
void with_root(Call& c, F&& run) {
  auto root = velmora::app_root();
  if (!root) return c.error_text(root.error());
  run(*root);
}

void answer_id(Call& c, const velmora::Result<std::string>& id) {
  if (!id) return c.error_text(id.error());
  c.ok_json(shell::json_quote(*id));
}

void import_wallpkg(Call& c) {
  if (!c) return;
  auto picked = pick(c, {shell::DialogKind::open_file, "", {{archive_text::kFilterName, {kPackageExtension}}}, ""});
  if (!picked) return c.error_text(picked.error());
  if (!*picked) return c.error_text(archive_text::kPickCancelled);
  with_root(c, [&](const std::filesystem::path& root) {
    answer_id(c, import_archive_at(**picked, root / kLibraryFolder));
  });
}

void export_wallpkg(Call& c) {
  std::string id = c.text("id");
  if (!c) return;
  with_root(c, [&](const std::filesystem::path& root) {
    auto found = find_validated_package(root, id);
    if (!found) return c.error_text(found.error());
    auto picked = pick(c, {shell::DialogKind::save_file, "", {}, fmt::format("{}.wallpkg", found->id)});
    if (!picked) return c.error_text(picked.error());
    if (!*picked) return c.ok_json("null");
    // The written file's path: the page confirms an export by a non-null answer.
    auto written = export_archive(found->path, **picked);
    if (!written) return c.error_text(written.error());
    c.ok_json(shell::json_quote(**picked));
  });
}

void import_video(Call& c) {
  if (!c) return;
  shell::DialogFilter videos{kVideoFilterName, {kVideoExtensions.begin(), kVideoExtensions.end()}};
  auto picked = pick(c, {shell::DialogKind::open_file, "", {videos}, ""});
  if (!picked) return c.error_text(picked.error());
  if (!*picked) return c.error_text(archive_text::kPickCancelled);
  with_root(c, [&](const std::filesystem::path& root) { answer_id(c, import_video_at(**picked, root)); });
}

void import_video_path(Call& c) {
  std::string path = c.text("path");
  if (!c) return;
  with_root(c, [&](const std::filesystem::path& root) { answer_id(c, import_video_at(path, root)); });
}

void pick_video_folder(Call& c) {
  if (!c) return;
  auto picked = pick(c, {shell::DialogKind::open_folder, kPickVideoFolderTitle, {}, ""});
  // The command never fails: a dialog that cannot be shown counts as a cancel.
  if (!picked || !*picked) return c.ok_json("null");
  c.ok_json(shell::json_quote(**picked));
}

void find_video_files(Call& c) {
  auto roots = c.opt_texts("roots");
  if (c) c.answer(velmora::Result<std::vector<VideoFile>>(velmora_ui::find_video_files(roots)));
}

void fetch_registry(Call& c) {
  std::string url = c.text("indexUrl");
  if (c) c.answer(velmora_ui::fetch_registry(url));
}

void install_registry_entry(Call& c) {
  json::Value value = c.record("entry", "struct RegistryEntry");
  if (!c) return;
  auto entry = velmora::serde::from_json_value<RegistryEntry>(value);
  if (!entry) return c.error_text(shell::invalid_args_text(c.name(), "entry", entry.error().message));
  with_root(c, [&](const std::filesystem::path& root) { answer_id(c, install_registry_entry_at(root, *entry)); });
}

void download_wallpaper(Call& c) {
  std::string url = c.text("url");
  if (!c) return;
  shell::App& app = c.app();
  // Progress goes out under both event names; only the second one's failure
  // ends the download.
  ProgressSink sink = [&app](const bridge::DownloadProgress& update) -> velmora::Status {
    std::string payload = bridge::download_progress_json(update);
    (void)app.emit(bridge::kDownloadProgressLegacyChannel, payload);
    return app.emit(bridge::kDownloadProgressChannel, payload);
  };
  with_root(c, [&](const std::filesystem::path& root) { answer_id(c, download_wallpaper_at(root, url, sink)); });
}

void install_web_demo(Call& c) {
  if (c) c.answer(velmora_ui::install_web_demo());
}

void install_audio_demo(Call& c) {
  if (c) c.answer(velmora_ui::install_audio_demo());
}

const std::vector<Row> kTable = {
    {"read_active", Way::direct, read_active},
    {"select_wallpaper", Way::task, select_wallpaper},
    {"set_wallpaper_paused", Way::direct, set_wallpaper_paused},
    {"set_wallpaper_gravity", Way::direct, set_wallpaper_gravity},
    {"set_wallpaper_interaction", Way::direct, set_wallpaper_interaction},
    {"scan_library", Way::task, scan_library},
    {"download_wallpaper", Way::task, download_wallpaper},
    {"install_registry_entry", Way::task, install_registry_entry},
    {"fetch_registry", Way::task, fetch_registry},
    {"export_wallpkg", Way::task, export_wallpkg},
    {"import_wallpkg", Way::task, import_wallpkg},
    {"import_video", Way::task, import_video},
    {"import_video_path", Way::task, import_video_path},
    {"pick_video_folder", Way::task, pick_video_folder},
    {"find_video_files", Way::direct, find_video_files},
    {"install_web_demo", Way::direct, install_web_demo},
    {"install_audio_demo", Way::direct, install_audio_demo},
    {"read_appearance", Way::direct, desktop_rows::read_appearance},
    {"set_appearance", Way::direct, desktop_rows::set_appearance},
    {"read_autostart", Way::direct, desktop_rows::read_autostart},
    {"set_autostart", Way::direct, desktop_rows::set_autostart},
    {"read_desktop_settings", Way::direct, desktop_rows::read_desktop_settings},
    {"set_desktop_settings", Way::task, desktop_rows::set_desktop_settings},
    {"read_lock_screen_settings", Way::direct, desktop_rows::read_lock_screen_settings},
    {"set_lock_screen_enabled", Way::task, desktop_rows::set_lock_screen_enabled},
    {"list_displays", Way::direct, desktop_rows::list_displays},
    {"read_bar_settings", Way::direct, bar_settings::read_bar_settings_row},
    {"set_bar_settings", Way::task, bar_settings::set_bar_settings_row},
    {"reset_bar_settings", Way::task, bar_settings::reset_bar_settings_row},
    {"keyboard_control", Way::task, keyboard::control_command},
    {"window_manager_control", Way::task, window_manager::control_command},
    {"input_sharing_control", Way::task, input_sharing::control_command},
    {"read_wallpaper_config", Way::direct, config_commands::read_wallpaper_config},
    {"set_display_mode", Way::task, config_commands::set_display_mode},
    {"select_wallpaper_for_display", Way::task, config_commands::select_wallpaper_for_display},
    {"set_display_wallpaper_settings", Way::task, config_commands::set_display_wallpaper_settings},
    {"set_wallpaper_audio", Way::task, config_commands::set_wallpaper_audio},
    {"set_wallpaper_playback_rate", Way::task, config_commands::set_wallpaper_playback_rate},
    {"set_wallpaper_fps_limit", Way::task, config_commands::set_wallpaper_fps_limit},
    {"set_audio_visualizer", Way::task, config_commands::set_audio_visualizer},
    {"set_performance_rules", Way::task, config_commands::set_performance_rules},
    {"read_wallpaper_properties", Way::task, config_commands::read_wallpaper_properties},
    {"set_wallpaper_properties", Way::task, config_commands::set_wallpaper_properties},
    {"reset_wallpaper_properties", Way::task, config_commands::reset_wallpaper_properties},
    {"pick_wallpaper_property_file", Way::task, config_commands::pick_wallpaper_property_file},
    {"save_wallpaper_preset", Way::task, config_commands::save_wallpaper_preset},
    {"apply_wallpaper_preset", Way::task, config_commands::apply_wallpaper_preset},
    {"delete_wallpaper_preset", Way::task, config_commands::delete_wallpaper_preset},
    {"list_playlists", Way::direct, config_commands::list_playlists},
    {"save_playlist", Way::task, config_commands::save_playlist},
    {"delete_playlist", Way::task, config_commands::delete_playlist},
    {"set_active_playlist", Way::task, config_commands::set_active_playlist},
    {"advance_playlist_now", Way::task, config_commands::advance_playlist_now},
    {"detect_steam_workshop_dirs", Way::direct, workshop_rows::detect_steam_workshop_dirs},
    {"pick_workshop_folder", Way::task, workshop_rows::pick_workshop_folder},
    {"scan_workshop_folder", Way::task, workshop_rows::scan_workshop_folder},
    {"import_workshop_item", Way::task, workshop_rows::import_workshop_item},
    {"plexa_dispatch", Way::direct, plexa_dispatch},
};

}  // namespace

const std::vector<Row>& table() { return kTable; }

const Row* find(std::string_view name) {
  for (const auto& row : kTable)
    if (row.name == name) return &row;
  return nullptr;
}

bool handle(shell::App& app, shell::InvokeCall& call) {
  const Row* row = find(call.command);
  if (!row) return false;
  if (row->way == Way::direct) {
    Call c(app, call);
    row->run(c);
    return true;
  }
  // A task: the arguments are read and the work done on the blocking pool;
  // a job that fails instead of returning answers as a failed task, by number.
  static std::atomic<uint64_t> next_task{1};
  uint64_t task = next_task.fetch_add(1);
  auto shared = std::make_shared<shell::InvokeCall>(std::move(call));
  bool queued = app.pool().submit([&app, row, shared, task] {
    Call c(app, *shared);
    try {
      row->run(c);
    } catch (const std::exception& e) {
      c.error_text(fmt::format(kTaskPanickedWithFormat, task, e.what()));
    } catch (...) {
      c.error_text(fmt::format(kTaskPanickedFormat, task));
    }
  });
  if (!queued) shared->responder.error(shell::json_quote(shell::kPoolClosedText));
  return true;
}

}  // namespace velmora_ui::commands
