#pragma once
// The configuration watcher: notices when config.toml changes on disk and
// asks the configuration actor to reload it, on its own thread
// "config-watcher". With `hot_reload` on every settled change reloads; with it
// off the file is read and reloaded only when its key bindings differ from
// the running ones. It never changes the configuration itself.
//
//   ConfigWatcher::spawn(config_tx, config, path);   // once, after the actor
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <sys/types.h>
#include <utility>

#include "actor/config_actor.hpp"
#include "velmora/file_watch.hpp"
#include "velmora/run_loop.hpp"

namespace quarn_wm::actor::config_watcher {

inline constexpr std::string_view kLogTarget = "quarn_wm::actor::config_watcher";
// Changes of one path settle after this long without another event.
inline constexpr auto kQuietPeriod = std::chrono::milliseconds(250);

class ConfigWatcher {
 public:
  ConfigWatcher(velmora::Sender<config::Event> actor, std::filesystem::path path, bool hot_reload);

  // Starts the thread "config-watcher" with the start-up configuration's
  // `hot_reload`; it watches for the life of the process.
  static void spawn(velmora::Sender<config::Event> actor, const config::Config& config, std::filesystem::path path);

  // Watches the folders of the path and of its link target on `loop`; false,
  // with a warning, when that fails (nothing is watched then).
  bool start(velmora::RunLoop& loop);

  // Whether a settled change of `changed` concerns the configuration file.
  bool is_relevant(const std::filesystem::path& changed) const;
  // What a relevant settled change does: reload, or compare key bindings first.
  void on_change(const std::filesystem::path& changed);

  bool hot_reload() const { return hot_reload_; }

 private:
  void reload();

  velmora::Sender<config::Event> actor_;
  std::filesystem::path path_;
  std::optional<std::filesystem::path> canonical_path_;
  std::optional<std::pair<dev_t, ino_t>> file_id_;
  bool hot_reload_;
  std::unique_ptr<velmora::FileWatcher> watcher_;
};

}  // namespace quarn_wm::actor::config_watcher
