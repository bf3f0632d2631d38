// Every layout system's state through the layout file: written, read and
// written again to the same text, the system read back behaving as the one
// written, the lenient forms the readers take, and broken texts refused
// with their messages and positions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "layout_engine/layout_system_kind.hpp"
#include "layout_engine/persistence/layout_state_ron.hpp"
#include "layout_ron_support.hpp"
#include "layout_test_support.hpp"

namespace layout_ron_systems_test {
namespace {

using namespace quarn_wm::layout;
using namespace quarn_wm::layout::persistence;
using layout_ron_test::read_error;
using layout_ron_test::written;
using layout_test::W;
using quarn_wm::StackDefaultOrientation;
using quarn_wm::WindowInsertionPoint;

std::string text_of(const LayoutSystemKind& kind) {
  return written([&](ron::Writer& w) { return write_layout_system(w, kind); });
}

// Reads a layout system ("error: ..." when refused) and writes it again.
std::string rewritten(std::string_view text, LayoutSystemKind* out = nullptr) {
  LayoutSystemKind kind;
  const std::string e = read_error(text, [&](ron::Reader& r) { return read_layout_system(r, kind); });
  if (!e.empty()) return "error: " + e;
  if (out) *out = kind;
  return text_of(kind);
}

// Short names for the empty parts of the texts below.
std::string expand(std::string_view text) {
  static const std::pair<std::string_view, std::string_view> kParts[] = {
      {"$T", "(tree:(map:$M,data:$C),layout_roots:$E)"},
      {"$C", "(selection:(nodes:$E),layout:(info:$E),window:(windows:$E,window_nodes:{}))"},
      {"$B", "(map:$M,data:(selection:(nodes:$E)))"},
      {"$M", "(map:$E)"},
      {"$E", "[(value:None,version:0)]"},
  };
  std::string out(text);
  for (const auto& [key, value] : kParts)
    for (std::size_t at; (at = out.find(key)) != std::string::npos;) out.replace(at, key.size(), value);
  return out;
}

LayoutSystemKind kind_of(auto system) { return LayoutSystemKind{std::move(system)}; }

// Two layouts of three and one windows, a removed window and a removed
// layout, so both the node and the layout arena have vacant slots.
TraditionalLayoutSystem edited_traditional() {
  TraditionalLayoutSystem sys;
  LayoutId a = sys.create_layout();
  for (std::uint32_t i = 1; i <= 4; ++i) sys.add_window_after_selection(a, W(i));
  sys.split_selection(a, LayoutKind::vertical);
  sys.add_window_after_selection(a, W(5));
  sys.remove_window(W(2));
  LayoutId gone = sys.create_layout();
  sys.add_window_after_selection(gone, W(7));
  sys.remove_window(W(7));
  sys.layout_roots.remove(gone);
  LayoutId b = sys.create_layout();
  sys.add_window_after_selection(b, W(6));
  sys.tree.data.info(sys.tree.map.parent(sys.tree.data.index.node_in(a, W(3)))).is_fullscreen = true;
  sys.remove_window(W(4));
  return sys;
}

TEST(LayoutRonSystems, TraditionalStateRoundTripsAndKeepsWorking) {
  LayoutSystemKind kind = kind_of(edited_traditional());
  const std::string text = text_of(kind);
  EXPECT_NE(text.find("(value:None,version:2)"), std::string::npos) << text;  // a vacant node slot
  LayoutSystemKind back;
  ASSERT_EQ(rewritten(text, &back), text);

  auto& before = *kind.get<TraditionalLayoutSystem>();
  auto& after = *back.get<TraditionalLayoutSystem>();
  for (LayoutId l : before.layout_roots.handles()) {
    EXPECT_EQ(layout_test::shape(after, l), layout_test::shape(before, l));
    EXPECT_EQ(after.selected_window(l), before.selected_window(l));
  }
  // The same edits on both give the same layouts again, once the engine
  // has given the read system its settings back.
  after.equalize_nodes = before.equalize_nodes;
  for (TraditionalLayoutSystem* sys : {&before, &after}) {
    LayoutId first = sys->layout_roots.handles().front();
    sys->add_window_after_selection(first, W(8));
    sys->add_window_after_selection(first, W(9));
    sys->remove_window(W(1));
  }
  for (LayoutId l : before.layout_roots.handles()) {
    EXPECT_EQ(layout_test::shape(after, l), layout_test::shape(before, l));
    EXPECT_EQ(layout_test::sizes(after, after.root(l)), layout_test::sizes(before, before.root(l)));
  }
}

TEST(LayoutRonSystems, EveryKindRoundTrips) {
  std::vector<LayoutSystemKind> kinds;
  kinds.push_back(kind_of(TraditionalLayoutSystem{}));
  kinds.push_back(kind_of(edited_traditional()));
  {
    BspLayoutSystem bsp;
    LayoutId l = bsp.create_layout();
    bsp.add_window_after_selection(l, W(1));
    bsp.create_layout();
    kinds.push_back(kind_of(std::move(bsp)));
  }
  {
    MasterStackLayoutSystem ms;
    LayoutId l = ms.create_layout();
    for (std::uint32_t i = 1; i <= 3; ++i) ms.add_window_after_selection(l, W(i));
    kinds.push_back(kind_of(std::move(ms)));
  }
  {
    ScrollingLayoutSystem sc;
    LayoutId l = sc.create_layout();
    for (std::uint32_t i = 1; i <= 3; ++i) sc.add_window_after_selection(l, W(i));
    sc.toggle_fullscreen_of_selection(l);
    sc.create_layout();
    sc.remove_window(W(2));
    sc.layouts.get(l)->columns.front().height_weights = {0.5, 2};
    sc.layouts.get(l)->center_override_window = W(3);
    kinds.push_back(kind_of(std::move(sc)));
  }
  {
    StackLayoutSystem st(WindowInsertionPoint::end_of_tree, StackDefaultOrientation::vertical);
    LayoutId l = st.create_layout();
    for (std::uint32_t i = 1; i <= 3; ++i) st.add_window_after_selection(l, W(i));
    kinds.push_back(kind_of(std::move(st)));
  }
  {
    FloatingLayoutSystem fl;
    LayoutId l = fl.create_layout();
    fl.add_window_after_selection(l, W(1));
    fl.store_frame(W(1), {40, 60, 900.5, 700});
    fl.independent_frames[W(1)] = {1, 2, 3, 4};
    fl.spread_on_initialization = true;
    kinds.push_back(kind_of(std::move(fl)));
  }
  for (const LayoutSystemKind& kind : kinds) {
    const std::string text = text_of(kind);
    EXPECT_EQ(rewritten(text), text);
  }
}

// With several windows the BSP maps have several entries, whose order in
// the text is the hash tables': compare them as maps.
TEST(LayoutRonSystems, BspMapsRoundTrip) {
  BspLayoutSystem bsp;
  LayoutId l = bsp.create_layout();
  for (std::uint32_t i = 1; i <= 4; ++i) bsp.add_window_after_selection(l, W(i));
  bsp.stacks[bsp.window_to_node.at(W(4))] = {W(4), W(9)};
  bsp.stacks[bsp.window_to_node.at(W(1))] = {};
  bsp.remove_window(W(2));
  LayoutSystemKind back;
  const std::string text = text_of(kind_of(bsp));
  ASSERT_EQ(rewritten(text, &back).rfind("error", 0), std::string::npos) << rewritten(text);
  const BspLayoutSystem& after = *back.get<BspLayoutSystem>();
  EXPECT_EQ(after.window_to_node, bsp.window_to_node);
  EXPECT_EQ(after.stacks, bsp.stacks);
  EXPECT_EQ(text_of(kind_of(BspLayoutSystem(after))).size(), text.size());
  EXPECT_EQ(after.all_windows_in_layout(l), bsp.all_windows_in_layout(l));
  EXPECT_EQ(after.selected_window(l), bsp.selected_window(l));
}

TEST(LayoutRonSystems, WrittenForms) {
  struct Case {
    LayoutSystemKind kind;
    const char* text;
  };
  const Case cases[] = {
      {kind_of(TraditionalLayoutSystem{}), "traditional($T)"},
      {kind_of(BspLayoutSystem{}),
       "bsp((layouts:$E,tree:$B,kind:$E,window_to_node:{},stacks:{}))"},
      {kind_of(MasterStackLayoutSystem{}), "master_stack((inner:$T))"},
      {kind_of(ScrollingLayoutSystem{}), "scrolling((layouts:$E))"},
      {kind_of(StackLayoutSystem{}), "stack((inner:$T,default_orientation:perpendicular))"},
      {kind_of(FloatingLayoutSystem{}),
       "floating((inner:$T,frames:{},independent_frames:{},spread_on_initialization:false))"},
  };
  for (const Case& c : cases) EXPECT_EQ(text_of(c.kind), expand(c.text));

  // One layout whose root has one leaf showing pid 501, idx 1.
  TraditionalLayoutSystem sys;
  LayoutId l = sys.create_layout();
  sys.add_window_after_selection(l, WindowId{501, 1});
  EXPECT_EQ(text_of(kind_of(sys)),
            "traditional((tree:(map:(map:[(value:None,version:0),"
            "(value:Some((parent:None,prev_sibling:None,next_sibling:None,first_child:Some((idx:2,version:1)),"
            "last_child:Some((idx:2,version:1)))),version:1),"
            "(value:Some((parent:Some((idx:1,version:1)),prev_sibling:None,next_sibling:None,first_child:None,"
            "last_child:None)),version:1)]),"
            "data:(selection:(nodes:[(value:None,version:0),"
            "(value:Some((selected_child:(idx:2,version:1),stop_here:false)),version:1)]),"
            "layout:(info:[(value:None,version:0),(value:Some((size:0.0,total:1.0,kind:horizontal,"
            "last_ungrouped_kind:horizontal,is_fullscreen:false,is_fullscreen_within_gaps:false)),version:1),"
            "(value:Some((size:1.0,total:0.0,kind:horizontal,last_ungrouped_kind:horizontal,is_fullscreen:false,"
            "is_fullscreen_within_gaps:false)),version:1)]),"
            "window:(windows:[(value:None,version:0),(value:None,version:0),(value:Some((pid:501,idx:1)),version:1)],"
            "window_nodes:{(pid:501,idx:1):([(layout:(idx:1,version:1),node:(idx:2,version:1))])}))),"
            "layout_roots:[(value:None,version:0),(value:Some((Some((idx:1,version:1)),\"layout_root\")),version:1)]))");

  ScrollingLayoutSystem sc;
  LayoutId s = sc.create_layout();
  sc.add_window_after_selection(s, WindowId{501, 1});
  EXPECT_EQ(text_of(kind_of(sc)),
            "scrolling((layouts:[(value:None,version:0),(value:Some((columns:[(node_id:"
            + std::to_string(sc.layouts.get(s)->columns.front().node_id) +
            ",windows:[(pid:501,idx:1)],width_offset:0.0,width_overridden:false,height_weights:[1.0])],"
            "selected:Some((pid:501,idx:1)),column_width_ratio:0.7,center_override_window:None,fullscreen:[],"
            "fullscreen_within_gaps:[])),version:1)]))");
}

// Window index maps go by pid (signed), then idx (unsigned).
TEST(LayoutRonSystems, WindowPlacesAreWrittenInWindowOrder) {
  TraditionalLayoutSystem sys;
  LayoutId l = sys.create_layout();
  for (WindowId w : {WindowId{700, 1}, WindowId{-1, 5}, WindowId{700, 4000000000u}, WindowId{700, 2}})
    sys.add_window_after_selection(l, w);
  const std::string text = text_of(kind_of(sys));
  const std::size_t map = text.find("window_nodes:{");
  ASSERT_NE(map, std::string::npos);
  const std::size_t a = text.find("(pid:-1,idx:5):", map), b = text.find("(pid:700,idx:2):", map),
                    c = text.find("(pid:700,idx:4000000000):", map);
  EXPECT_TRUE(a < b && b < c) << text.substr(map);
}

TEST(LayoutRonSystems, LenientForms) {
  struct Case {
    const char* text;
    const char* rewritten;
  };
  const Case cases[] = {
      // Names in front of records, fields in any order, unknown fields, comments.
      {"traditional(TraditionalLayoutSystem(layout_roots:$E, selected:1, tree:Tree(data:Components("
       "window:WindowIndex(window_nodes:{},windows:$E),layout:Layout(info:$E),selection:Selection(nodes:$E)),"
       "map:NodeMap(map:$E))) /* end */ )",
       "traditional($T)"},
      {"stack((inner:$T))", "stack((inner:$T,default_orientation:perpendicular))"},
      {"stack(StackLayoutSystem(default_orientation:same,inner:$T),)", "stack((inner:$T,default_orientation:same))"},
      {"floating((inner:$T))",
       "floating((inner:$T,frames:{},independent_frames:{},spread_on_initialization:false))"},
      {"floating((spread_on_initialization:true,independent_frames:{},frames:{(1,2):(origin:(x:0,y:0),"
       "size:(width:1,height:1)),\"WindowId { pid: 1, idx: 2 }\":(size:(width:5.0,height:6.0),origin:(x:3.0,y:4.0))},"
       "inner:$T))",
       "floating((inner:$T,frames:{(pid:1,idx:2):(origin:(x:3.0,y:4.0),size:(width:5.0,height:6.0))},"
       "independent_frames:{},spread_on_initialization:true))"},
      {"master_stack((inner:$T,master_ratio:0.5,master_count:3))", "master_stack((inner:$T))"},
      {"r#bsp((tree:$B,kind:$E,window_to_node:{},layouts:$E,gaps:(1,2)))",
       "bsp((layouts:$E,tree:$B,kind:$E,window_to_node:{},stacks:{}))"},
      // A node record may leave out any link.
      {"traditional((tree:(map:(map:[(version:0),(value:Some(Node()),version:1),(value:Some((parent:Some((idx:1,"
       "version:2)),depth:3)),version:1)]),data:$C),layout_roots:[(version:0),(value:Some(OwnedNode(None,"
       "r#\"a\"b\\\"#,)),version:1)]))",
       "traditional((tree:(map:(map:[(value:None,version:0),(value:Some((parent:None,prev_sibling:None,"
       "next_sibling:None,first_child:None,last_child:None)),version:1),(value:Some((parent:Some((idx:1,"
       "version:3)),prev_sibling:None,next_sibling:None,first_child:None,last_child:None)),version:1)]),data:$C),"
       "layout_roots:[(value:None,version:0),(value:Some((None,\"a\\\"b\\\\\")),version:1)]))"},
      // A layout's info without the two flags; places given twice keep the later list.
      {"traditional((tree:(map:$M,data:(selection:(nodes:$E),layout:(info:[(version:0),(value:Some((size:2,"
       "total:0.5,kind:vertical_stack,last_ungrouped_kind:vertical,weight:3)),version:5)]),window:(windows:"
       "[(version:4),(value:Some([3,4]),version:1)],window_nodes:{(pid:3,idx:4):([]),[3,4]:"
       "WindowNodeInfoVec([(node:(idx:1,version:1),layout:(idx:1,version:1)),]),}))),layout_roots:$E))",
       "traditional((tree:(map:$M,data:(selection:(nodes:$E),layout:(info:[(value:None,version:0),(value:Some(("
       "size:2.0,total:0.5,kind:vertical_stack,last_ungrouped_kind:vertical,is_fullscreen:false,"
       "is_fullscreen_within_gaps:false)),version:5)]),window:(windows:[(value:None,version:0),(value:Some(("
       "pid:3,idx:4)),version:1)],window_nodes:{(pid:3,idx:4):([(layout:(idx:1,version:1),node:(idx:1,"
       "version:1))])}))),layout_roots:$E))"},
      // BSP kinds: missing optionals, integer ratio, names in front, a window key as debug text.
      {"bsp((layouts:[(version:0),(value:Some(LayoutState(root:(idx:1,version:1))),version:1),(version:4)],"
       "tree:Tree(map:$M,data:Components(selection:(nodes:$E))),kind:[(version:4),(value:Some(Split(ratio:1,"
       "orientation:vertical)),version:1),(value:Some(Leaf(fullscreen:true,fullscreen_within_gaps:false,"
       "weight:3)),version:3),(value:Some(Leaf(preselected:Some(down),window:Some([5,6]),fullscreen:false,"
       "fullscreen_within_gaps:true)),version:1)],window_to_node:{\"WindowId { pid: 501, idx: 7 }\":(idx:3,"
       "version:1)}))",
       "bsp((layouts:[(value:None,version:0),(value:Some((root:(idx:1,version:1))),version:1),"
       "(value:None,version:4)],tree:$B,kind:[(value:None,version:0),(value:Some(Split(orientation:vertical,"
       "ratio:1.0)),version:1),(value:Some(Leaf(window:None,fullscreen:true,fullscreen_within_gaps:false,"
       "preselected:None)),version:3),(value:Some(Leaf(window:Some((pid:5,idx:6)),fullscreen:false,"
       "fullscreen_within_gaps:true,preselected:Some(down))),version:1)],window_to_node:{(pid:501,idx:7):"
       "(idx:3,version:1)},stacks:{}))"},
      {"bsp((layouts:$E,tree:$B,kind:$E,window_to_node:{(1,2):(idx:1,version:1),(1,2):(idx:2,version:1)},"
       "stacks:{(idx:2,version:1):[(1,2)],(idx:2,version:1):[(1,3),[1,4]]}))",
       "bsp((layouts:$E,tree:$B,kind:$E,window_to_node:{(pid:1,idx:2):(idx:2,version:1)},"
       "stacks:{(idx:2,version:1):[(pid:1,idx:3),(pid:1,idx:4)]}))"},
      // Scrolling: defaults of a column, a set given a window twice, fields in any order.
      {"scrolling(ScrollingLayoutSystem(layouts:[SlotEntry(version:0),(version:1,value:Some(LayoutState("
       "fullscreen_within_gaps:[],fullscreen:[(1,2),(1,2)],column_width_ratio:0.5,columns:[Column("
       "width_offset:-0.25,windows:[(1,2)],extra:true)],scroll:3.0))),(version:2)]))",
       "scrolling((layouts:[(value:None,version:0),(value:Some((columns:[(node_id:0,windows:[(pid:1,idx:2)],"
       "width_offset:-0.25,width_overridden:false,height_weights:[])],selected:None,column_width_ratio:0.5,"
       "center_override_window:None,fullscreen:[(pid:1,idx:2)],fullscreen_within_gaps:[])),version:1),"
       "(value:None,version:2)]))"},
      {"#![enable(implicit_some)] bsp((layouts:$E,tree:$B,kind:[(version:0),(value:Leaf(window:(pid:1,idx:2),"
       "fullscreen:false,fullscreen_within_gaps:false,preselected:left),version:1)],window_to_node:{}))",
       "bsp((layouts:$E,tree:$B,kind:[(value:None,version:0),(value:Some(Leaf(window:Some((pid:1,idx:2)),"
       "fullscreen:false,fullscreen_within_gaps:false,preselected:Some(left))),version:1)],window_to_node:{},"
       "stacks:{}))"},
  };
  for (const Case& c : cases) EXPECT_EQ(rewritten(expand(c.text)), expand(c.rewritten)) << c.text;
}

// Under unwrap_variant_newtypes a variant or Some that holds a record may hold
// the record's fields directly; the record's parentheses (and name) still read.
TEST(LayoutRonSystems, RecordsInsideVariantsAndSomeReadUnwrapped) {
  struct Case {
    const char* text;
    const char* rewritten;  // or "error: ..."
  };
  const std::string on = "#![enable(unwrap_variant_newtypes)]";
  const Case cases[] = {
      // Each layout system's payload record.
      {"traditional(tree:(map:$M,data:$C),layout_roots:$E)", "traditional($T)"},
      {"traditional( layout_roots : $E , tree : (map:$M,data:$C) , )", "traditional($T)"},
      {"bsp(layouts:$E,tree:$B,kind:$E,window_to_node:{})",
       "bsp((layouts:$E,tree:$B,kind:$E,window_to_node:{},stacks:{}))"},
      {"stack(inner:$T,default_orientation:same)", "stack((inner:$T,default_orientation:same))"},
      {"master_stack(inner:$T)", "master_stack((inner:$T))"},
      {"floating(inner:$T,spread_on_initialization:true)",
       "floating((inner:$T,frames:{},independent_frames:{},spread_on_initialization:true))"},
      {"scrolling(layouts:$E)", "scrolling((layouts:[(value:None,version:0)]))"},
      // The record's own parentheses, with or without its name, are still taken.
      {"traditional($T)", "traditional($T)"},
      {"traditional(TraditionalLayoutSystem(tree:(map:$M,data:$C),layout_roots:$E))", "traditional($T)"},
      {"stack((inner:$T))", "stack((inner:$T,default_orientation:perpendicular))"},
      // Some holding a record: a slot's element, a key, a window id; the comma
      // behind the Some stays the list's.
      {"bsp(layouts:[(version:0),(value:Some(root:(idx:1,version:1)),version:1)],tree:$B,"
       "kind:[(version:0),(value:Some(Leaf(window:Some(pid:5,idx:6),fullscreen:false,"
       "fullscreen_within_gaps:false)),version:1),(value:Some(Leaf(window:Some((pid:7,idx:8)),fullscreen:true,"
       "fullscreen_within_gaps:false)),version:3)],window_to_node:{})",
       "bsp((layouts:[(value:None,version:0),(value:Some((root:(idx:1,version:1))),version:1)],tree:$B,"
       "kind:[(value:None,version:0),(value:Some(Leaf(window:Some((pid:5,idx:6)),fullscreen:false,"
       "fullscreen_within_gaps:false,preselected:None)),version:1),(value:Some(Leaf(window:Some((pid:7,idx:8)),"
       "fullscreen:true,fullscreen_within_gaps:false,preselected:None)),version:3)],window_to_node:{},"
       "stacks:{}))"},
      {"traditional(tree:(map:(map:[(version:0),(value:Some(first_child:Some(idx:2,version:1)),version:1),"
       "(value:Some(parent:Some(idx:1,version:1),),version:1)]),data:$C),layout_roots:$E)",
       "traditional((tree:(map:(map:[(value:None,version:0),(value:Some((parent:None,prev_sibling:None,"
       "next_sibling:None,first_child:Some((idx:2,version:1)),last_child:None)),version:1),(value:Some(("
       "parent:Some((idx:1,version:1)),prev_sibling:None,next_sibling:None,first_child:None,last_child:None)),"
       "version:1)]),data:$C),layout_roots:$E))"},
      {"scrolling(layouts:[(version:0),(value:Some(columns:[(windows:[(1,2)],width_offset:0.0)],"
       "column_width_ratio:0.5,fullscreen:[],fullscreen_within_gaps:[]),version:1)])",
       "scrolling((layouts:[(value:None,version:0),(value:Some((columns:[(node_id:0,windows:[(pid:1,idx:2)],"
       "width_offset:0.0,width_overridden:false,height_weights:[])],selected:None,column_width_ratio:0.5,"
       "center_override_window:None,fullscreen:[],fullscreen_within_gaps:[])),version:1)]))"},
      // Errors keep their records' names.
      {"stack(default_orientation:same)",
       "error: 1:66-1:67: Unexpected missing field named `inner` in `StackLayoutSystem`"},
      {"master_stack()", "error: 1:49-1:50: Unexpected missing field named `inner` in `MasterStackLayoutSystem`"},
      {"stack(inner:$T", "error: 1:276: Unexpected end of RON"},
  };
  for (const Case& c : cases) EXPECT_EQ(rewritten(on + expand(c.text)), expand(c.rewritten)) << c.text;
  // Without the extension the fields alone are no record.
  EXPECT_EQ(rewritten(expand("traditional(tree:(map:$M,data:$C),layout_roots:$E)")),
            "error: 1:13-1:17: Expected struct `TraditionalLayoutSystem` but found `tree`");
}

TEST(LayoutRonSystems, SettingsThatAreNotStoredReadBackAsDefaults) {
  LayoutSystemKind kind;
  ASSERT_EQ(rewritten(expand("master_stack((inner:$T,master_count:3))"), &kind),
            expand("master_stack((inner:$T))"));
  EXPECT_EQ(kind.get<MasterStackLayoutSystem>()->settings, MasterStackLayoutSystem{}.settings);
  EXPECT_FALSE(kind.get<MasterStackLayoutSystem>()->tree.equalize_nodes);

  ASSERT_EQ(rewritten(text_of(kind_of(StackLayoutSystem(WindowInsertionPoint::end_of_tree,
                                                        StackDefaultOrientation::same))),
                      &kind)
                .rfind("error", 0),
            std::string::npos);
  EXPECT_EQ(kind.get<StackLayoutSystem>()->window_insertion_point, WindowInsertionPoint::next_to_selection);
  EXPECT_EQ(kind.get<StackLayoutSystem>()->default_orientation, StackDefaultOrientation::same);

  TraditionalLayoutSystem configured(WindowInsertionPoint::end_of_tree, true);
  ASSERT_EQ(rewritten(text_of(kind_of(configured)), &kind).rfind("error", 0), std::string::npos);
  EXPECT_EQ(kind.get<TraditionalLayoutSystem>()->insertion_point, WindowInsertionPoint::next_to_selection);
  EXPECT_FALSE(kind.get<TraditionalLayoutSystem>()->equalize_nodes);

  BspLayoutSystem bsp;
  bsp.single_window_aspect_ratio = 1.5;
  ASSERT_EQ(rewritten(text_of(kind_of(bsp)), &kind).rfind("error", 0), std::string::npos);
  EXPECT_EQ(kind.get<BspLayoutSystem>()->single_window_aspect_ratio, std::nullopt);
}

TEST(LayoutRonSystems, BrokenTextsAreRefused) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      // The variant.
      {"grid($T)", "1:1-1:5: Unexpected variant named `grid` in enum `LayoutSystemKind`, expected one of "
                   "`traditional`, `bsp`, `master_stack`, `scrolling`, `stack`, or `floating` instead"},
      {"Stack((inner:$T))", "1:1-1:6: Unexpected variant named `Stack` in enum `LayoutSystemKind`, expected one of "
                            "`traditional`, `bsp`, `master_stack`, `scrolling`, `stack`, or `floating` instead"},
      {"\"stack\"", "1:1: Expected identifier"},
      {"(kind:\"stack\",inner:$T)", "1:1: Expected identifier"},
      {"floating,", "1:9: Expected opening `(`"},
      {"stack(MasterStackLayoutSystem(inner:$T))",
       "1:7-1:30: Expected struct `StackLayoutSystem` but found `MasterStackLayoutSystem`"},
      {"stack([])", "1:7: Expected opening `(` for struct `StackLayoutSystem`"},
      {"stack((inner:$T)", "1:243: Unexpected end of RON"},
      {"stack((inner:$T)]", "1:243: Expected closing `)`"},
      // The three wrappers.
      {"stack((default_orientation:same))",
       "1:32-1:33: Unexpected missing field named `inner` in `StackLayoutSystem`"},
      {"master_stack(())", "1:15-1:16: Unexpected missing field named `inner` in `MasterStackLayoutSystem`"},
      {"floating((inner:$T,frames:{},frames:{}))",
       "1:256-1:262: Unexpected duplicate field named `frames` in `FloatingLayoutSystem`"},
      {"stack((inner:$T,default_orientation:diagonal))",
       "1:263-1:271: Unexpected variant named `diagonal` in enum `StackDefaultOrientation`, expected one of "
       "`perpendicular`, `same`, `horizontal`, or `vertical` instead"},
      {"stack((inner:$T,default_orientation:\"same\"))", "1:263: Expected identifier"},
      {"floating((inner:$T,frames:[]))", "1:253: Expected opening `{`"},
      {"floating((inner:$T,frames:{(1,0):(origin:(x:0.0,y:0.0),size:(width:1.0,height:1.0))}))",
       "1:254-1:259: idx must be non-zero"},
      // The traditional record, its tree and nodes.
      {"traditional((layout_roots:$E))",
       "1:51-1:52: Unexpected missing field named `tree` in `TraditionalLayoutSystem`"},
      {"traditional((tree:(map:$M,data:$C)))",
       "1:202-1:203: Unexpected missing field named `layout_roots` in `TraditionalLayoutSystem`"},
      {"traditional((tree:(map:$M,data:$C),layout_roots:[]))", "1:216-1:218: first slot not empty"},
      {"traditional((tree:(map:(map:[]),data:$C),layout_roots:$E))", "1:29-1:31: first slot not empty"},
      {"traditional((tree:(data:$C),layout_roots:$E))",
       "1:166-1:167: Unexpected missing field named `map` in `Tree`"},
      {"traditional((tree:(map:(map:[(version:0),(value:Some((parent:None,parent:None)),version:1)]),data:$C),"
       "layout_roots:$E))",
       "1:67-1:73: Unexpected duplicate field named `parent` in `Node`"},
      {"traditional((tree:(map:(map:[(version:0),(value:None,version:1)]),data:$C),layout_roots:$E))",
       "1:42-1:64: inconsistent occupation in Slot"},
      {"traditional((tree:(map:$M,data:$C),layout_roots:[(version:0),(value:Some(()),version:1)]))",
       "1:242-1:243: Expected tuple struct OwnedNode with 2 elements but found zero elements instead"},
      {"traditional((tree:(map:$M,data:$C),layout_roots:[(version:0),(value:Some((None,)),version:1)]))",
       "1:247-1:248: Expected tuple struct OwnedNode with 2 elements but found one element instead"},
      {"traditional((tree:(map:$M,data:$C),layout_roots:[(version:0),(value:Some((None,\"a\",1)),version:1)]))",
       "1:251: Expected closing `)`"},
      // The components.
      {"traditional((tree:(map:$M,data:(selection:(nodes:$E),layout:(info:$E))),layout_roots:$E))",
       "1:142-1:143: Unexpected missing field named `window` in `Components`"},
      {"traditional((tree:(map:$M,data:(selection:(nodes:$E),layout:(info:[(version:0),(value:Some((size:1.0,"
       "kind:horizontal,last_ungrouped_kind:horizontal)),version:1)]),window:(windows:$E,window_nodes:{}))),"
       "layout_roots:$E))",
       "1:198-1:199: Unexpected missing field named `total` in `LayoutInfo`"},
      {"traditional((tree:(map:$M,data:(selection:(nodes:$E),layout:(info:[(version:0),(value:Some((size:1.0,"
       "total:0.0,kind:diagonal,last_ungrouped_kind:horizontal)),version:1)]),window:(windows:$E,window_nodes:{}))),"
       "layout_roots:$E))",
       "1:167-1:175: Unexpected variant named `diagonal` in enum `LayoutKind`, expected one of `horizontal`, "
       "`vertical`, `horizontal_stack`, or `vertical_stack` instead"},
      {"traditional((tree:(map:$M,data:(selection:(nodes:$E),layout:(info:[(version:0),(value:Some((size:1.0,"
       "total:0.0,kind:\"horizontal\",last_ungrouped_kind:horizontal)),version:1)]),window:(windows:$E,"
       "window_nodes:{}))),layout_roots:$E))",
       "1:167: Expected identifier"},
      {"traditional((tree:(map:$M,data:(selection:(nodes:$E),layout:(info:$E),window:(windows:$E,window_nodes:"
       "{(1,2):[]}))),layout_roots:$E))",
       "1:204: Expected opening `(` for struct `WindowNodeInfoVec`"},
      {"traditional((tree:(map:$M,data:(selection:(nodes:$E),layout:(info:$E),window:(windows:[(version:0),"
       "(value:Some(\"WindowId {pid: 1, idx: 2}\"),version:1)],window_nodes:{}))),layout_roots:$E))",
       "1:184-1:211: invalid WindowId debug string"},
      // The selection.
      {"traditional((tree:(map:$M,data:(selection:(nodes:[(version:0),(value:Some((selected_child:(idx:2,"
       "version:1))),version:1)]),layout:(info:$E),window:(windows:$E,window_nodes:{}))),layout_roots:$E))",
       "1:136-1:137: Unexpected missing field named `stop_here` in `SelectionInfo`"},
      {"traditional((tree:(map:$M,data:(selection:(nodes:[(version:0),(value:Some(()),version:1)]),"
       "layout:(info:$E),window:(windows:$E,window_nodes:{}))),layout_roots:$E))",
       "1:104-1:105: Unexpected missing field named `selected_child` in `SelectionInfo`"},
      {"traditional((tree:(map:$M,data:(selection:(),layout:(info:$E),window:(windows:$E,window_nodes:{}))),"
       "layout_roots:$E))",
       "1:72-1:73: Unexpected missing field named `nodes` in `Selection`"},
      {"traditional((tree:(map:$M,data:(selection:(nodes:[(value:Some((selected_child:(idx:2,version:1),"
       "stop_here:true)),version:1)]),layout:(info:$E),window:(windows:$E,window_nodes:{}))),layout_roots:$E))",
       "1:78-1:153: first slot not empty"},
      // BSP.
      {"bsp((layouts:$E,tree:$B,kind:$E,stacks:{}))",
       "1:170-1:171: Unexpected missing field named `window_to_node` in `BspLayoutSystem`"},
      {"bsp((layouts:$E,window_to_node:{}))", "1:56-1:57: Unexpected missing field named `tree` in `BspLayoutSystem`"},
      {"bsp((layouts:$E,tree:$B,kind:$E,window_to_node:{},stacks:{},stacks:{}))",
       "1:189-1:195: Unexpected duplicate field named `stacks` in `BspLayoutSystem`"},
      {"bsp((layouts:[],tree:$B,kind:$E,window_to_node:{}))", "1:14-1:16: first slot not empty"},
      {"bsp((layouts:$E,tree:$B,kind:[(version:0),(value:Some(Leaf(fullscreen:false)),version:2)],"
       "window_to_node:{}))",
       "1:182-1:183: Unexpected missing field named `fullscreen_within_gaps` in `Leaf`"},
      {"bsp((layouts:$E,tree:$B,kind:[(version:0),(value:Some(Leaf(fullscreen:false,fullscreen_within_gaps:false)),"
       "version:2)],window_to_node:{}))",
       "1:149-1:224: inconsistent occupation in Slot"},
      {"bsp((layouts:$E,tree:$B,kind:[(version:0),(value:Some(Leaf(window:None)),version:1)],window_to_node:{}))",
       "1:177-1:178: Unexpected missing field named `fullscreen` in `Leaf`"},
      {"bsp((layouts:$E,tree:$B,kind:[(version:0),(value:Some(Split(ratio:0.5)),version:1)],window_to_node:{}))",
       "1:176-1:177: Unexpected missing field named `orientation` in `Split`"},
      {"bsp((layouts:$E,tree:$B,kind:[(version:0),(value:Some(split(ratio:0.5)),version:1)],window_to_node:{}))",
       "1:161-1:166: Unexpected variant named `split` in enum `NodeKind`, expected either `Split` or `Leaf` instead"},
      {"bsp((layouts:$E,tree:$B,kind:[(version:0),(value:Some(Split ratio),version:1)],window_to_node:{}))",
       "1:167: Expected opening `(`"},
      {"bsp((layouts:$E,tree:$B,kind:[(version:0),(value:Some(Split(orientation:Vertical,ratio:0.5)),version:1)],"
       "window_to_node:{}))",
       "1:179-1:187: Unexpected variant named `Vertical` in enum `Orientation`, expected either `horizontal` or "
       "`vertical` instead"},
      {"bsp((layouts:$E,tree:$B,kind:[(version:0),(value:Some(Leaf(fullscreen:false,fullscreen_within_gaps:false,"
       "preselected:Some(north))),version:1)],window_to_node:{}))",
       "1:229-1:234: Unexpected variant named `north` in enum `Direction`, expected one of `left`, `right`, `up`, "
       "or `down` instead"},
      {"bsp((layouts:$E,tree:$B,kind:[(version:0),(value:Some(Leaf(fullscreen:false,fullscreen_within_gaps:false,"
       "preselected:None,preselected:None)),version:1)],window_to_node:{}))",
       "1:229-1:240: Unexpected duplicate field named `preselected` in `Leaf`"},
      {"bsp((layouts:$E,tree:$B,kind:$E,window_to_node:[]))", "1:176: Expected opening `{`"},
      {"bsp((layouts:[(version:0),(value:Some(LayoutState[]),version:1)],tree:$B,kind:$E,window_to_node:{}))",
       "1:50: Expected opening `(` for struct `LayoutState`"},
      {"bsp((layouts:$E,tree:(map:$M,data:Components[]),kind:$E,window_to_node:{}))",
       "1:95: Expected opening `(` for struct `Components`"},
      // Scrolling.
      {"scrolling((layouts:[]))", "1:20-1:22: first slot not empty"},
      {"scrolling(())", "1:12-1:13: Unexpected missing field named `layouts` in `ScrollingLayoutSystem`"},
      {"scrolling((layouts:[(version:0),(value:Some((columns:[],column_width_ratio:0.5,fullscreen_within_gaps:[])),"
       "version:1)]))",
       "1:105-1:106: Unexpected missing field named `fullscreen` in `LayoutState`"},
      {"scrolling((layouts:[(version:0),(value:Some((columns:[(node_id:1)],column_width_ratio:0.5,fullscreen:[],"
       "fullscreen_within_gaps:[])),version:1)]))",
       "1:65-1:66: Unexpected missing field named `windows` in `Column`"},
      {"scrolling((layouts:[(version:0),(value:Some((columns:[],column_width_ratio:[],fullscreen:[],"
       "fullscreen_within_gaps:[])),version:1)]))",
       "1:76: Expected float"},
  };
  for (const Case& c : cases) {
    LayoutSystemKind kind;
    EXPECT_EQ(read_error(expand(c.text), [&](ron::Reader& r) { return read_layout_system(r, kind); }), c.error)
        << c.text;
  }
}

}  // namespace
}  // namespace layout_ron_systems_test
