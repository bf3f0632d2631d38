#include "platform/ui/geometry.hpp"

#include <fmt/format.h>

#include <limits>

namespace velmora::ui {

void Path::add(Op op, std::initializer_list<double> v) {
  Element e{op, {0, 0, 0, 0, 0, 0}};
  size_t i = 0;
  for (double d : v) e.v[i++] = d;
  elements_.push_back(e);
}

void Path::addRect(const Rect& r) {
  moveTo({r.x, r.y});
  lineTo({r.maxX(), r.y});
  lineTo({r.maxX(), r.maxY()});
  lineTo({r.x, r.maxY()});
  close();
}

void Path::addRoundedRect(const Rect& r, double radius, unsigned corners) {
  double rad = std::max(0.0, std::min({radius, r.width / 2, r.height / 2}));
  if (rad <= 0 || corners == 0) return addRect(r);
  auto rr = [&](unsigned c) { return (corners & c) ? rad : 0.0; };
  // y grows upwards: minY is the bottom edge.
  moveTo({r.x + rr(corner::minXMinY), r.y});
  if (rr(corner::maxXMinY) > 0)
    arcTo({r.maxX(), r.y}, {r.maxX(), r.maxY()}, rad);
  else
    lineTo({r.maxX(), r.y});
  if (rr(corner::maxXMaxY) > 0)
    arcTo({r.maxX(), r.maxY()}, {r.x, r.maxY()}, rad);
  else
    lineTo({r.maxX(), r.maxY()});
  if (rr(corner::minXMaxY) > 0)
    arcTo({r.x, r.maxY()}, {r.x, r.y}, rad);
  else
    lineTo({r.x, r.maxY()});
  if (rr(corner::minXMinY) > 0)
    arcTo({r.x, r.y}, {r.maxX(), r.y}, rad);
  else
    lineTo({r.x, r.y});
  close();
}

void Path::addEllipse(const Rect& r) {
  // Four cubic quarter arcs (the usual 0.5523 control distance).
  constexpr double k = 0.5522847498;
  double cx = r.midX(), cy = r.midY(), rx = r.width / 2, ry = r.height / 2;
  moveTo({cx + rx, cy});
  curveTo({cx + rx, cy + k * ry}, {cx + k * rx, cy + ry}, {cx, cy + ry});
  curveTo({cx - k * rx, cy + ry}, {cx - rx, cy + k * ry}, {cx - rx, cy});
  curveTo({cx - rx, cy - k * ry}, {cx - k * rx, cy - ry}, {cx, cy - ry});
  curveTo({cx + k * rx, cy - ry}, {cx + rx, cy - k * ry}, {cx + rx, cy});
  close();
}

Rect Path::bounds() const {
  double x0 = std::numeric_limits<double>::infinity(), y0 = x0, x1 = -x0, y1 = -x0;
  auto take = [&](double x, double y) {
    x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
  };
  for (const auto& e : elements_) {
    switch (e.op) {
      case Op::move:
      case Op::line: take(e.v[0], e.v[1]); break;
      case Op::arcTo: take(e.v[0], e.v[1]), take(e.v[2], e.v[3]); break;
      case Op::curve: take(e.v[0], e.v[1]), take(e.v[2], e.v[3]), take(e.v[4], e.v[5]); break;
      case Op::close: break;
    }
  }
  if (x0 > x1) return {};
  return {x0, y0, x1 - x0, y1 - y0};
}

bool Path::operator==(const Path& o) const {
  if (elements_.size() != o.elements_.size()) return false;
  for (size_t i = 0; i < elements_.size(); ++i) {
    if (elements_[i].op != o.elements_[i].op) return false;
    for (int j = 0; j < 6; ++j)
      if (elements_[i].v[j] != o.elements_[i].v[j]) return false;
  }
  return true;
}

std::string Path::describe() const {
  Rect b = bounds();
  return fmt::format("path({} elements in {:g},{:g} {:g}x{:g})", elements_.size(), b.x, b.y, b.width, b.height);
}

}  // namespace velmora::ui
