#pragma once
// Windows of the desktop shell, by label. The page itself runs in a browser
// tab, so this model keeps what a tab cannot: visibility, minimised and
// focused state, the size within its limits, the theme, and close requests
// that a handler may turn into a hide.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace velmora::shell {

struct Size {
  double width = 0, height = 0;
  bool operator==(const Size&) const = default;
};

struct WindowConfig {
  std::string label;
  std::string url = "index.html";
  std::string title;
  Size size{800, 600};
  std::optional<Size> min_size, max_size;
  bool title_hidden = false;
  bool visible = true;
};

enum class Theme { light, dark };

enum class WindowEventKind { close_requested, destroyed, shown, hidden, focused };

struct WindowEvent {
  WindowEventKind kind;
  bool close_prevented = false;
  void prevent_close() { close_prevented = true; }
};

class Window;
using WindowEventHandler = std::function<void(Window&, WindowEvent&)>;

class Window {
 public:
  Window(WindowConfig config, std::function<void(Window&, WindowEvent&)> sink);

  const std::string& label() const { return config_.label; }
  const WindowConfig& config() const { return config_; }

  void show();
  void hide();
  void focus();
  void minimize();
  void unminimize();
  bool is_visible() const;
  bool is_minimized() const;
  bool is_focused() const;
  bool is_destroyed() const;

  Size size() const;
  // The size is kept within the window's minimum and maximum size.
  void set_size(Size size);
  std::optional<Theme> theme() const;
  void set_theme(std::optional<Theme> theme);

  // The user asks to close the window. Unless a handler prevents it, the
  // window is destroyed.
  void request_close();

 private:
  void send(WindowEventKind kind);
  WindowConfig config_;
  std::function<void(Window&, WindowEvent&)> sink_;
  mutable std::mutex m_;
  bool visible_, minimized_ = false, focused_ = false, destroyed_ = false;
  Size size_;
  std::optional<Theme> theme_;
};

// The windows of an application by label, and the one handler of their events.
class WindowSet {
 public:
  std::shared_ptr<Window> create(WindowConfig config);
  std::shared_ptr<Window> get(std::string_view label) const;
  std::vector<std::shared_ptr<Window>> all() const;
  void set_handler(WindowEventHandler handler);
  // Called after the handler for each event, e.g. to present a shown window.
  void set_observer(WindowEventHandler observer);

 private:
  void dispatch(Window& w, WindowEvent& e);
  mutable std::mutex m_;
  std::vector<std::shared_ptr<Window>> windows_;
  WindowEventHandler handler_, observer_;
};

}  // namespace velmora::shell
