#include "lock_screen/lock_screen.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include <fmt/format.h>

#include "wallpaper_config/active_document.hpp"
#include "library/package_files.hpp"
#include "velmora/atomic_file.hpp"
#include "velmora/json.hpp"
#include "velmora/log.hpp"
#include "velmora/os_error.hpp"
#include "velmora/outside.hpp"
#include "velmora/own_folder.hpp"
#include "velmora/serde.hpp"
#include "velmora/support_dir.hpp"
#include "velmora/utf8.hpp"
#include "velmora/uuid.hpp"
#include "lock_screen/wallpaper_store.hpp"

namespace velmora_ui::lock_screen {

namespace fs = std::filesystem;
namespace json = velmora::json;
using wallpaper_config::read_config_file;

constexpr auto describe(velmora::serde::of<LockScreenState>) {
  using namespace velmora::serde;
  return record<LockScreenState>("LockScreenState", field("spec", &LockScreenState::spec).required(),
                                 field("backup", &LockScreenState::backup).required())
      .unknown_fields(Unknown::kIgnore)
      .by_position(false);
}

namespace {

void warn(const std::string& text) { velmora::log::warn(kLogTarget, text); }

// A system program run to its end within the time limit, its output kept
// when asked for.
velmora::Result<velmora::outside::Ran> run_limited(const fs::path& program, std::vector<std::string> args,
                                                   bool capture, std::chrono::nanoseconds timeout) {
  velmora::outside::Options o;
  o.program = {program.native(), {}, std::nullopt};
  o.args = std::move(args);
  o.stdout_mode = capture ? velmora::Stdio::Pipe : velmora::Stdio::Null;
  o.stderr_mode = velmora::Stdio::Null;
  o.timeout = timeout;
  o.grace = std::chrono::seconds(1);
  return velmora::outside::run(std::move(o));
}

std::string time_ms_text(const System& system) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(system.clock->wall()).count();
  return std::to_string(ms < 0 ? 0 : ms);
}

bool is_uuid(std::string_view s) {
  if (s.size() != 36) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
    bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (hyphen ? c != '-' : !hex) return false;
  }
  return true;
}

// Creates the next free backup name exclusively and writes the store's bytes into it.
velmora::Result<std::string> make_backup(const fs::path& lock_folder, std::string_view bytes, const System& system) {
  std::string stamp = std::string(kBackupPrefix) + time_ms_text(system);
  for (int n = 0; n <= 7; ++n) {
    std::string name = n == 0 ? stamp : stamp + "-" + std::to_string(n);
    int fd = ::open((lock_folder / name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return velmora::fail(fmt::format(fmt::runtime(kBackupCreateFormat), velmora::last_os_error()));
    }
    if (auto written = files::write_fd(fd, bytes); !written) {
      ::close(fd);
      return velmora::fail(written.error());
    }
    if (::fsync(fd) != 0) {
      std::string error = velmora::last_os_error();
      ::close(fd);
      return velmora::fail(error);
    }
    ::close(fd);
    return name;
  }
  return velmora::fail(kBackupNamesTakenText);
}

void restart_wallpaper_agent(const System& system) {
  auto ran = run_limited(system.killall(), {"WallpaperAgent"}, false, system.program_timeout);
  if (!ran)
    warn(fmt::format(fmt::runtime(kAgentStartFailedFormat), ran.error()));
  else if (!ran->status.success())
    warn(fmt::format(fmt::runtime(kAgentSignalFailedFormat), ran->status.describe()));
}

void write_cold_boot_poster(const std::string& picture, const System& system) {
  std::optional<std::string> uid;
  if (const char* user = std::getenv("USER")) {
    auto ran = run_limited(system.dscl(), {".", "-read", std::string("/Users/") + user, "GeneratedUID"}, true,
                           system.program_timeout);
    if (ran && ran->status.success() && !ran->timed_out) {
      std::string text(wallpaper_config::trim_space(velmora::utf8::lossy(ran->out)));
      constexpr std::string_view kPrefix = "GeneratedUID: ";
      // The identifier becomes a folder name: only a UUID is taken.
      if (text.size() >= kPrefix.size() && text.starts_with(kPrefix) && is_uuid(text.substr(kPrefix.size())))
        uid = text.substr(kPrefix.size());
    }
  }
  if (!uid) return warn(fmt::format(fmt::runtime(kPosterFailedFormat), kNoGeneratedUidText));
  if (auto st = velmora::atomic_file::write_bytes(system.poster_folder() / *uid / "lockscreen.png", picture); !st)
    warn(fmt::format(fmt::runtime(kPosterFailedFormat), st.error()));
}

}  // namespace

System System::from_environment() {
  System s;
  if (const char* root = std::getenv("VELMORA_SYSTEM_ROOT"); root && *root) s.root = root;
  return s;
}

