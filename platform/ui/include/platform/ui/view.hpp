#pragma once
// Views: a tree of rectangles in a window, each with a backing layer (which
// never animates implicitly), a layout pass, fitting sizes, hit testing,
// appearance, tool tips, accessibility values, tracking areas, cursor rects,
// gesture recognisers and drag types. Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/color.hpp"
#include "platform/ui/draw.hpp"
#include "platform/ui/event.hpp"
#include "platform/ui/geometry.hpp"
#include "platform/ui/layer.hpp"

namespace velmora::ui {

class Window;
class View;
class GestureRecognizer;
using ViewRef = std::shared_ptr<View>;
struct DraggingInfo;

// Drag operations with the platform's raw values.
enum class DragOperation : uint64_t { none = 0, copy = 1, link = 2, generic = 4, move = 16, every = ~uint64_t(0) };

// Where subviews are placed relative to another.
enum class WindowOrderingMode { above = 1, below = -1 };

// A size dimension a view has no intrinsic value for.
inline constexpr double kNoIntrinsicMetric = -1;

class View : public std::enable_shared_from_this<View> {
 public:
  View();
  explicit View(Rect frame);
  virtual ~View();
  View(const View&) = delete;
  View& operator=(const View&) = delete;

  // The class name the views query reports (the C++ class without namespaces).
  virtual std::string className() const;

  // ---- geometry ----
  Rect frame() const { return frame_; }
  virtual void setFrame(Rect frame);
  void setFrameOrigin(Point p) { setFrame({p, frame_.size()}); }
  void setFrameSize(Size s) { setFrame({frame_.origin(), s}); }
  Rect bounds() const { return {0, 0, frame_.width, frame_.height}; }
  // From `other`'s coordinates (null: the window's) into this view's, and back.
  Point convertPointFrom(Point p, const View* other) const;
  Point convertPointTo(Point p, const View* other) const;
  Rect convertRectFrom(const Rect& r, const View* other) const;
  Rect convertRectTo(const Rect& r, const View* other) const;

  // ---- visibility ----
  bool isHidden() const { return hidden_; }
  void setHidden(bool hidden);
  // Hidden itself or through an ancestor.
  bool isHiddenOrHasHiddenAncestor() const;
  double alphaValue() const { return alpha_; }
  void setAlphaValue(double alpha);

  // ---- tree ----
  View* superview() const { return superview_; }
  const std::vector<ViewRef>& subviews() const { return subviews_; }
  void addSubview(const ViewRef& view);
  void addSubview(const ViewRef& view, WindowOrderingMode place, const View* relativeTo);
  void removeFromSuperview();
  bool isDescendantOf(const View* other) const;
  Window* window() const;
  const std::string& identifier() const { return identifier_; }
  void setIdentifier(std::string id) { identifier_ = std::move(id); }

  // ---- layout ----
  bool needsLayout() const { return needsLayout_; }
  void setNeedsLayout(bool needs = true);
  // Runs layout() where it is needed, top down.
  void layoutSubtreeIfNeeded();
  virtual void layout() {}
  virtual Size intrinsicContentSize() const { return {kNoIntrinsicMetric, kNoIntrinsicMetric}; }
  // The intrinsic size, with 0 where there is none.
  virtual Size fittingSize() const;
  bool needsDisplay() const { return needsDisplay_; }
  void setNeedsDisplay(bool needs = true);

  // ---- drawing ----
  // Custom views draw their own content here, in their bounds, before the
  // backing layer's sublayers and the subviews.
  virtual void draw(DrawContext&, const Rect& /*dirty*/) {}
  bool wantsLayer() const { return wantsLayer_; }
  void setWantsLayer(bool on) { wantsLayer_ = on; }
  const LayerRef& layer() const { return layer_; }

  // ---- appearance ----
  const std::optional<Appearance>& appearance() const { return appearance_; }
  void setAppearance(std::optional<Appearance> appearance);
  Appearance effectiveAppearance() const;
  virtual void viewDidChangeEffectiveAppearance() {}

  // ---- hit testing and events (delivered by the application) ----
  // `point` is in the superview's coordinates.
  virtual View* hitTest(Point point);
  // The part of the bounds that the ancestors' bounds do not clip away.
  Rect visibleRect() const;
  virtual bool acceptsFirstResponder() const { return false; }
  virtual void mouseDown(const Event& e);
  virtual void mouseUp(const Event& e);
  virtual void mouseDragged(const Event& e);
  virtual void mouseMoved(const Event& e);
  virtual void mouseEntered(const Event& e);
  virtual void mouseExited(const Event& e);
  virtual void rightMouseDown(const Event& e);
  virtual void rightMouseUp(const Event& e);
  virtual void rightMouseDragged(const Event& e);
  virtual void otherMouseDown(const Event& e);
  virtual void otherMouseUp(const Event& e);
  virtual void otherMouseDragged(const Event& e);
  virtual void scrollWheel(const Event& e);
  virtual void keyDown(const Event& e);
  virtual void keyUp(const Event& e);
  virtual void flagsChanged(const Event& e);

