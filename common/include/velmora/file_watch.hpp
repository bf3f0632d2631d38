#pragma once
// File watching over inotify, served by a run loop, with per-path debounce:
// a path is reported once it has had no new event for the quiet period
// (zero: every event is reported at once).
//
//   auto w = velmora::FileWatcher::create(loop, std::chrono::milliseconds(250),
//       [](const velmora::FileChange& c) { reload(c.path); });
//   w.value()->watch_folder(support_dir);  // entries made, removed or renamed
//                                          // directly in it, by path
//   w.value()->watch_folder(config_dir, velmora::FolderEvents::EntriesAndContents);
//                                          // and writes to them in place
//   w.value()->watch_file(config_path);    // only that entry of its folder (made,
//                                          // replaced or written), so it
//                                          // survives replace-by-rename
//
// A plain folder watch does not see writes in place: a log kept in the folder
// must not wake its own writer. Each loop turn reads one buffer of events, so
// a folder that never stops changing still leaves the loop's timers and other
// sources their turn.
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

// What a folder watch reports.
enum class FolderEvents {
  Entries,             // entries made, removed, renamed in or out
  EntriesAndContents,  // and writes, closes after writing, attribute changes
};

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
  Status watch_folder(const std::filesystem::path& dir, FolderEvents events = FolderEvents::Entries);
  // Changes of one entry, watched through its parent folder.
  Status watch_file(const std::filesystem::path& file);
  void unwatch(const std::filesystem::path& path);

 private:
  FileWatcher(RunLoop& loop, Nanos quiet, Handler h) : loop_(loop), quiet_(quiet), on_change_(std::move(h)) {}
  Status add_folder(const std::filesystem::path& dir, const std::string& only_name, bool contents);
  void on_readable();
  void event(const std::filesystem::path& path, bool removed);
  void settle(const std::filesystem::path& path);

  struct Folder {
    std::filesystem::path dir;
    bool whole = false;               // watch_folder: every entry
    bool whole_contents = false;      // ... and writes to every entry
    std::set<std::string> names;      // watch_file: these entries only, writes included
    uint32_t mask() const;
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
