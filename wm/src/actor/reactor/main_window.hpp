#pragma once
// Which window is in front right now, without waiting for the layout
// engine: each application's own reports joined with the window server's
// focused window. The dispatcher updates it before any handler runs.
//
//   tracker.update(event)      // the main window to report for this event, if any
//   tracker.main_window()      // the window that counts as focused
#include <map>
#include <optional>

#include "actor/reactor/event.hpp"

namespace quarn_wm::actor::reactor {

namespace main_window {

struct AppState {
  std::optional<WindowId> main_window;
  bool is_frontmost = false;
  // The quiet flag of the application's last activation; a launch counts as No.
  Quiet quiet = Quiet::No;
  bool operator==(const AppState&) const = default;
};

}  // namespace main_window

class MainWindowTracker {
 public:
  std::optional<Pid> global_frontmost;
  std::optional<WindowId> window_server_focus;
  // Set by the first window-server focus report and never cleared.
  bool window_server_focus_authoritative = false;
  std::map<Pid, main_window::AppState> apps;

  std::optional<WindowId> main_window() const;
  // The application's last reported main window, frontmost or not.
  std::optional<WindowId> app_main_window(Pid pid) const;

  // Takes in one event; answers the main window the event reports.
  std::optional<WindowId> update(const Event& event);
  // Whether the last ApplicationGloballyActivated named the pid that already was frontmost.
  bool last_global_activation_was_duplicate() const { return duplicate_global_activation_; }

 private:
  std::optional<WindowId> report_for(Pid pid) const;
  bool duplicate_global_activation_ = false;
};

}  // namespace quarn_wm::actor::reactor
