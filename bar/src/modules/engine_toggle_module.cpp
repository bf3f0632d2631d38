#include "modules/engine_toggle_module.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "platform/ui/application.hpp"
#include "platform/ui/gesture.hpp"
#include "velmora/end_signals.hpp"
#include "velmora/file_lock.hpp"
#include "velmora/file_watch.hpp"
#include "velmora/json.hpp"
#include "velmora/run_loop.hpp"
#include "velmora/support_dir.hpp"
#include "velmora/uuid.hpp"
#include "views/without_animation.hpp"

namespace velmora::bar {
namespace fs = std::filesystem;

namespace {

// active.json is a few hundred bytes; anything past this is no desired state.
constexpr off_t kMaxActiveBytes = 1 << 20;
// A write's temporary: the prefix, the writer's pid, ".", a UUID, the suffix.
constexpr const char* kTmpPrefix = "active.json.";
constexpr const char* kTmpSuffix = ".tmp";

std::optional<std::string> readActiveBytes(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::optional<std::string> out;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxActiveBytes) {
    std::string bytes(static_cast<size_t>(st.st_size), '\0');
    size_t got = 0;
    while (got < bytes.size()) {
      const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    if (got == bytes.size()) out = std::move(bytes);
  }
  ::close(fd);
  return out;
}

std::optional<json::Object> readActiveObject(const fs::path& path) {
  auto bytes = readActiveBytes(path);
  if (!bytes) return std::nullopt;
  auto value = json::parse(*bytes);
  if (!value || !value->is_object()) return std::nullopt;
  return std::move(value->as_object());
}

// Keys sorted at every level, as a writer with sorted keys prints them.
void sortKeysDeep(json::Value& v) {
  if (v.is_array()) {
    for (auto& e : v.as_array()) sortKeysDeep(e);
  } else if (v.is_object()) {
    v.as_object().sort_by_key();
    for (auto& m : v.as_object()) sortKeysDeep(m.value);
  }
}

std::string upperCased(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return s;
}

// Creates `path` (which must not exist) readable and writable by this user
// alone (mode 0600, whatever the umask), as every settings file is, writes the
// bytes and flushes them to disk. False, with nothing left behind, when the
// file cannot be made or written.
bool writeNewActiveFile(const fs::path& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = ::fchmod(fd, 0600) == 0;
  size_t done = 0;
  while (ok && done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) ok = false;
    else done += static_cast<size_t>(n);
  }
  if (ok) ::fsync(fd);  // a failed flush still leaves a whole file to rename
  ::close(fd);
  if (!ok) ::unlink(path.c_str());
  return ok;
}

void toggleAttention(const char* text) {
  std::string line = std::string(text) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace

// ---- store ----

EngineToggleStore::EngineToggleStore(fs::path rootURL) : rootURL_(std::move(rootURL)) {}

EngineToggleStore EngineToggleStore::contractDefault() {
  auto root = app_root();
  // Without a home there is no support folder: a store over nothing reads
  // as missing and never writes.
  return EngineToggleStore(root ? *root : fs::path());
}

EngineToggleStore::Presence EngineToggleStore::readPresence() const {
  if (rootURL_.empty()) return Presence::missing();
  auto bytes = readActiveBytes(fileURL());
  if (!bytes) return Presence::missing();
  auto value = json::parse(*bytes);
  if (!value || !value->is_object()) return Presence::invalid();
  const json::Value* active = value->find("active");
  if (!active || !active->is_string()) return Presence::invalid();
  const json::Value* p = value->find("paused");
  return Presence::valid(p && p->is_bool() && p->as_bool(), active->as_string() != "none");
}

bool EngineToggleStore::writePaused(bool value) {
  if (rootURL_.empty()) return false;
  auto lock = FileLock::acquire(FileLock::beside(fileURL()));
  if (!lock) return false;
  const Presence now = readPresence();
  if (now.kind != Presence::Kind::valid || !now.hasWallpaper || now.paused == value) return false;
  auto object = readActiveObject(fileURL());
  if (!object) return false;
  json::Value doc(std::move(*object));
  doc.as_object().set("paused", value);
  sortKeysDeep(doc);
  const std::string bytes = json::write(doc, {.pretty = true});
  const fs::path tmp = rootURL_ / tmpFileName();
  if (!writeNewActiveFile(tmp, bytes)) return false;
  if (::rename(tmp.c_str(), fileURL().c_str()) != 0) {
    ::unlink(tmp.c_str());
    return false;
  }
  ++writeCount_;
  return true;
}

std::string EngineToggleStore::tmpFileName(std::optional<pid_t> pid, std::optional<std::string> uuid) {
  return kTmpPrefix + std::to_string(pid ? *pid : ::getpid()) + "." + (uuid ? *uuid : upperCased(uuid_v4())) + kTmpSuffix;
}

std::optional<pid_t> EngineToggleStore::tmpFilePid(std::string_view name) {
  constexpr size_t kUuidSize = 36;
  const std::string_view suffix = kTmpSuffix;
  if (name.size() < kUuidSize + suffix.size() + 1 || !name.ends_with(suffix)) return std::nullopt;
  // ".<UUID>.tmp": the UUID is written in upper case.
  const std::string_view tail = name.substr(name.size() - suffix.size() - kUuidSize - 1);
  std::string uuid(tail.substr(1, kUuidSize));
  for (char& c : uuid) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (tail[0] != '.' || !leftovers::is_uuid_text(uuid)) return std::nullopt;
  return leftovers::pid_named(name, kTmpPrefix, tail);
}

size_t EngineToggleStore::removeLeftTemporaries(std::chrono::system_clock::time_point started) const {
  if (rootURL_.empty()) return 0;
  return leftovers::remove_left(
      rootURL_,
      [](std::string_view name) {
        auto pid = tmpFilePid(name);
        return pid && end_signals::process_ended(*pid) ? leftovers::Kind::file : leftovers::Kind::none;
      },
      started);
}

// ---- module ----

EngineToggleModule::EngineToggleModule(EngineToggleStore store, RunLoop* loop)
    : PlaceholderModule("engine-toggle",
                        ui::make<ModulePod>(std::vector<ui::ViewRef>{ui::make<ModuleItemView>(
                            "sparkles", DesignTokens::textMuted(), "", DesignTokens::text())})),
      store_(std::move(store)),
      loop_(loop ? *loop : ui::Application::shared().mainLoop()) {
  item_ = std::static_pointer_cast<ModuleItemView>(pod()->items().front());
  item_->setHidden(true);
  pod()->setHidden(false);
  // A click on the item (not a drag) toggles; the module takes it out again when it goes.
  click_ = ui::ClickGestureRecognizer::make([this](ui::GestureRecognizer&) { chipClicked(); });
  item_->addGestureRecognizer(click_);
}

EngineToggleModule::~EngineToggleModule() {
  item_->removeGestureRecognizer(click_);
  watch_.reset();
}

void EngineToggleModule::start() {
  PlaceholderModule::start();
  refreshFromDisk();
  armWatch();
}

void EngineToggleModule::stop() {
  PlaceholderModule::stop();
  ++generation_;
  refreshPosted_ = false;
  watch_.reset();
  watchedFolder_.clear();
}

void EngineToggleModule::toggle() {
  if (!visible_ || !enabled_) return;
  const bool was = paused;
  paused = !paused;
  notifyStateChange();
  if (store_.writePaused(paused)) return;
  // Another program may have written the same value meanwhile.
  const auto now = store_.readPresence();
  if (now.kind == EngineToggleStore::Presence::Kind::valid && now.hasWallpaper && now.paused == paused) return;
  paused = was;
  toggleAttention(kEngineToggleWriteFailedLine);
  // The ring and the card showed the flip: they must show the rollback too.
  notifyStateChange();
}

void EngineToggleModule::refreshFromDisk() {
  using Kind = EngineToggleStore::Presence::Kind;
  const auto presence = store_.readPresence();
  switch (presence.kind) {
    case Kind::missing:
      visible_ = enabled_ = false;
      loggedInvalid_ = false;
      break;
    case Kind::invalid:
      visible_ = enabled_ = false;
      if (!loggedInvalid_) {
        loggedInvalid_ = true;
        toggleAttention(kEngineToggleInvalidLine);
      }
      break;
    case Kind::valid:
      loggedInvalid_ = false;
      visible_ = true;
      enabled_ = presence.hasWallpaper;
      paused = presence.paused;
      break;
  }
  withoutAnimation([&] {
    item_->setHidden(!visible_);
    if (visible_ && enabled_ && paused) {
      item_->setSymbol("pause.fill", DesignTokens::warning());
      item_->setToolTip(kEngineToggleResumeTip);
    } else if (visible_) {
      item_->setSymbol("sparkles", DesignTokens::textMuted());
      item_->setToolTip(enabled_ ? kEngineTogglePauseTip : kEngineToggleNoWallpaperTip);
    }
  });
  for (ui::View* v = pod().get(); v; v = v->superview()) v->setNeedsLayout(true);
  notifyStateChange();
}

void EngineToggleModule::armWatch() {
  watch_.reset();
  watchedFolder_.clear();
  if (store_.rootURL().empty()) return;
  std::error_code ec;
  const fs::path folder = fs::exists(store_.rootURL(), ec) ? store_.rootURL() : store_.rootURL().parent_path();
  // Every entry event asks for one refresh; the events of one replacement
  // (made, renamed away, renamed in) share it. The watch is re-armed first,
  // so a watch on the parent moves to the support folder once it exists.
  std::weak_ptr<EngineToggleModule> weak = weak_from_this();
  const uint64_t generation = generation_;
  auto watcher = FileWatcher::create(loop_, Nanos(0), [this, weak, generation](const FileChange&) {
    if (refreshPosted_) return;
    refreshPosted_ = true;
    loop_.post([weak, generation] {
      auto self = weak.lock();
      if (!self || self->generation_ != generation) return;
      self->refreshPosted_ = false;
      self->armWatch();
      self->refreshFromDisk();
    });
  });
  if (!watcher) return;
  if (!(*watcher)->watch_folder(folder)) return;
  watch_ = std::move(*watcher);
  watchedFolder_ = folder;
}

// ---- self-check ----

std::string EngineToggleModule::statusLine() const {
  std::error_code ec;
  const fs::path folder = fs::temp_directory_path(ec) / (kEngineToggleSelfCheckFolderPrefix + upperCased(uuid_v4()));
  // Made here and nowhere else: a folder someone planted is not used.
  if (ec || ::mkdir(folder.c_str(), 0700) != 0) return kEngineToggleSelfCheckFail;
  using Presence = EngineToggleStore::Presence;
  EngineToggleStore store(folder);
  const char* seeded = "/tmp/velmora-selftest/sunset-waves";
  bool ok = store.readPresence() == Presence::missing();
  ok = writeNewActiveFile(folder / "active.json",
                    std::string(R"({"spec":0.2,"active":")") + seeded + R"(","paused":false,"gravity":"cover"})") &&
       ok;
  ok = store.readPresence() == Presence::valid(false, true) && ok;
  ok = store.writePaused(true) && ok;
  ok = store.readPresence() == Presence::valid(true, true) && ok;
  {
    auto o = readActiveObject(folder / "active.json");
    const json::Value* spec = o ? o->find("spec") : nullptr;
    const json::Value* active = o ? o->find("active") : nullptr;
    const json::Value* gravity = o ? o->find("gravity") : nullptr;
    const json::Value* p = o ? o->find("paused") : nullptr;
    ok = spec && spec->is_number() && spec->as_double() == 0.2 && active && active->is_string() &&
         active->as_string() == seeded && gravity && gravity->is_string() && gravity->as_string() == "cover" && p &&
         p->is_bool() && p->as_bool() && ok;
  }
  {
    int temporaries = 0, actives = 0;
    for (const auto& e : fs::directory_iterator(folder, ec)) {
      const std::string name = e.path().filename().string();
      temporaries += name.ends_with(".tmp");
      actives += name == "active.json";
    }
    ok = !ec && temporaries == 0 && actives == 1 && store.writeCount() == 1 && ok;
  }
  ok = !store.writePaused(true) && store.writeCount() == 1 && ok;
  ok = store.writePaused(false) && store.readPresence() == Presence::valid(false, true) && ok;
  {
    const fs::path active = folder / "active.json";
    std::FILE* f = std::fopen(active.c_str(), "wb");
    ok = f && std::fputs("{ not json", f) >= 0 && ok;
    if (f) std::fclose(f);
  }
  ok = store.readPresence() == Presence::invalid() && ok;
  ok = EngineToggleStore::tmpFileName(4242, "U") == "active.json.4242.U.tmp" && ok;
  fs::remove_all(folder, ec);
  return ok ? kEngineToggleSelfCheckPass : kEngineToggleSelfCheckFail;
}

}  // namespace velmora::bar
