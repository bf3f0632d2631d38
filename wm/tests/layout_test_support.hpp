#pragma once
// Small helpers for the layout tests: building trees node by node and
// reading a layout back as a compact shape text, "H(1 V(2 *3))" (containers
// by kind initial: H, V, HS, VS; windows by index; * marks the selection).
#include <gtest/gtest.h>

#include <string>

#include "layout_engine/systems/traditional.hpp"

#include <ostream>

namespace velmora::platform {
inline void PrintTo(const Rect& r, std::ostream* os) {
  *os << "{" << r.x << ", " << r.y << ", " << r.width << ", " << r.height << "}";
}
}  // namespace velmora::platform
namespace quarn_protocol {
inline void PrintTo(const WindowId& w, std::ostream* os) { *os << "W" << w.idx << "/" << w.pid; }
}  // namespace quarn_protocol

namespace layout_test {

using namespace quarn_wm::layout;
using quarn_wm::GapSettings;
using quarn_wm::StackDefaultOrientation;
using quarn_wm::WindowInsertionPoint;

inline WindowId W(std::uint32_t idx) { return WindowId{100, idx}; }

struct Builder {
  TraditionalLayoutSystem& sys;
  LayoutId layout;

  NodeId root() const { return sys.root(layout); }
  NodeId container(NodeId parent, LayoutKind kind) {
    NodeId n = sys.tree.create_node();
    sys.tree.map.link_under_back(n, parent);
    sys.tree.send(TreeEvent::added_to_parent(n));
    sys.tree.data.set_kind(n, kind);
    return n;
  }
  NodeId window(NodeId parent, std::uint32_t idx) {
    NodeId n = sys.tree.create_node();
    sys.tree.map.link_under_back(n, parent);
    sys.tree.send(TreeEvent::added_to_parent(n));
    sys.tree.data.index.set_window(layout, n, W(idx));
    return n;
  }
  void size(NodeId n, float s) { sys.tree.data.info(n).size = s; }
  void kind(NodeId n, LayoutKind k) { sys.tree.data.set_kind(n, k); }
};

inline std::string shape_of(const TraditionalLayoutSystem& sys, NodeId n, NodeId selected) {
  std::string out = n == selected ? "*" : "";
  if (auto w = sys.tree.data.index.window_at(n)) return out + std::to_string(w->idx);
  static const char* kinds[] = {"H", "V", "HS", "VS"};
  out += kinds[int(sys.tree.data.info(n).kind)];
  out += "(";
  bool first = true;
  for (NodeId c : sys.tree.map.children(n)) {
    if (!first) out += " ";
    first = false;
    out += shape_of(sys, c, selected);
  }
  return out + ")";
}

inline std::string shape(const TraditionalLayoutSystem& sys, LayoutId l) {
  return shape_of(sys, sys.root(l), sys.selection_of(l));
}

// Sizes of the children of a node, in order.
inline std::vector<float> sizes(const TraditionalLayoutSystem& sys, NodeId n) {
  std::vector<float> out;
  for (NodeId c : sys.tree.map.children(n)) out.push_back(sys.tree.data.info(c).size);
  return out;
}

// One traditional layout to build and edit, read back as a shape text.
struct LayoutFixture : ::testing::Test {
  TraditionalLayoutSystem sys;
  LayoutId l = sys.create_layout();
  Builder b{sys, l};
  std::string shape() const { return layout_test::shape(sys, l); }
  void row(std::initializer_list<std::uint32_t> ids) {
    for (std::uint32_t i : ids) b.window(b.root(), i);
  }
  void add(std::uint32_t idx) { sys.add_window_after_selection(l, W(idx)); }
};

}  // namespace layout_test
