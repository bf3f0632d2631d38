#include "platform/ui/view.hpp"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <typeinfo>

#include "platform/ui/application.hpp"
#include "platform/ui/gesture.hpp"
#include "platform/ui/window.hpp"

namespace velmora::ui {

namespace {

// Views' backing layers change without implicit animation, whatever the transaction says.
Rect windowRect(const View* v, Rect r) {
  for (; v; v = v->superview()) r = r.offsetBy(v->frame().x, v->frame().y);
  return r;
}

}  // namespace

View::View() : View(Rect{}) {}

View::View(Rect frame) : frame_(frame), layer_(Layer::make()) {
  layer_->backsView_ = true;
  layer_->setFrame(frame);
}

View::~View() {
  for (auto& s : subviews_) s->superview_ = nullptr, s->setWindow(nullptr);
  for (auto& r : recognizers_) r->view_ = nullptr;
}

void View::addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer) {
  if (!recognizer || recognizer->view_ == this) return;
  if (View* before = recognizer->view_) {
    auto keep = recognizer;
    before->removeGestureRecognizer(keep);
  }
  recognizer->view_ = this;
  recognizers_.push_back(recognizer);
}

void View::removeGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer) {
  if (!recognizer || recognizer->view_ != this) return;
  recognizer->view_ = nullptr;
  std::erase(recognizers_, recognizer);
}

std::string View::className() const {
  int status = 0;
  const char* mangled = typeid(*this).name();
  char* name = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string out = status == 0 && name ? name : mangled;
  std::free(name);
  if (auto at = out.rfind("::"); at != std::string::npos) out = out.substr(at + 2);
  return out;
}

void View::setFrame(Rect frame) {
  if (frame == frame_) return;
  bool resized = frame.size() != frame_.size();
  frame_ = frame;
  layer_->setFrame(frame);
  if (resized) setNeedsLayout();
  if (superview_) superview_->setNeedsDisplay();
}

Point View::convertPointFrom(Point p, const View* other) const {
  Rect w = other ? windowRect(other, Rect(p, {})) : Rect(p, {});
  Rect mine = windowRect(this, {});
  return {w.x - mine.x, w.y - mine.y};
}

Point View::convertPointTo(Point p, const View* other) const {
  Rect w = windowRect(this, Rect(p, {}));
  Rect theirs = other ? windowRect(other, {}) : Rect{};
  return {w.x - theirs.x, w.y - theirs.y};
}

Rect View::convertRectFrom(const Rect& r, const View* other) const {
  return {convertPointFrom(r.origin(), other), r.size()};
}

Rect View::convertRectTo(const Rect& r, const View* other) const {
  return {convertPointTo(r.origin(), other), r.size()};
}

void View::setHidden(bool hidden) {
  if (hidden == hidden_) return;
  hidden_ = hidden;
  layer_->setHidden(hidden);
  if (hidden)
    viewDidHide();
  else
    viewDidUnhide();
  if (superview_) superview_->setNeedsDisplay();
}

bool View::isHiddenOrHasHiddenAncestor() const {
  for (const View* v = this; v; v = v->superview_)
    if (v->hidden_) return true;
  return false;
}

void View::setAlphaValue(double alpha) {
  alpha = std::clamp(alpha, 0.0, 1.0);
  if (alpha == alpha_) return;
  alpha_ = alpha;
  layer_->setOpacity(alpha);
}

void View::addSubview(const ViewRef& view) { addSubview(view, WindowOrderingMode::above, nullptr); }

void View::addSubview(const ViewRef& view, WindowOrderingMode place, const View* relativeTo) {
  if (!view || view.get() == this || isDescendantOf(view.get())) return;
  ViewRef keep = view;
  if (view->superview_) view->removeFromSuperview();
  auto at = std::find_if(subviews_.begin(), subviews_.end(), [&](auto& s) { return s.get() == relativeTo; });
  if (at == subviews_.end())
    at = place == WindowOrderingMode::above ? subviews_.end() : subviews_.begin();
  else if (place == WindowOrderingMode::above)
    ++at;
  subviews_.insert(at, keep);
  keep->superview_ = this;
  keep->setWindow(window_);
  keep->viewDidMoveToSuperview();
  keep->noteAppearanceChange();
  setNeedsLayout();
}

void View::removeFromSuperview() {
  View* parent = superview_;
  if (!parent) return;
  ViewRef self = shared_from_this();
  std::erase(parent->subviews_, self);
  superview_ = nullptr;
  setWindow(nullptr);
  viewDidMoveToSuperview();
  parent->setNeedsDisplay();
}

bool View::isDescendantOf(const View* other) const {
  for (const View* v = this; v; v = v->superview_)
    if (v == other) return true;
  return false;
}

Window* View::window() const { return window_; }

void View::setWindow(Window* window) {
  if (window == window_) return;
  window_ = window;
  for (auto& s : subviews_) s->setWindow(window);
  viewDidMoveToWindow();
  if (window && needsLayout_) scheduleLayout();
}

void View::setNeedsLayout(bool needs) {
  needsLayout_ = needs;
  if (needs) scheduleLayout();
}

