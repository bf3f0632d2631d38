#pragma once
// Geometry of the view toolkit. Coordinates are in points with y growing
// upwards: a view's frame lies in its superview's coordinates, a window's
// frame in screen coordinates (origin at the bottom-left corner of the main
// screen), as the desktop's drawing interfaces count them.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace velmora::ui {

struct Point {
  double x = 0, y = 0;
  bool operator==(const Point&) const = default;
};

struct Size {
  double width = 0, height = 0;
  bool operator==(const Size&) const = default;
};

struct Rect {
  double x = 0, y = 0, width = 0, height = 0;

  Rect() = default;
  Rect(double x_, double y_, double w, double h) : x(x_), y(y_), width(w), height(h) {}
  Rect(Point o, Size s) : x(o.x), y(o.y), width(s.width), height(s.height) {}
  bool operator==(const Rect&) const = default;

  Point origin() const { return {x, y}; }
  Size size() const { return {width, height}; }
  double minX() const { return x; }
  double minY() const { return y; }
  double maxX() const { return x + width; }
  double maxY() const { return y + height; }
  double midX() const { return x + width / 2; }
  double midY() const { return y + height / 2; }
  bool isEmpty() const { return !(width > 0) || !(height > 0); }
  // Half-open on the maximum edges, as hit testing counts a point.
  bool contains(Point p) const { return p.x >= x && p.x < maxX() && p.y >= y && p.y < maxY(); }
  bool intersects(const Rect& o) const {
    return !isEmpty() && !o.isEmpty() && x < o.maxX() && o.x < maxX() && y < o.maxY() && o.y < maxY();
  }
  // Grows (negative: shrinks) every side by dx and dy.
  Rect insetBy(double dx, double dy) const { return {x + dx, y + dy, width - 2 * dx, height - 2 * dy}; }
  Rect offsetBy(double dx, double dy) const { return {x + dx, y + dy, width, height}; }
  Rect unionWith(const Rect& o) const {
    if (isEmpty()) return o;
    if (o.isEmpty()) return *this;
    double x0 = std::min(x, o.x), y0 = std::min(y, o.y);
    return {x0, y0, std::max(maxX(), o.maxX()) - x0, std::max(maxY(), o.maxY()) - y0};
  }
};

// The four corners a layer may round, with the platform's raw values.
namespace corner {
inline constexpr unsigned minXMinY = 1, maxXMinY = 2, minXMaxY = 4, maxXMaxY = 8, all = 15;
}

// How a layer follows its superlayer's size: the flexible margins and sides.
namespace autoresizing {
inline constexpr unsigned minXMargin = 1, widthSizable = 2, maxXMargin = 4, minYMargin = 8, heightSizable = 16,
                          maxYMargin = 32;
}

// A path in the coordinates of whoever draws it: move, line, arc through a
// tangent point (as the desktop's arcTo), curve, close, and the shapes built
// from them.
class Path {
 public:
  enum class Op { move, line, arcTo, curve, close };
  struct Element {
    Op op;
    double v[6];
  };

  void moveTo(Point p) { add(Op::move, {p.x, p.y}); }
  void lineTo(Point p) { add(Op::line, {p.x, p.y}); }
  // A circular arc of `radius` tangent to the lines current→t1 and t1→t2.
  void arcTo(Point t1, Point t2, double radius) { add(Op::arcTo, {t1.x, t1.y, t2.x, t2.y, radius}); }
  void curveTo(Point c1, Point c2, Point p) { add(Op::curve, {c1.x, c1.y, c2.x, c2.y, p.x, p.y}); }
  void close() { add(Op::close, {}); }
  void addRect(const Rect& r);
  // Corner radius is limited to half the smaller side.
  void addRoundedRect(const Rect& r, double radius, unsigned corners = corner::all);
  void addEllipse(const Rect& r);

  bool empty() const { return elements_.empty(); }
  const std::vector<Element>& elements() const { return elements_; }
  // The smallest rectangle holding every point given (control points too).
  Rect bounds() const;
  bool operator==(const Path& o) const;
  // A short text for logs: the element count and the bounds.
  std::string describe() const;

 private:
  void add(Op op, std::initializer_list<double> v);
  std::vector<Element> elements_;
};

}  // namespace velmora::ui
