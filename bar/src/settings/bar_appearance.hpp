#pragma once
// The suite's light or dark choice, appearance.json in the support folder,
// written by velmora_ui: the mode, the appearance it stands for, the reading
// of the file and a folder watcher that reports each change of mode.
//
//   BarAppearanceObserver obs;
//   obs.start([](BarAppearanceMode m) { panels.setAppearance(appearanceOf(m)); });
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/ui/color.hpp"

namespace velmora {
class FileWatcher;
}

namespace velmora::bar {

inline constexpr const char* kAppearanceFileName = "appearance.json";

enum class BarAppearanceMode { system, light, dark };

std::string_view modeText(BarAppearanceMode m);
std::optional<BarAppearanceMode> modeFromText(std::string_view text);
// The explicit appearance: none for `system` (the windows follow the desktop).
std::optional<ui::Appearance> appearanceOf(BarAppearanceMode m);
// Always an appearance: for `system` the application's effective one, as
// Aqua or Dark Aqua.
ui::Appearance resolvedAppearanceOf(BarAppearanceMode m);

struct BarAppearanceStore {
  std::filesystem::path root;

  static BarAppearanceStore standard();  // the settings' support folder
  std::filesystem::path fileURL() const { return root / kAppearanceFileName; }
  // No file: system. Unreadable, not a JSON object, or `mode` missing or not
  // one of "system", "light", "dark": none.
  std::optional<BarAppearanceMode> read() const;
  static std::optional<BarAppearanceMode> decode(std::string_view json);
};

// Main thread only. Each start and stop ends the previous watch; events of
// an ended watch, even ones already waiting, are dropped.
class BarAppearanceObserver {
 public:
  explicit BarAppearanceObserver(BarAppearanceStore store = BarAppearanceStore::standard());
  ~BarAppearanceObserver();
  BarAppearanceObserver(const BarAppearanceObserver&) = delete;
  BarAppearanceObserver& operator=(const BarAppearanceObserver&) = delete;

  // Reports the loaded mode at once (even when the folder cannot be
  // watched), then every change.
  void start(std::function<void(BarAppearanceMode)> onChange);
  void stop();
  bool watching() const { return bool(source_); }
  BarAppearanceMode current() const { return current_; }
  int64_t generation() const { return generation_; }

 private:
  void reload();

  BarAppearanceStore store_;
  std::unique_ptr<FileWatcher> source_;
  BarAppearanceMode current_ = BarAppearanceMode::system;
  int64_t generation_ = 0;
  std::function<void(BarAppearanceMode)> onChange_;
};

}  // namespace velmora::bar
