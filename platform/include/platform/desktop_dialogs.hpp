#pragma once
// Open and save panels that no window system shows. Without an X display (or
// without zenity) a program's file dialog is held by the simulated desktop
// until it is answered over the control socket (`dialogs` lists the open
// ones, `answer_dialog` gives paths or cancels), as a person at the screen
// would answer it. One store per process; thread-safe; `hold` blocks the
// thread that shows the dialog until its answer, `show` and `waitFor` let it
// wait a little at a time.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "velmora/result.hpp"

namespace velmora::platform {

enum class HeldDialogKind { openFile, openFolder, save };

struct HeldDialogRequest {
  HeldDialogKind kind = HeldDialogKind::openFile;
  std::string title;
  // Extensions without the dot, compared ignoring case; empty: any file.
  std::vector<std::string> allowedTypes;
  std::string folder;       // where it opens; empty: the system's choice
  std::string defaultName;  // save panels
};

struct HeldDialog {
  uint64_t id = 0;
  HeldDialogRequest request;
};

// "open", "openFolder", "save".
const char* heldDialogKindText(HeldDialogKind kind);

class HeldDialogs {
 public:
  static HeldDialogs& shared();

  // Shows the dialog and waits for its answer: the chosen path, or none for
  // a cancel.
  std::optional<std::string> hold(HeldDialogRequest request);
  // The same in two steps, for a thread that keeps its loop turning while
  // the dialog is open (a modal panel on the main thread): show it, then
  // wait at most `limit` at a time for its answer (none: not answered yet).
  uint64_t show(HeldDialogRequest request);
  std::optional<std::optional<std::string>> waitFor(uint64_t id, std::chrono::milliseconds limit);
  // The dialogs waiting for an answer, oldest first.
  std::vector<HeldDialog> open() const;
  // Answers dialog `id` with a path, or cancels it (none). A dialog that is
  // not open, a path that is not absolute or that the allowed types refuse
  // is an error, and the dialog stays open.
  Status answer(uint64_t id, std::optional<std::string> path);

  // Whether someone can answer a held dialog: a control socket serves this
  // process (each one counts itself in and out). Without one a dialog is
  // not held, so nothing waits for an answer that cannot come.
  bool answerable() const;
  void addAnswerer();
  void removeAnswerer();

 private:
  struct Slot {
    HeldDialogRequest request;
    bool answered = false;
    std::optional<std::string> path;
  };
  mutable std::mutex m_;
  std::condition_variable answered_;
  std::map<uint64_t, Slot> open_;
  uint64_t next_ = 1;
  int answerers_ = 0;
};

}  // namespace velmora::platform
