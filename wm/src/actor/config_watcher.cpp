#include "actor/config_watcher.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <system_error>
#include <thread>

#include "velmora/log.hpp"
#include "velmora/serde.hpp"
#include "velmora/thread_name.hpp"

namespace fs = std::filesystem;

namespace quarn_wm::actor::config_watcher {
namespace {

constexpr std::string_view kThreadName = "config-watcher";

std::optional<std::pair<dev_t, ino_t>> identity(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return std::nullopt;
  return std::pair<dev_t, ino_t>{st.st_dev, st.st_ino};
}

std::string quoted(const fs::path& p) {
  std::string out;
  velmora::serde::append_debug_string(out, p.native());
  return out;
}

// Equal bindings: the same length and, pair by pair, equal hotkeys and commands.
bool same_keys(const config::Config& a, const config::Config& b) { return a.keys == b.keys; }

}  // namespace

ConfigWatcher::ConfigWatcher(velmora::Sender<config::Event> actor, fs::path path, bool hot_reload)
    : actor_(std::move(actor)), path_(std::move(path)), hot_reload_(hot_reload) {
  std::error_code ec;
  fs::path canonical = fs::canonical(path_, ec);
  if (!ec) {
    canonical_path_ = std::move(canonical);
    file_id_ = identity(*canonical_path_);
  }
}

bool ConfigWatcher::start(velmora::RunLoop& loop) {
  auto setup_failed = [](const std::string& error) {
    std::string debug;
    velmora::serde::append_debug_string(debug, error);
    velmora::log::warn(kLogTarget, "config-watcher: error: " + debug);
    return false;
  };
  auto watcher = velmora::FileWatcher::create(loop, kQuietPeriod, [this](const velmora::FileChange& change) {
    if (!is_relevant(change.path)) return;
    velmora::log::trace(kLogTarget, fmt::format("change detected (debounced): settled {}", quoted(change.path)));
    on_change(change.path);
  });
  if (!watcher) return setup_failed(watcher.error());
  std::set<fs::path> folders;
  for (const fs::path* p : {&path_, canonical_path_ ? &*canonical_path_ : nullptr}) {
    if (!p) continue;
    fs::path parent = p->parent_path();
    // A bare file name lives in the current folder.
    if (parent.empty() && !p->empty()) parent = ".";
    if (!parent.empty()) folders.insert(parent);
  }
  for (const fs::path& folder : folders) {
    // Editors may save in place, so writes count as well as new entries.
    if (auto watched = (*watcher)->watch_folder(folder, velmora::FolderEvents::EntriesAndContents); !watched) return setup_failed(watched.error());
    velmora::log::info(kLogTarget, "watching " + quoted(folder));
  }
  watcher_ = std::move(*watcher);
  return true;
}

bool ConfigWatcher::is_relevant(const fs::path& changed) const {
  if (changed == path_) return true;
  if (canonical_path_) {
    if (changed == *canonical_path_) return true;
    std::error_code ec;
    if (fs::path resolved = fs::canonical(changed, ec); !ec && resolved == *canonical_path_) return true;
    if (file_id_ && identity(changed) == file_id_) return true;
  }
  // Editors that save by renaming a new file over the old one.
  return changed.has_filename() && path_.has_filename() && changed.filename().native() == path_.filename().native();
}

void ConfigWatcher::on_change(const fs::path&) {
  if (hot_reload_) {
    reload();
    return;
  }
  auto on_disk = config::Config::read(path_);
  if (!on_disk) {
    velmora::log::warn(kLogTarget, "Failed to read config file for diff check: " + on_disk.error());
    return;
  }
  auto running = config::query_config(actor_);
  if (!running) return;
  if (!same_keys(*on_disk, *running)) reload();
}

void ConfigWatcher::reload() {
  velmora::log::info(kLogTarget, "requesting config reload");
  auto reply = config::apply(actor_, config::ConfigCommand{config::ConfigCommand::ReloadConfig{}});
  if (!reply) {
    // The running configuration stays; say why the edit did not take.
    velmora::log::warn(kLogTarget, "config reload refused: " + reply.error());
    return;
  }
  if (auto now = config::query_config(actor_)) {
    hot_reload_ = now->settings.hot_reload;
    velmora::log::debug(kLogTarget, "config reloaded successfully");
  }
}

void ConfigWatcher::spawn(velmora::Sender<config::Event> actor, const config::Config& config, fs::path path) {
  const bool hot_reload = config.settings.hot_reload;
  try {
    std::thread([actor = std::move(actor), path = std::move(path), hot_reload]() mutable {
      velmora::set_thread_name(kThreadName);
      velmora::RunLoop& loop = velmora::RunLoop::current();
      ConfigWatcher watcher(std::move(actor), std::move(path), hot_reload);
      if (watcher.start(loop)) loop.run();
    }).detach();
  } catch (const std::system_error&) {
    std::fputs("failed to spawn config-watcher thread\n", stderr);
    std::abort();
  }
}

}  // namespace quarn_wm::actor::config_watcher
