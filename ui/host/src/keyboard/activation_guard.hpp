#pragma once
// Whether a standalone copy of the keyboard remapper, installed as an
// application of its own, already remaps this keyboard. It only reads (its
// status file and the process table) and never signals the other remapper.
#include <filesystem>
#include <optional>
#include <string>

namespace velmora_ui::keyboard {

inline constexpr const char* kStandaloneBlockedText =
    "기존 키보드 앱이 키보드를 처리하고 있습니다. 기존 앱에서 일시 중지한 뒤 다시 시작하세요.";
inline constexpr const char* kStandaloneBackendPath =
    "/Applications/Chordmap.app/Contents/Resources/resources/Chordmap.Backend";
inline constexpr const char* kStandaloneBackendName = "Chordmap.Backend";
inline constexpr const char* kStandaloneStatusFolder = "Library/Application Support/kr.ossk.chordmap";
inline constexpr const char* kBackendStatusFile = "backend.status.json";
inline constexpr size_t kMaxStatusBytes = 262144;

struct ActivationGuard {
  std::filesystem::path status_path;
  std::filesystem::path standalone_backend = kStandaloneBackendPath;

  // The guard of the user whose home folder is `home`.
  static ActivationGuard for_home(const std::filesystem::path& home);
  // The refusal text while the standalone remapper runs with remapping on;
  // nothing otherwise. Reads the file afresh on every call.
  std::optional<std::string> blocked_reason() const;
};

// The executable path of process `pid`, when it can be read.
std::optional<std::string> process_executable(long pid);

}  // namespace velmora_ui::keyboard