fs::path System::version_file() const { return root / "System/Library/CoreServices/SystemVersion.plist"; }
fs::path System::killall() const { return root / "usr/bin/killall"; }
fs::path System::dscl() const { return root / "usr/bin/dscl"; }
fs::path System::poster_folder() const { return root / "Library/Caches/Desktop Pictures"; }

velmora::Result<fs::path> System::system_index_path() const {
  const char* home = std::getenv("HOME");
  if (!home) return velmora::fail(velmora::kNoHomeText);
  return root / fs::path(home).relative_path() / "Library/Application Support/com.apple.wallpaper/Store/Index.plist";
}

std::mutex& sync_lock() {
  static std::mutex lock;
  return lock;
}

bool is_picture(std::string_view bytes) {
  return bytes.starts_with("\x89PNG\r\n\x1a\n") || bytes.starts_with("\xFF\xD8\xFF");
}

bool lock_screen_supported(const System& system) {
  auto bytes = read_config_file(system.version_file());
  if (!bytes) return false;
  auto plist = parse_plist(*bytes);
  if (!plist) return false;
  json::Value info = plist_value_to_json(plist->get());
  const json::Value* version = info.find("ProductVersion");
  if (!version || !version->is_string()) return false;
  std::string_view major = version->as_string();
  major = major.substr(0, major.find('.'));
  if (major.starts_with('+')) major.remove_prefix(1);
  if (major.empty() || major.size() > 10) return false;
  uint64_t n = 0;
  for (char c : major) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + uint64_t(c - '0');
  }
  return n <= UINT32_MAX && n >= kMinimumMacosMajor;
}

namespace {
std::optional<LockScreenState> parse_state(std::string_view text) {
  auto state = velmora::serde::from_json_text<LockScreenState>(text);
  if (!state || state->spec != 1 || state->backup.empty()) return std::nullopt;
  // The name is joined to the lock-screen folder: a plain file name only.
  const std::string& name = state->backup;
  if (name == "." || name == ".." || name.find('/') != std::string::npos) return std::nullopt;
  return std::move(*state);
}
}  // namespace

std::optional<LockScreenState> read_state(const fs::path& lock_folder) {
  auto text = read_config_file(lock_folder / kStateFileName);
  if (!text) return std::nullopt;
  return parse_state(*text);
}

std::optional<std::string> oldest_backup(const fs::path& lock_folder) {
  std::error_code ec;
  fs::directory_iterator it(lock_folder, ec);
  if (ec) return std::nullopt;
  std::vector<std::string> names;
  for (const auto& entry : it) {
    std::string name = velmora::utf8::lossy(entry.path().filename().native());
    if (name.starts_with(kBackupPrefix)) names.push_back(std::move(name));
  }
  if (names.empty()) return std::nullopt;
  return *std::min_element(names.begin(), names.end());
}

std::optional<std::string> preview_frame(const WallPackage& package) {
  if (!package.previewPath) return std::nullopt;
  auto bytes = read_config_file(*package.previewPath);
  if (!bytes || !is_picture(*bytes)) return std::nullopt;
  return std::move(*bytes);
}

velmora::Result<std::string> run_frame_helper(const fs::path& helper, const fs::path& video,
                                              std::chrono::nanoseconds timeout) {
  fs::path folder = video.parent_path();
  if (folder.empty()) return velmora::fail(kVideoNoParentText);
  fs::path output = folder / (kFrameTempPrefix + velmora::uuid_v4() + kFrameTempSuffix);
  auto ran = run_limited(helper, {video.native(), output.native()}, false, timeout);
  velmora::Result<std::string> result = [&]() -> velmora::Result<std::string> {
    if (!ran) return velmora::fail(ran.error());
    if (ran->timed_out || !ran->status.success()) return velmora::fail(kHelperFailedText);
    auto bytes = read_config_file(output);
    if (!bytes) return velmora::fail(bytes.error());
    if (!is_picture(*bytes)) return velmora::fail(kHelperNotImageText);
    return std::move(*bytes);
  }();
  std::error_code ec;
  fs::remove(output, ec);
  return result;
}

std::optional<fs::path> find_frame_helper() {
  std::vector<fs::path> candidates;
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    candidates.push_back(self.parent_path() / "../Resources/VelmoraPreview");
    candidates.push_back(self.parent_path() / "../Resources/resources/VelmoraPreview");
  }
#ifdef VELMORA_APP_SOURCE_DIR
  // Development builds only: a release never runs a program from a source tree.
  candidates.push_back(fs::path(VELMORA_APP_SOURCE_DIR) / "resources/VelmoraPreview");
#endif
  return velmora::outside::locate({"VelmoraPreview", std::move(candidates), std::nullopt});
}