  const std::vector<TrackingArea>& trackingAreas() const { return trackingAreas_; }
  uint64_t addTrackingArea(Rect rect, uint32_t options);
  // An area whose events go to `owner` (a view that need not be placed
  // anywhere); once the owner is gone the area reports nothing.
  uint64_t addTrackingArea(Rect rect, uint32_t options, const ViewRef& owner);
  void removeTrackingArea(uint64_t id);
  void removeAllTrackingAreas() { trackingAreas_.clear(); }
  virtual void updateTrackingAreas() {}
  // Recognisers watch the presses in this view and the views inside it
  // (gesture.hpp); a recogniser belongs to one view at a time.
  const std::vector<std::shared_ptr<GestureRecognizer>>& gestureRecognizers() const { return recognizers_; }
  void addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer);
  void removeGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer);
  const std::vector<CursorRect>& cursorRects() const { return cursorRects_; }
  void addCursorRect(Rect rect, Cursor cursor) { cursorRects_.push_back({rect, std::move(cursor)}); }
  void discardCursorRects() { cursorRects_.clear(); }
  virtual void resetCursorRects() {}
  // Rebuilds the cursor rects through resetCursorRects.
  void invalidateCursorRects();
  void registerForDraggedTypes(std::vector<std::string> types) { draggedTypes_ = std::move(types); }
  void unregisterDraggedTypes() { draggedTypes_.clear(); }
  const std::vector<std::string>& registeredDraggedTypes() const { return draggedTypes_; }
  // A drag destination's answers (drag.hpp); by default it takes nothing.
  virtual DragOperation draggingEntered(const DraggingInfo&) { return DragOperation::none; }
  virtual DragOperation draggingUpdated(const DraggingInfo& info) { return draggingEntered(info); }
  virtual void draggingExited(const DraggingInfo*) {}
  virtual bool performDragOperation(const DraggingInfo&) { return false; }

  // ---- tool tip and accessibility ----
  const std::string& toolTip() const { return toolTip_; }
  void setToolTip(std::string tip);
  bool isAccessibilityElement() const { return axElement_; }
  void setAccessibilityElement(bool on) { axElement_ = on; }
  const std::string& accessibilityRole() const { return axRole_; }
  void setAccessibilityRole(std::string role) { axRole_ = std::move(role); }
  const std::string& accessibilityLabel() const { return axLabel_; }
  void setAccessibilityLabel(std::string label) { axLabel_ = std::move(label); }
  virtual bool accessibilityPerformPress() { return false; }

  // ---- hooks ----
  virtual void viewDidMoveToWindow() {}
  virtual void viewDidMoveToSuperview() {}
  virtual void viewDidHide() {}
  virtual void viewDidUnhide() {}
  virtual void viewWillDraw() {}

  // Text and symbol the views query shows for this view (controls override).
  virtual std::optional<std::string> inspectText() const { return std::nullopt; }
  virtual std::optional<std::string> inspectSymbol() const { return std::nullopt; }

 private:
  friend class Window;
  friend class Application;
  void setWindow(Window* window);
  void noteAppearanceChange();
  void scheduleLayout();

  Rect frame_;
  bool hidden_ = false;
  double alpha_ = 1;
  View* superview_ = nullptr;
  Window* window_ = nullptr;
  std::vector<ViewRef> subviews_;
  bool needsLayout_ = false;
  bool needsDisplay_ = true;
  bool wantsLayer_ = false;
  LayerRef layer_;
  std::optional<Appearance> appearance_;
  std::optional<Appearance> lastEffective_;
  std::vector<TrackingArea> trackingAreas_;
  uint64_t nextTracking_ = 1;
  std::vector<CursorRect> cursorRects_;
  std::vector<std::shared_ptr<GestureRecognizer>> recognizers_;
  std::vector<std::string> draggedTypes_;
  std::string toolTip_;
  bool axElement_ = false;
  std::string axRole_;
  std::string axLabel_;
  std::string identifier_;
};

// Makes a view of type T, owned by a shared pointer as every view is.
template <class T, class... Args>
std::shared_ptr<T> make(Args&&... args) {
  return std::make_shared<T>(std::forward<Args>(args)...);
}

}  // namespace velmora::ui
