#pragma once
// File watching over inotify, served by a run loop, with per-path debounce:
// a path is reported once it has had no new event for the quiet period
// (zero: every event is reported at once).
//
//   auto w = velmora::FileWatcher::create(loop, std::chrono::milliseconds(250),
//       [](const velmora::FileChange& c) { reload(c.path); });
//   w.value()->watch_folder(support_dir);  // entries directly in it, by path
//   w.value()->watch_file(config_path);    // only that entry of its folder, so
//                                          // it survives replace-by-rename
//
// The quiet period runs on the loop's clock, so tests drive it with a
// FakeClock. Destroy the watcher on its loop's thread.
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "velmora/clock.hpp"
#include "velmora/result.hpp"
#include "velmora/run_loop.hpp"

namespace velmora {

struct FileChange {
  std::filesystem::path path;  // the watched folder joined with the entry's name
  bool removed = false;        // the entry no longer exists at the last event
};

class FileWatcher {
 public:
  using Handler = std::function<void(const FileChange&)>;

  static Result<std::unique_ptr<FileWatcher>> create(RunLoop& loop, Nanos quiet, Handler on_change);
  ~FileWatcher();
  FileWatcher(const FileWatcher&) = delete;
  FileWatcher& operator=(const FileWatcher&) = delete;

  // Non-recursive: changes of entries directly in `dir`.
  Status watch_folder(const std::filesystem::path& dir);
  // Changes of one entry, watched through its parent folder.
  Status watch_file(const std::filesystem::path& file);
  void unwatch(const std::filesystem::path& path);

 private:
  FileWatcher(RunLoop& loop, Nanos quiet, Handler h) : loop_(loop), quiet_(quiet), on_change_(std::move(h)) {}
  Status add_folder(const std::filesystem::path& dir, const std::string& only_name);
  void on_readable();
  void event(const std::filesystem::path& path, bool removed);
  void settle(const std::filesystem::path& path);

  struct Folder {
    std::filesystem::path dir;
    bool whole = false;               // watch_folder: every entry
    std::set<std::string> names;      // watch_file: these entries only
  };
  struct Pending {
    RunLoop::TimerId timer = 0;
    bool removed = false;
  };

  RunLoop& loop_;
  Nanos quiet_;
  Handler on_change_;
  int fd_ = -1;
  RunLoop::FdId source_ = 0;
  std::map<int, Folder> folders_;  // by watch descriptor
  std::map<std::filesystem::path, Pending> pending_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace velmora