void View::scheduleLayout() {
  if (window_) window_->scheduleLayout();
}

void View::layoutSubtreeIfNeeded() {
  if (needsLayout_) {
    needsLayout_ = false;
    performAsCurrentDrawingAppearance(effectiveAppearance(), [&] { layout(); });
  }
  // Layout may add or remove subviews: walk a copy.
  auto subs = subviews_;
  for (auto& s : subs) s->layoutSubtreeIfNeeded();
}

Size View::fittingSize() const {
  Size s = intrinsicContentSize();
  return {s.width < 0 ? 0 : s.width, s.height < 0 ? 0 : s.height};
}

void View::setNeedsDisplay(bool needs) { needsDisplay_ = needs; }

void View::setAppearance(std::optional<Appearance> appearance) {
  appearance_ = std::move(appearance);
  noteAppearanceChange();
}

Appearance View::effectiveAppearance() const {
  for (const View* v = this; v; v = v->superview_)
    if (v->appearance_) return *v->appearance_;
  if (window_) return window_->effectiveAppearance();
  return Application::shared().effectiveAppearance();
}

void View::noteAppearanceChange() {
  Appearance now = effectiveAppearance();
  bool changed = lastEffective_ && !(*lastEffective_ == now);
  lastEffective_ = now;
  if (changed) performAsCurrentDrawingAppearance(now, [&] { viewDidChangeEffectiveAppearance(); });
  auto subs = subviews_;
  for (auto& s : subs) s->noteAppearanceChange();
}

View* View::hitTest(Point point) {
  if (hidden_ || !frame_.contains(point)) return nullptr;
  Point local{point.x - frame_.x, point.y - frame_.y};
  for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it)
    if (View* hit = (*it)->hitTest(local)) return hit;
  return this;
}

Rect View::visibleRect() const {
  Rect visible = bounds();
  for (const View* v = superview_; v; v = v->superview_) {
    Rect clip = convertRectFrom(v->bounds(), v);
    double x0 = std::max(visible.x, clip.x), y0 = std::max(visible.y, clip.y);
    double x1 = std::min(visible.maxX(), clip.maxX()), y1 = std::min(visible.maxY(), clip.maxY());
    visible = x1 > x0 && y1 > y0 ? Rect{x0, y0, x1 - x0, y1 - y0} : Rect{};
  }
  return visible;
}

// Unhandled events go to the next responder: the superview.
void View::mouseDown(const Event& e) { if (superview_) superview_->mouseDown(e); }
void View::mouseUp(const Event& e) { if (superview_) superview_->mouseUp(e); }
void View::mouseDragged(const Event& e) { if (superview_) superview_->mouseDragged(e); }
void View::mouseMoved(const Event& e) { if (superview_) superview_->mouseMoved(e); }
void View::mouseEntered(const Event&) {}
void View::mouseExited(const Event&) {}
void View::rightMouseDown(const Event& e) { if (superview_) superview_->rightMouseDown(e); }
void View::rightMouseUp(const Event& e) { if (superview_) superview_->rightMouseUp(e); }
void View::rightMouseDragged(const Event& e) { if (superview_) superview_->rightMouseDragged(e); }
void View::otherMouseDown(const Event& e) { if (superview_) superview_->otherMouseDown(e); }
void View::otherMouseUp(const Event& e) { if (superview_) superview_->otherMouseUp(e); }
void View::otherMouseDragged(const Event& e) { if (superview_) superview_->otherMouseDragged(e); }
void View::flagsChanged(const Event& e) { if (superview_) superview_->flagsChanged(e); }
void View::scrollWheel(const Event& e) { if (superview_) superview_->scrollWheel(e); }
void View::keyDown(const Event& e) { if (superview_) superview_->keyDown(e); }
void View::keyUp(const Event& e) { if (superview_) superview_->keyUp(e); }

uint64_t View::addTrackingArea(Rect rect, uint32_t options) {
  uint64_t id = nextTracking_++;
  trackingAreas_.push_back({rect, options, id, {}});
  return id;
}

uint64_t View::addTrackingArea(Rect rect, uint32_t options, const ViewRef& owner) {
  uint64_t id = nextTracking_++;
  trackingAreas_.push_back({rect, options, id, owner, true});
  return id;
}

void View::removeTrackingArea(uint64_t id) {
  std::erase_if(trackingAreas_, [&](const TrackingArea& a) { return a.id == id; });
}

void View::invalidateCursorRects() {
  discardCursorRects();
  resetCursorRects();
}

void View::setToolTip(std::string tip) { toolTip_ = std::move(tip); }

// ---- cursors ----

namespace {
std::vector<Cursor>& cursorStack() {
  static std::vector<Cursor> stack{Cursor::arrow()};
  return stack;
}
}  // namespace

Cursor Cursor::current() { return cursorStack().back(); }
void Cursor::set() const { cursorStack().back() = *this; }
void Cursor::push() const { cursorStack().push_back(*this); }
void Cursor::pop() {
  if (cursorStack().size() > 1) cursorStack().pop_back();
}

}  // namespace velmora::ui
