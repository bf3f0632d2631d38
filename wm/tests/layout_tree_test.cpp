#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "layout_engine/selection.hpp"
#include "layout_engine/tree.hpp"

namespace layout_tree_test {
using namespace quarn_wm::layout;

namespace {

// Records every event in a readable form, and keeps a Selection up to date.
struct Recorder {
  std::vector<std::string> log;
  Selection selection;
  void handle_event(const NodeMap& map, const TreeEvent& e) {
    static const char* names[] = {"forest+", "parent+", "copied", "parent-", "forest-"};
    log.push_back(std::string(names[int(e.kind)]) + " " + std::to_string(e.node.idx));
    selection.handle_event(map, e);
  }
};

struct TreeFixture : ::testing::Test {
  Tree<Recorder> t;
  NodeId add(NodeId parent) {
    NodeId n = t.create_node();
    t.map.link_under_back(n, parent);
    t.send(TreeEvent::added_to_parent(n));
    return n;
  }
  std::vector<NodeId> kids(NodeId n) { return t.map.children(n); }
};

TEST_F(TreeFixture, FreedSlotsComeBackWithNewVersionsAndOldHandlesGoStale) {
  NodeId root = t.create_node();
  NodeId a = add(root);
  EXPECT_EQ(root, (NodeId{1, 1}));
  EXPECT_EQ(a, (NodeId{2, 1}));
  t.remove(a);
  EXPECT_FALSE(t.map.contains(a));
  NodeId b = t.create_node();
  EXPECT_EQ(b, (NodeId{2, 3}));  // two versions on: freed, then reused
  EXPECT_EQ(t.map.get(a), nullptr);
  t.map.link_under_back(a, root);  // stale: nothing
  EXPECT_TRUE(kids(root).empty());
  EXPECT_EQ(t.map.size(), 2u);
  EXPECT_EQ(debug_text(b), "NodeId(2v3)");
}

TEST_F(TreeFixture, LinkStepsKeepSiblingLinksConsistent) {
  NodeId root = t.create_node();
  NodeId a = add(root), b = add(root), c = t.create_node(), d = t.create_node();
  t.map.link_under_back(root, root);  // under itself: unchanged
  EXPECT_FALSE(t.map.parent(root));
  t.map.link_after(c, a);   // a c b
  t.map.link_before(d, a);  // d a c b
  EXPECT_EQ(kids(root), (std::vector<NodeId>{d, a, c, b}));
  EXPECT_EQ(t.map.first_child(root), d);
  EXPECT_EQ(t.map.last_child(root), b);
  t.map.unlink(d);
  t.map.unlink(b);
  EXPECT_EQ(kids(root), (std::vector<NodeId>{a, c}));
  EXPECT_EQ(t.map.prev_sibling(a), NodeId{});
  EXPECT_EQ(t.map.next_sibling(c), NodeId{});
  EXPECT_FALSE(t.map.parent(b));
  EXPECT_DEATH(t.map.link_after(d, root), "cannot make a sibling of a root node or invalid sibling");
}

TEST_F(TreeFixture, MovesReportOnlyChangesOfParent) {
  NodeId root = t.create_node();
  NodeId a = add(root), b = add(root), box = add(root);
  NodeId loose = t.create_node();
  t.data.log.clear();

  MoveResult r = t.push_back(a, root);  // reorder: no event
  EXPECT_EQ(r.old_parent, root);
  EXPECT_TRUE(t.data.log.empty());
  EXPECT_EQ(kids(root), (std::vector<NodeId>{b, box, a}));

  r = t.insert_before(b, a);  // still a reorder
  EXPECT_TRUE(t.data.log.empty());

  r = t.push_back(a, box);
  EXPECT_EQ(t.data.log, (std::vector<std::string>{"parent- " + std::to_string(a.idx), "parent+ " + std::to_string(a.idx)}));
  EXPECT_EQ(r.old_parent, root);
  t.data.log.clear();

  r = t.insert_after(loose, a);  // parentless node: no event
  EXPECT_TRUE(t.data.log.empty());
  EXPECT_FALSE(r.old_parent);
  EXPECT_EQ(kids(box), (std::vector<NodeId>{a, loose}));
}

TEST_F(TreeFixture, RemoveReportsThenFreesInPreOrderAndSparesRoots) {
  NodeId root = t.create_node();
  NodeId box = add(root);
  NodeId a = add(box), inner = add(box), b = add(inner);
  t.data.log.clear();
  t.remove(root);
  EXPECT_TRUE(t.data.log.empty());
  t.remove(box);
  auto s = [](NodeId n) { return std::to_string(n.idx); };
  EXPECT_EQ(t.data.log, (std::vector<std::string>{"parent- " + s(box), "forest- " + s(box), "forest- " + s(a),
                                             "forest- " + s(inner), "forest- " + s(b)}));
  EXPECT_FALSE(t.map.contains(b));
  EXPECT_TRUE(kids(root).empty());
}

TEST_F(TreeFixture, SelectionFollowsRemovalsToTheNextThenPreviousSibling) {
  NodeId root = t.create_node();
  NodeId a = add(root), b = add(root), c = add(root);
  Selection& sel = t.data.selection;
  sel.select(t.map, b);
  t.remove(b);
  EXPECT_EQ(sel.get(root)->selected_child, c);
  t.remove(c);
  EXPECT_EQ(sel.get(root)->selected_child, a);
  t.remove(a);
  EXPECT_EQ(sel.get(root), nullptr);
}

TEST_F(TreeFixture, SelectingRewritesAncestorsAndStopsAtASelectedContainer) {
  NodeId root = t.create_node();
  NodeId x = add(root), y = add(x), z = add(y), leaf = add(z);
  add(root);
  Selection& sel = t.data.selection;
  sel.select(t.map, leaf);
  for (auto [node, child] : {std::pair{root, x}, {x, y}, {y, z}, {z, leaf}}) {
    ASSERT_NE(sel.get(node), nullptr);
    EXPECT_EQ(*sel.get(node), (SelectionInfo{child, false}));
  }
  EXPECT_EQ(sel.current_selection(root), leaf);
  sel.select(t.map, y);
  EXPECT_TRUE(sel.get(y)->stop_here);
  EXPECT_EQ(sel.current_selection(root), y);
  EXPECT_EQ(sel.current_selection(z), leaf);
}

TEST_F(TreeFixture, CopiedSelectionNamesTheSamePosition) {
  NodeId src = t.create_node(), dst = t.create_node();
  std::vector<NodeId> s, d;
  for (int i = 0; i < 4; ++i) {
    s.push_back(add(src));
    d.push_back(add(dst));
  }
  Selection& sel = t.data.selection;
  sel.set(src, SelectionInfo{s[2], true});
  sel.handle_event(t.map, TreeEvent::copied(src, dst, LayoutId{1, 1}));
  EXPECT_EQ(*sel.get(dst), (SelectionInfo{d[2], true}));

  NodeId short_copy = t.create_node();
  add(short_copy);
  EXPECT_DEATH(sel.handle_event(t.map, TreeEvent::copied(src, short_copy, LayoutId{1, 1})),
               "Dest tree had different structure");
}

}  // namespace
}  // namespace layout_tree_test
