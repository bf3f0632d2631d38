#pragma once
// A window's accessibility description as its application's actor last read
// it, and the record the reactor keeps of it in the window store.
#include <optional>
#include <string>

#include "model/ids.hpp"

namespace quarn_wm::model {

struct WindowInfo {
  bool is_standard = false;
  bool is_root = false;
  bool is_minimized = false;
  bool is_resizable = false;
  std::string title;
  std::optional<std::string> ax_role;
  std::optional<std::string> ax_subrole;
  std::optional<std::string> bundle_id;
  CGRect frame;
  std::optional<WindowServerId> sys_id;
  // What the window reports of its size limits, when it reports them.
  std::optional<velmora::platform::Size> min_size;
  std::optional<velmora::platform::Size> max_size;
  // The owning application's bundle URL as an absolute URL text. Its bytes
  // are the system's and need not be UTF-8.
  std::optional<std::string> path;
  bool operator==(const WindowInfo&) const = default;
};

// Written whole by the reactor: the description, the window's current frame
// (kept up to date as frames change) and whether it is managed.
struct RecordedWindowInfo {
  WindowInfo info;
  CGRect frame;
  bool manageable = false;
  std::optional<bool> manageable_override;  // used instead of the judgement when set
  bool operator==(const RecordedWindowInfo&) const = default;
};

}  // namespace quarn_wm::model
