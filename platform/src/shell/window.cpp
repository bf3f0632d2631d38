#include <algorithm>

#include "platform/shell_window.hpp"

namespace velmora::shell {

Window::Window(WindowConfig config, std::function<void(Window&, WindowEvent&)> sink)
    : config_(std::move(config)), sink_(std::move(sink)), visible_(config_.visible), size_() {
  set_size(config_.size);
}

void Window::send(WindowEventKind kind) {
  WindowEvent e{kind};
  if (sink_) sink_(*this, e);
}

void Window::show() {
  {
    std::lock_guard lk(m_);
    if (destroyed_) return;
    visible_ = true;
  }
  send(WindowEventKind::shown);
}

void Window::hide() {
  {
    std::lock_guard lk(m_);
    if (destroyed_) return;
    visible_ = false;
    focused_ = false;
  }
  send(WindowEventKind::hidden);
}

void Window::focus() {
  {
    std::lock_guard lk(m_);
    if (destroyed_) return;
    focused_ = true;
  }
  send(WindowEventKind::focused);
}

void Window::minimize() {
  std::lock_guard lk(m_);
  minimized_ = true;
  focused_ = false;
}

void Window::unminimize() {
  std::lock_guard lk(m_);
  minimized_ = false;
}

bool Window::is_visible() const {
  std::lock_guard lk(m_);
  return visible_;
}
bool Window::is_minimized() const {
  std::lock_guard lk(m_);
  return minimized_;
}
bool Window::is_focused() const {
  std::lock_guard lk(m_);
  return focused_;
}
bool Window::is_destroyed() const {
  std::lock_guard lk(m_);
  return destroyed_;
}

Size Window::size() const {
  std::lock_guard lk(m_);
  return size_;
}

void Window::set_size(Size s) {
  if (config_.min_size) {
    s.width = std::max(s.width, config_.min_size->width);
    s.height = std::max(s.height, config_.min_size->height);
  }
  if (config_.max_size) {
    s.width = std::min(s.width, config_.max_size->width);
    s.height = std::min(s.height, config_.max_size->height);
  }
  std::lock_guard lk(m_);
  size_ = s;
}

std::optional<Theme> Window::theme() const {
  std::lock_guard lk(m_);
  return theme_;
}

void Window::set_theme(std::optional<Theme> theme) {
  std::lock_guard lk(m_);
  theme_ = theme;
}

void Window::request_close() {
  if (is_destroyed()) return;
  WindowEvent e{WindowEventKind::close_requested};
  if (sink_) sink_(*this, e);
  if (e.close_prevented) return;
  {
    std::lock_guard lk(m_);
    destroyed_ = true;
    visible_ = false;
    focused_ = false;
  }
  send(WindowEventKind::destroyed);
}

std::shared_ptr<Window> WindowSet::create(WindowConfig config) {
  auto w = std::make_shared<Window>(std::move(config), [this](Window& win, WindowEvent& e) { dispatch(win, e); });
  std::lock_guard lk(m_);
  std::erase_if(windows_, [&](const auto& old) { return old->label() == w->label(); });
  windows_.push_back(w);
  return w;
}

std::shared_ptr<Window> WindowSet::get(std::string_view label) const {
  std::lock_guard lk(m_);
  for (const auto& w : windows_)
    if (w->label() == label && !w->is_destroyed()) return w;
  return nullptr;
}

std::vector<std::shared_ptr<Window>> WindowSet::all() const {
  std::lock_guard lk(m_);
  std::vector<std::shared_ptr<Window>> out;
  for (const auto& w : windows_)
    if (!w->is_destroyed()) out.push_back(w);
  return out;
}

void WindowSet::set_handler(WindowEventHandler handler) {
  std::lock_guard lk(m_);
  handler_ = std::move(handler);
}

void WindowSet::set_observer(WindowEventHandler observer) {
  std::lock_guard lk(m_);
  observer_ = std::move(observer);
}

void WindowSet::dispatch(Window& w, WindowEvent& e) {
  WindowEventHandler handler, observer;
  {
    std::lock_guard lk(m_);
    handler = handler_;
    observer = observer_;
  }
  if (handler) handler(w, e);
  if (observer) observer(w, e);
}

}  // namespace velmora::shell
