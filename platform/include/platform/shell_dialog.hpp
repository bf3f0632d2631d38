#pragma once
// Open-file, open-folder and save-file dialogs. Answers scripted by a test
// come first; otherwise zenity is asked when a display is present; with
// neither, the dialog fails with a clear text at once, never hangs. A cancel
// answers nothing.
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "velmora/result.hpp"

namespace velmora::shell {

inline constexpr const char* kNoDialogText =
    "파일 대화상자를 열 수 없습니다: 화면이 없거나 zenity가 설치되어 있지 않습니다";
inline constexpr const char* kDialogFailedText = "파일 대화상자 실행 실패: ";

enum class DialogKind { open_file, open_folder, save_file };

struct DialogFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot
};

struct DialogRequest {
  DialogKind kind = DialogKind::open_file;
  std::string title;
  std::vector<DialogFilter> filters;
  std::string default_name;  // save dialogs
  std::string directory{};   // the folder it starts in; empty: the system's choice
};

// A scripted answer: a chosen path, a cancel (no path) or a failure text.
struct DialogAnswer {
  std::optional<std::string> path;
  std::optional<std::string> error;
};

class Dialogs {
 public:
  // Answers the next dialogs in order, before anything else is tried.
  void script(DialogAnswer answer);
  // Loads scripted answers from a file, one per line: a path, an empty line
  // for a cancel, or "!error <text>". For end-to-end tests of the built program.
  Status script_from_file(const std::filesystem::path& file);
  // The requests seen so far (for tests).
  std::vector<DialogRequest> requests() const;

  // Blocks until the user answers; run it off the main thread.
  Result<std::optional<std::string>> show(const DialogRequest& request);
  // Only the scripted answers: with none left, a cancel (no path) at once.
  Result<std::optional<std::string>> show_scripted(const DialogRequest& request);
  // For the view toolkit's modal panels, which never ask zenity: the
  // scripted answers first; with none left the simulated desktop holds the
  // dialog while a control socket serves this process, running `turn` (a
  // turn of the caller's loop) until it is answered; else a cancel at once.
  Result<std::optional<std::string>> show_modal(const DialogRequest& request, const std::function<void()>& turn);

  // zenity's arguments for a request.
  static std::vector<std::string> zenity_args(const DialogRequest& request);

 private:
  mutable std::mutex m_;
  std::deque<DialogAnswer> scripted_;
  std::vector<DialogRequest> seen_;
};

// True when a graphical display is reachable (X11 or Wayland).
bool display_present();
// Asks zenity; a cancel answers nothing.
Result<std::optional<std::string>> run_zenity(const DialogRequest& request);

}  // namespace velmora::shell
