#include "platform/ui/drag.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "input_internal.hpp"
#include "platform/ui/application.hpp"
#include "platform/ui/window.hpp"
#include "ui_main.hpp"

namespace velmora::ui {

std::string FileURL::absoluteString() const {
  std::string out = "file://";
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~')
      out += static_cast<char>(c);
    else
      out += fmt::format("%{:02X}", c);
  }
  return out;
}

namespace {

int fromHex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<FileURL> parseFileURL(const std::string& s) {
  constexpr std::string_view scheme = "file://";
  if (s.rfind(scheme, 0) != 0) return std::nullopt;
  std::string path;
  for (size_t i = scheme.size(); i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && fromHex(s[i + 1]) >= 0 && fromHex(s[i + 2]) >= 0) {
      path += static_cast<char>(fromHex(s[i + 1]) * 16 + fromHex(s[i + 2]));
      i += 2;
    } else {
      path += s[i];
    }
  }
  if (path.empty() || path[0] != '/') return std::nullopt;
  return FileURL{path};
}

// The frontmost shown view under a window point, whatever hitTest says.
View* deepestAt(View* v, Point inSuper) {
  if (!v || v->isHidden() || !v->frame().contains(inSuper)) return nullptr;
  Point local{inSuper.x - v->frame().x, inSuper.y - v->frame().y};
  auto subs = v->subviews();
  for (auto it = subs.rbegin(); it != subs.rend(); ++it)
    if (View* hit = deepestAt(it->get(), local)) return hit;
  return v;
}

struct Destination {
  std::shared_ptr<Window> window;
  ViewRef view;
};

Destination destinationAt(Point global) {
  auto w = detail::windowTakingPointerAt(global);
  if (!w || !w->contentView()) return {};
  Point p = w->convertPointFromScreen(detail::screenPointFromGlobal(global));
  for (View* v = deepestAt(w->contentView().get(), p); v; v = v->superview()) {
    const auto& types = v->registeredDraggedTypes();
    if (std::find(types.begin(), types.end(), kFileURLType) != types.end()) return {w, v->shared_from_this()};
  }
  return {};
}

std::vector<DraggingSession>& sessions() {
  static std::vector<DraggingSession> list;
  return list;
}

}  // namespace

Pasteboard& Pasteboard::general() {
  static Pasteboard p;
  return p;
}

Pasteboard& Pasteboard::drag() {
  static Pasteboard p;
  return p;
}

void Pasteboard::writeFileURLs(const std::vector<FileURL>& urls) {
  for (const auto& u : urls) items_.push_back({kFileURLType, u.absoluteString()});
  ++changeCount_;
}

void Pasteboard::setString(std::string text, std::string type) {
  items_.push_back({std::move(type), std::move(text)});
  ++changeCount_;
}

std::vector<std::string> Pasteboard::types() const {
  std::vector<std::string> out;
  for (const auto& i : items_)
    if (std::find(out.begin(), out.end(), i.type) == out.end()) out.push_back(i.type);
  return out;
}

std::vector<FileURL> Pasteboard::readFileURLs(bool) const {
  std::vector<FileURL> out;
  for (const auto& i : items_)
    if (i.type == kFileURLType)
      if (auto u = parseFileURL(i.value)) out.push_back(std::move(*u));
  return out;
}

std::optional<std::string> Pasteboard::string(std::string_view type) const {
  for (const auto& i : items_)
    if (i.type == type) return i.value;
  return std::nullopt;
}

void beginDraggingSession(View& source, std::vector<FileURL> items, Point origin) {
  sessions().push_back({std::move(items), source.className(), source.window() ? source.window()->windowNumber() : 0,
                        origin});
}

const std::vector<DraggingSession>& recordedDraggingSessions() { return sessions(); }
void clearRecordedDraggingSessions() { sessions().clear(); }

bool runFileDrag(const std::vector<std::string>& paths, const std::vector<Point>& points, bool drop) {
  static uint64_t sequence = 0;
  Pasteboard& board = Pasteboard::drag();
  board.clearContents();
  std::vector<FileURL> urls;
  for (const auto& p : paths) urls.push_back({p});
  board.writeFileURLs(urls);
  DraggingInfo info;
  info.pasteboard = &board;
  info.sequenceNumber = ++sequence;
  Destination current;
  DragOperation last = DragOperation::none;
  auto place = [&](const Destination& d, Point global) {
    info.windowNumber = d.window->windowNumber();
    info.draggingLocation = d.window->convertPointFromScreen(detail::screenPointFromGlobal(global));
  };
  for (const Point& at : points) {
    Destination next = destinationAt(at);
    if (next.view != current.view) {
      if (current.view) current.view->draggingExited(&info);
      current = next;
      if (current.view) {
        place(current, at);
        last = current.view->draggingEntered(info);
      }
    } else if (current.view) {
      place(current, at);
      last = current.view->draggingUpdated(info);
    }
  }
  if (!current.view) return false;
  if (drop && last != DragOperation::none) return current.view->performDragOperation(info);
  current.view->draggingExited(&info);
  return false;
}

Result<json::Object> dragCommand(const json::Object& command) {
  const json::Value* paths = command.find("paths");
  if (!paths || !paths->is_array() || paths->as_array().empty())
    return fail("\"paths\" must be a non-empty array of absolute file paths");
  std::vector<std::string> list;
  for (const auto& p : paths->as_array()) {
    if (!p.is_string()) return fail("\"paths\" must be a non-empty array of absolute file paths");
    const std::string& s = p.as_string();
    if (s.empty() || s[0] != '/' || s.find('\0') != std::string::npos)
      return fail(fmt::format("\"paths\": not an absolute file path: {}", s));
    list.push_back(s);
  }
  const json::Value* pts = command.find("points");
  if (!pts || !pts->is_array() || pts->as_array().empty())
    return fail("\"points\" must be a non-empty array of [x, y] points");
  std::vector<Point> points;
  for (const auto& p : pts->as_array()) {
    if (!p.is_array() || p.as_array().size() != 2 || !p.as_array()[0].is_number() || !p.as_array()[1].is_number())
      return fail("\"points\" must be a non-empty array of [x, y] points");
    points.push_back({p.as_array()[0].as_double(), p.as_array()[1].as_double()});
  }
  bool drop = true;
  if (const json::Value* d = command.find("drop")) {
    if (!d->is_bool()) return fail("\"drop\" must be a boolean");
    drop = d->as_bool();
  }
  return detail::onMainLoop([list, points, drop]() -> Result<json::Object> {
    bool dropped = runFileDrag(list, points, drop);
    return json::Object{{"dropped", dropped}};
  });
}

}  // namespace velmora::ui