velmora::Result<fs::path> sync_wallpaper_at(const fs::path& store, const std::optional<fs::path>& frame_helper,
                                            const fs::path& lock_folder, const WallPackage& package,
                                            const System& system) {
  std::optional<std::string> picture;
  if (package.packageType == "web" || package.packageType == "scene") {
    picture = preview_frame(package);
    if (!picture) return velmora::fail(kNoPreviewText);
  } else if (package.packageType == "video") {
    if (!package.entryPath) return velmora::fail(kVideoNoEntryText);
    if (frame_helper)
      if (auto frame = run_frame_helper(*frame_helper, *package.entryPath, system.helper_timeout))
        picture = std::move(*frame);
    if (!picture) picture = preview_frame(package);
    if (!picture) return velmora::fail(kNoStillFrameText);
  } else {
    return velmora::fail(fmt::format(fmt::runtime(kUnsupportedTypeFormat), package.packageType));
  }

  auto store_unreadable = [](const std::string& error) {
    return velmora::fail(fmt::format(fmt::runtime(kStoreUnreadableFormat), error));
  };
  std::optional<std::string> backup;
  if (auto state = read_state(lock_folder)) {
    std::error_code ec;
    if (fs::is_regular_file(fs::symlink_status(lock_folder / state->backup, ec))) backup = state->backup;
  }
  if (!backup) {
    auto bytes = read_config_file(store);
    if (!bytes) return store_unreadable(bytes.error());
    if (auto st = validate_plist(*bytes); !st) return velmora::fail(st.error());
    if (auto folder = velmora::atomic_file::make_private_folders(lock_folder); !folder)
      return velmora::fail(folder.error());
    auto made = make_backup(lock_folder, *bytes, system);
    if (!made) return velmora::fail(made.error());
    backup = std::move(*made);
  }
  if (auto folder = velmora::atomic_file::make_private_folders(lock_folder); !folder)
    return velmora::fail(folder.error());
  fs::path picture_path = lock_folder / kPictureFileName;
  if (auto st = velmora::atomic_file::write_bytes(picture_path, *picture); !st) return velmora::fail(st.error());

  auto bytes = read_config_file(store);
  if (!bytes) return store_unreadable(bytes.error());
  auto root = parse_plist(*bytes);
  if (!root) return velmora::fail(root.error());
  if (auto st = validate_plist(*bytes); !st) return velmora::fail(st.error());
  std::error_code ec;
  fs::path absolute = fs::absolute(picture_path, ec);
  auto count = edit_wallpaper_store(root->get(), ec ? picture_path : absolute);
  if (!count) return velmora::fail(count.error());
  if (*count == 0) return velmora::fail(kNoIdleText);
  auto written = serialize_plist_binary(root->get());
  if (!written) return velmora::fail(written.error());
  if (auto st = validate_plist(*written); !st) return velmora::fail(st.error());
  if (auto st = velmora::atomic_file::write_bytes(store, *written); !st) return velmora::fail(st.error());

  json::Object state{{"spec", 1}, {"backup", *backup}};
  const fs::path state_file = lock_folder / kStateFileName;
  auto usable = [](std::string_view text) { return parse_state(text).has_value(); };
  if (auto kept = wallpaper_config::keep_if_damaged(state_file, usable); !kept)
    return velmora::fail(wallpaper_config::said_of(state_file, kept).error());
  if (auto st = velmora::atomic_file::write_bytes(state_file, json::write(json::Value(std::move(state)))); !st)
    return velmora::fail(wallpaper_config::said_of(state_file, st).error());
  return picture_path;
}

velmora::Status sync_wallpaper(const fs::path& support_dir, const WallPackage& package, const System& system) {
  std::lock_guard hold(sync_lock());
  if (!lock_screen_supported(system))
    return velmora::fail(fmt::format(fmt::runtime(kUnsupportedFormat), kMinimumMacosMajor));
  auto store = system.system_index_path();
  if (!store) return velmora::fail(store.error());
  auto picture_path = sync_wallpaper_at(*store, find_frame_helper(), support_dir / kLockScreenFolder, package, system);
  if (!picture_path) return velmora::fail(picture_path.error());
  auto picture = read_config_file(*picture_path);
  if (!picture) return velmora::fail(picture.error());
  restart_wallpaper_agent(system);
  write_cold_boot_poster(*picture, system);
  return {};
}

velmora::Status restore(const fs::path& support_dir, const System& system) {
  std::lock_guard hold(sync_lock());
  auto store = system.system_index_path();
  if (!store) return velmora::fail(store.error());
  fs::path lock_folder = support_dir / kLockScreenFolder;
  std::optional<std::string> name;
  if (auto state = read_state(lock_folder))
    name = state->backup;
  else
    name = oldest_backup(lock_folder);
  if (!name) return {};
  auto bytes = read_config_file(lock_folder / *name);
  if (!bytes) return velmora::fail(fmt::format(fmt::runtime(kBackupMissingFormat), *name));
  if (auto st = validate_plist(*bytes); !st) return velmora::fail(fmt::format(fmt::runtime(kBackupInvalidFormat), st.error()));
  if (auto st = velmora::atomic_file::write_bytes(*store, *bytes); !st) return velmora::fail(st.error());
  std::error_code ec;
  fs::remove(lock_folder / kStateFileName, ec);
  return {};
}

}  // namespace velmora_ui::lock_screen
