#pragma once
// The keyboard controller: the backend child paired with the user keymap and
// the engine executable, offering the screen's operations on top of the raw
// backend commands (the guarded save of a new keymap, and a reload that
// leaves remapping as it found it). Used only under the keyboard module's
// slot lock.
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "keyboard/activation_guard.hpp"
#include "keyboard/backend.hpp"
#include "velmora/json.hpp"
#include "velmora/result.hpp"

namespace velmora_ui::keyboard {

inline constexpr const char* kUnsupportedCommandText = "지원하지 않는 동작입니다";
inline constexpr const char* kNoKeymapFolderText = "설정 폴더가 없습니다";
inline constexpr const char* kPauseFailedPrefix = "중지 실패: ";
inline constexpr const char* kPersistFailedPrefix = "failed to persist temporary file: ";

class Controller {
 public:
  // Starts the backend child; the guard applies from the second request on,
  // so it never prevents the first start.
  static velmora::Result<std::unique_ptr<Controller>> new_guarded(const std::filesystem::path& engine,
                                                                  const std::filesystem::path& keymap,
                                                                  ActivationGuard guard,
                                                                  Backend::Recorder record = {});

  // "status", "enable", "pause" or "reload" (with the keymap path).
  velmora::Result<velmora::json::Value> request(std::string_view command);
  velmora::Result<bool> is_enabled();
  // Replaces the keymap with `text` when it still holds `expected` and the
  // engine accepts the new text.
  velmora::Result<velmora::json::Value> save(std::string_view text, std::string_view expected);
  velmora::Result<velmora::json::Value> reload_preserving_state();
  velmora::Result<velmora::json::Value> resume_after_reload(bool was_enabled, velmora::json::Value reload);

  Backend& backend() { return *backend_; }
  const std::filesystem::path& keymap_path() const { return keymap_; }

 private:
  Controller(std::unique_ptr<Backend> backend, std::filesystem::path keymap, std::filesystem::path engine)
      : backend_(std::move(backend)), keymap_(std::move(keymap)), engine_(std::move(engine)) {}
  std::unique_ptr<Backend> backend_;
  std::filesystem::path keymap_, engine_;
};

// A temporary file ".tmp" + six random letters and digits in `folder`, with
// `text` written and flushed to disk; removed again on failure.
velmora::Result<std::filesystem::path> write_temporary(const std::filesystem::path& folder, std::string_view text);
// The reply that stands for a failed reload or re-enable after a save.
velmora::json::Value failed_reply(const std::string& error);

}  // namespace velmora_ui::keyboard
