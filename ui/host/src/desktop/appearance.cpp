#include "desktop/appearance.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <string>

#include "library/package_files.hpp"
#include "velmora/atomic_file.hpp"
#include "velmora/own_folder.hpp"
#include "velmora/log.hpp"
#include "velmora/os_error.hpp"
#include "velmora/support_dir.hpp"
#include "velmora/uuid.hpp"

namespace velmora_ui {

namespace fs = std::filesystem;

namespace {

// The stored mode, or the warning that says why the file reads as `system`
// (the file is there but unusable); a missing file reads as `system` silently.
struct Loaded {
  AppearanceMode mode = AppearanceMode::system;
  std::optional<std::string> damage;
};

Loaded load_appearance(const fs::path& support_dir) {
  auto text = files::read_config_file_if_present(support_dir / kAppearanceFileName);
  if (!text) return {AppearanceMode::system, kAppearanceReadFailedPrefix + text.error()};
  if (!*text) return {};
  auto parsed = velmora::serde::from_json_text<AppearanceSettings>(**text);
  if (!parsed) return {AppearanceMode::system, kAppearanceParseFailedPrefix + parsed.error().text()};
  return {parsed->mode, std::nullopt};
}

// The mode last read from a file, with what a stat said of the file just
// before: a file that a stat finds the same (the same inode, size, change
// and modification times) holds the same text, so reading it again costs a
// stat. Only a file whose times were a while old when it was read is kept:
// a file's times move in steps (a clock tick, a second or two on some file
// systems), and a write within the step of an earlier one could leave them
// as they were.
class LastRead {
 public:
  std::optional<AppearanceMode> find(const fs::path& file, const struct stat& st) {
    std::lock_guard lk(m_);
    if (!mode_ || file_ != file || !same_file(st)) return std::nullopt;
    return mode_;
  }
  void keep(const fs::path& file, const struct stat& st, std::chrono::system_clock::time_point stat_at,
            AppearanceMode mode) {
    if (!settled(st.st_mtim, stat_at) || !settled(st.st_ctim, stat_at)) return;
    std::lock_guard lk(m_);
    file_ = file;
    st_ = st;
    mode_ = mode;
  }

 private:
  static constexpr auto kSettled = std::chrono::seconds(2);
  static bool settled(const timespec& t, std::chrono::system_clock::time_point at) {
    return t.tv_sec < std::chrono::system_clock::to_time_t(at - kSettled);
  }
  static bool same_time(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }
  bool same_file(const struct stat& st) const {
    return st.st_dev == st_.st_dev && st.st_ino == st_.st_ino && st.st_size == st_.st_size &&
           same_time(st.st_mtim, st_.st_mtim) && same_time(st.st_ctim, st_.st_ctim);
  }

  std::mutex m_;
  fs::path file_;
  struct stat st_ {};
  std::optional<AppearanceMode> mode_;
};

LastRead last_read;

}  // namespace

AppearanceMode read_appearance_at(const fs::path& support_dir) {
  const fs::path file = support_dir / kAppearanceFileName;
  const auto stat_at = std::chrono::system_clock::now();
  struct stat st {};
  const bool found = ::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  if (found)
    if (auto mode = last_read.find(file, st)) return *mode;
  Loaded read = load_appearance(support_dir);
  if (read.damage) velmora::log::warn("velmora_ui", *read.damage);
  else if (found) last_read.keep(file, st, stat_at, read.mode);
  return read.mode;
}

velmora::Status set_appearance_at(const fs::path& support_dir, AppearanceMode mode) {
  if (auto made = velmora::atomic_file::make_private_folders(support_dir, velmora::atomic_file::owner_of(support_dir));
      !made)
    return made;
  // Its own temporary name and an fsync before the rename: the bar reads the
  // file at any time and must see the old or the new whole text.
  const fs::path tmp = support_dir / (kAppearanceTempPrefix + velmora::uuid_v4() + kAppearanceTempSuffix);
  auto text = velmora::serde::to_json_text(AppearanceSettings{mode});
  if (!text) return velmora::fail(text.error());
  auto fail_removing = [&](std::string error) -> velmora::Status {
    std::error_code ignored;
    fs::remove(tmp, ignored);
    return velmora::fail(std::move(error));
  };
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return fail_removing(velmora::last_os_error());
  if (auto written = files::write_fd(fd, *text); !written) {
    ::close(fd);
    return fail_removing(written.error());
  }
  if (::fsync(fd) != 0) {
    std::string error = velmora::last_os_error();
    ::close(fd);
    return fail_removing(error);
  }
  if (::close(fd) != 0) return fail_removing(velmora::last_os_error());
  // A file that reads as `system` because it is unusable is kept first.
  if (load_appearance(support_dir).damage)
    if (auto kept = velmora::atomic_file::keep_damaged(support_dir / kAppearanceFileName); !kept)
      return fail_removing(kept.error());
  std::error_code ec;
  fs::rename(tmp, support_dir / kAppearanceFileName, ec);
  if (ec) return fail_removing(velmora::os_error_text(ec));
  return {};
}

velmora::Result<AppearanceMode> read_appearance() {
  auto root = velmora::app_root();
  if (!root) return velmora::fail(root.error());
  return read_appearance_at(*root);
}

velmora::Status set_appearance(AppearanceMode mode) {
  auto root = velmora::app_root();
  if (!root) return velmora::fail(root.error());
  return set_appearance_at(*root, mode);
}

velmora::Result<bool> read_autostart(velmora::shell::App& app) {
  auto item = app.login_item();
  if (!item) return velmora::fail(kNoLoginItemText);
  return item->is_enabled();
}

velmora::Status set_autostart(velmora::shell::App& app, bool enabled) {
  auto item = app.login_item();
  if (!item) return velmora::fail(kNoLoginItemText);
  return enabled ? item->enable() : item->disable();
}

}  // namespace velmora_ui
