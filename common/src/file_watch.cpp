#include "velmora/file_watch.hpp"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>

#include "velmora/os_error.hpp"

namespace velmora {

namespace {
constexpr uint32_t kEntryEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;
constexpr uint32_t kContentEvents = IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB;
}  // namespace

uint32_t FileWatcher::Folder::mask() const {
  return kEntryEvents | ((whole_contents || !names.empty()) ? kContentEvents : 0);
}

Result<std::unique_ptr<FileWatcher>> FileWatcher::create(RunLoop& loop, Nanos quiet, Handler on_change) {
  std::unique_ptr<FileWatcher> w(new FileWatcher(loop, quiet, std::move(on_change)));
  w->fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (w->fd_ < 0) return fail(last_os_error());
  FileWatcher* self = w.get();
  auto id = loop.add_fd(w->fd_, EPOLLIN, [self](uint32_t) { self->on_readable(); });
  if (!id) return fail(id.error());
  w->source_ = *id;
  return w;
}

FileWatcher::~FileWatcher() {
  *alive_ = false;
  for (auto& [path, p] : pending_) loop_.cancel_timer(p.timer);
  if (source_) loop_.remove_fd(source_);
  if (fd_ >= 0) close(fd_);
}

Status FileWatcher::add_folder(const std::filesystem::path& dir, const std::string& only_name, bool contents) {
  // The same folder twice gives the same descriptor; its mask is what all
  // its watches together ask for.
  Folder wanted;
  for (const auto& [wd, f] : folders_)
    if (f.dir == dir) wanted = f;
  wanted.dir = dir;
  if (only_name.empty()) {
    wanted.whole = true;
    wanted.whole_contents = wanted.whole_contents || contents;
  } else {
    wanted.names.insert(only_name);
  }
  int wd = inotify_add_watch(fd_, dir.c_str(), wanted.mask() | IN_ONLYDIR);
  if (wd < 0) return fail(last_os_error());
  folders_[wd] = std::move(wanted);
  return {};
}

Status FileWatcher::watch_folder(const std::filesystem::path& dir, FolderEvents events) {
  return add_folder(dir, "", events == FolderEvents::EntriesAndContents);
}

Status FileWatcher::watch_file(const std::filesystem::path& file) {
  auto parent = file.parent_path();
  if (parent.empty()) parent = ".";
  auto name = file.filename().string();
  if (name.empty()) return fail("not a file path: " + file.string());
  return add_folder(parent, name, true);
}

void FileWatcher::unwatch(const std::filesystem::path& path) {
  for (auto it = folders_.begin(); it != folders_.end(); ++it) {
    Folder& f = it->second;
    if (f.dir == path) {
      f.whole = false;
      f.whole_contents = false;
    } else if (f.dir == path.parent_path()) {
      f.names.erase(path.filename().string());
    } else {
      continue;
    }
    if (!f.whole && f.names.empty()) {
      inotify_rm_watch(fd_, it->first);
      folders_.erase(it);
    } else {
      inotify_add_watch(fd_, f.dir.c_str(), f.mask() | IN_ONLYDIR);
    }
    return;
  }
}

void FileWatcher::on_readable() {
  // One buffer per turn: what is left wakes the loop again after its other
  // sources and timers have run, so a handler whose work changes the folder
  // cannot hold the loop.
  alignas(inotify_event) char buf[16384];
  auto alive = alive_;
  {
    ssize_t n = read(fd_, buf, sizeof buf);
    if (n <= 0) return;  // EAGAIN: drained
    for (char* p = buf; p < buf + n;) {
      auto* ev = reinterpret_cast<inotify_event*>(p);
      p += sizeof(inotify_event) + ev->len;
      if (ev->mask & IN_IGNORED) {
        folders_.erase(ev->wd);
        continue;
      }
      auto it = folders_.find(ev->wd);
      if (it == folders_.end()) continue;
      const Folder& f = it->second;
      if (ev->mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
        if (f.whole) event(f.dir, true);
        continue;
      }
      std::string name = ev->len ? std::string(ev->name) : std::string();
      if (name.empty()) continue;
      const bool named = f.names.count(name) != 0;
      const bool content_only = (ev->mask & kEntryEvents) == 0;
      if (!(named || (f.whole && (!content_only || f.whole_contents)))) continue;
      event(f.dir / name, (ev->mask & (IN_DELETE | IN_MOVED_FROM)) != 0);
      if (!*alive) return;
    }
  }
}

void FileWatcher::event(const std::filesystem::path& path, bool removed) {
  if (quiet_ <= Nanos(0)) {
    on_change_(FileChange{path, removed});
    return;
  }
  auto& p = pending_[path];
  p.removed = removed;
  if (p.timer && loop_.set_next_fire(p.timer, quiet_)) return;
  p.timer = loop_.add_timer(quiet_, Nanos(0), [this, path] { settle(path); });
}

void FileWatcher::settle(const std::filesystem::path& path) {
  auto it = pending_.find(path);
  if (it == pending_.end()) return;
  FileChange c{path, it->second.removed};
  pending_.erase(it);
  on_change_(c);
}

}  // namespace velmora
