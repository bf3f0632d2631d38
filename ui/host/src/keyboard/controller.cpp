#include "keyboard/controller.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fmt/format.h>

#include "keyboard/keymap_checks.hpp"
#include "velmora/atomic_file.hpp"
#include "velmora/os_error.hpp"
#include "velmora/uuid.hpp"

namespace velmora_ui::keyboard {

namespace fs = std::filesystem;
namespace json = velmora::json;

namespace {

// Removes the temporary file unless the save got as far as the rename.
struct TempFile {
  fs::path path;
  bool keep = false;
  ~TempFile() {
    if (!keep && !path.empty()) ::unlink(path.c_str());
  }
};

}  // namespace

json::Value failed_reply(const std::string& error) {
  return json::Object{{"ok", false}, {"error", error}, {"status", json::Object{{"enabled", false}}}};
}

velmora::Result<fs::path> write_temporary(const fs::path& folder, std::string_view text) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0;; ++attempt) {
    auto bytes = velmora::random_bytes16();
    std::string name = ".tmp";
    for (int i = 0; i < 6; ++i) name.push_back(kAlphabet[bytes[size_t(i)] % 62]);
    fs::path path = folder / name;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST && attempt < 16) continue;
      return velmora::fail(velmora::os_error_text(errno));
    }
    std::string_view rest = text;
    while (!rest.empty()) {
      ssize_t n = ::write(fd, rest.data(), rest.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        int err = errno;
        ::close(fd);
        ::unlink(path.c_str());
        return velmora::fail(fmt::format("{} at path {}", velmora::os_error_text(err), path.string()));
      }
      rest.remove_prefix(size_t(n));
    }
    if (::fsync(fd) != 0) {
      int err = errno;
      ::close(fd);
      ::unlink(path.c_str());
      return velmora::fail(velmora::os_error_text(err));
    }
    ::close(fd);
    return path;
  }
}

velmora::Result<std::unique_ptr<Controller>> Controller::new_guarded(const fs::path& engine, const fs::path& keymap,
                                                                     ActivationGuard guard,
                                                                     Backend::Recorder record) {
  auto backend = std::make_unique<Backend>(engine, keymap, std::move(record));
  if (auto st = backend->spawn(); !st) return velmora::fail(st.error());
  backend->guard = std::move(guard);
  return std::unique_ptr<Controller>(new Controller(std::move(backend), keymap, engine));
}

velmora::Result<json::Value> Controller::request(std::string_view command) {
  if (command == "status" || command == "enable" || command == "pause") return backend_->request(command);
  if (command == "reload") return backend_->request(command, keymap_.string());
  return velmora::fail(kUnsupportedCommandText);
}

velmora::Result<bool> Controller::is_enabled() {
  auto r = request("status");
  if (!r) return velmora::fail(r.error());
  return reply_enabled(*r) == true;
}

velmora::Result<json::Value> Controller::save(std::string_view text, std::string_view expected) {
  auto current = velmora::atomic_file::read_text_or_empty(keymap_);
  if (!current) return velmora::fail(current.error());
  if (auto st = check_edit(*current, expected, text.size()); !st) return velmora::fail(st.error());
  fs::path folder = keymap_.parent_path();
  if (folder.empty()) return velmora::fail(kNoKeymapFolderText);
  auto staged = write_temporary(folder, text);
  if (!staged) return velmora::fail(staged.error());
  TempFile temp{*staged};
  if (auto st = validate_candidate(engine_, temp.path); !st) return velmora::fail(st.error());
  // The file may have changed while the engine looked at the candidate.
  auto again = velmora::atomic_file::read_text_or_empty(keymap_);
  if (!again) return velmora::fail(again.error());
  if (auto st = check_edit(*again, expected, text.size()); !st) return velmora::fail(st.error());
  auto was_enabled = is_enabled();
  if (!was_enabled) return velmora::fail(was_enabled.error());
  auto paused = backend_->request("pause");
  if (!paused) return velmora::fail(paused.error());
  if (!is_true(paused->find("ok"))) return velmora::fail(kPauseFailedPrefix + json::write(*paused));
  if (::rename(temp.path.c_str(), keymap_.c_str()) != 0)
    return velmora::fail(kPersistFailedPrefix + velmora::os_error_text(errno));
  temp.keep = true;
  json::Value reply;
  auto reloaded = request("reload");
  if (!reloaded) {
    reply = failed_reply(reloaded.error());
  } else {
    auto resumed = resume_after_reload(*was_enabled, std::move(*reloaded));
    reply = resumed ? std::move(*resumed) : failed_reply(resumed.error());
  }
  if (reply.is_object()) reply.as_object().set("saved", true);
  return reply;
}

velmora::Result<json::Value> Controller::reload_preserving_state() {
  auto was_enabled = is_enabled();
  if (!was_enabled) return velmora::fail(was_enabled.error());
  auto paused = backend_->request("pause");
  if (!paused) return velmora::fail(paused.error());
  if (!is_true(paused->find("ok"))) return paused;
  auto reloaded = request("reload");
  if (!reloaded) return velmora::fail(reloaded.error());
  return resume_after_reload(*was_enabled, std::move(*reloaded));
}

velmora::Result<json::Value> Controller::resume_after_reload(bool was_enabled, json::Value reload) {
  if (was_enabled && is_true(reload.find("ok"))) return request("enable");
  return reload;
}

}  // namespace velmora_ui::keyboard
