// The small values of the layout file: rectangles, display sizes, space
// identifiers, window lists and frame maps, and the record file's
// transaction and display forms.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "layout_engine/engine_state.hpp"
#include "layout_engine/persistence/value_forms.hpp"
#include "layout_ron_support.hpp"

namespace layout_ron_values_test {
namespace {

using namespace quarn_wm::layout;
using namespace quarn_wm::layout::persistence;
using layout_ron_test::read_error;
using layout_ron_test::written;
using quarn_protocol::DisplaySelector;

TEST(LayoutRonValues, RectanglesAreWrittenWithFloats) {
  EXPECT_EQ(written([](ron::Writer& w) { return write_rect(w, {0, 0, 800, 600}); }),
            "(origin:(x:0.0,y:0.0),size:(width:800.0,height:600.0))");
  EXPECT_EQ(written([](ron::Writer& w) {
              return write_rect(w, {std::nan(""), -0.0, 0.5, std::numeric_limits<double>::infinity()});
            }),
            "(origin:(x:NaN,y:-0.0),size:(width:0.5,height:inf))");
  EXPECT_EQ(written([](ron::Writer& w) { return write_rect_size(w, {3, 4.25}); }), "(width:3.0,height:4.25)");
}

TEST(LayoutRonValues, RectangleForms) {
  const Rect expected{0, 25, 800, 575};
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"(origin:(x:0.0,y:25.0),size:(width:800.0,height:575.0))", ""},
      {"(size:(height:575.0,width:800.0),origin:(y:25.0,x:0.0))", ""},
      {"(origin:(x:0,y:25),size:(width:800,height:575),z:7,)", ""},
      {"CGRectDef(origin:CGPointDef(x:0.0,y:25.0),size:CGSizeDef(width:800.0,height:575.0))", ""},
      {"(origin:(x:0.0,y:25.0))", "1:23-1:24: Unexpected missing field named `size` in `CGRectDef`"},
      {"(origin:(x:0.0),size:(width:1.0,height:1.0))", "1:15-1:16: Unexpected missing field named `y` in `CGPointDef`"},
      {"(origin:(x:0.0,y:1.0),size:(width:1.0,width:1.0,height:1.0))",
       "1:39-1:44: Unexpected duplicate field named `width` in `CGSizeDef`"},
      {"Rect(origin:(x:0.0,y:25.0),size:(width:800.0,height:575.0))", "1:1-1:5: Expected struct `CGRectDef` but found `Rect`"},
      {"(origin:(x:\"0\",y:25.0),size:(width:800.0,height:575.0))", "1:12: Expected float"},
  };
  for (const Case& c : cases) {
    Rect r{};
    EXPECT_EQ(read_error(c.text, [&](ron::Reader& rr) { return read_rect(rr, r); }), c.error) << c.text;
    if (!*c.error) {
      EXPECT_EQ(r, expected) << c.text;
    }
  }
}

TEST(LayoutRonValues, DisplaySizesAreWholeNumbers) {
  EXPECT_EQ(written([](ron::Writer& w) { return write_size(w, Size{800, -600}); }), "(width:800,height:-600)");
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"(height:600,width:800)", ""},
      {"Size(width:800,height:600,depth:1)", ""},
      {"(width:800)", "1:11-1:12: Unexpected missing field named `height` in `Size`"},
      {"(width:800,height:3000000000)", "1:19-1:29: Integer is out of bounds"},
      {"(width:800.0,height:600)", "1:11: Expected comma"},
  };
  for (const Case& c : cases) {
    Size s;
    EXPECT_EQ(read_error(c.text, [&](ron::Reader& r) { return read_size(r, s); }), c.error) << c.text;
    if (!*c.error) {
      EXPECT_EQ(s, (Size{800, 600})) << c.text;
    }
  }
}

TEST(LayoutRonValues, SpaceIdentifiersKeepTheirParentheses) {
  EXPECT_EQ(written([](ron::Writer& w) { return write_space_id(w, SpaceId{3}); }), "(3)");
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"SpaceId(3)", ""},
      {"(3)", ""},
      {"( 3 , )", ""},
      {"#![enable(unwrap_newtypes)] 3", ""},
      {"3", "1:1: Expected opening `(` for struct `SpaceId`"},
      {"(3,4)", "1:4: Expected closing `)`"},
      {"(-3)", "1:2-1:4: Integer is out of bounds"},
  };
  for (const Case& c : cases) {
    SpaceId s;
    EXPECT_EQ(read_error(c.text, [&](ron::Reader& r) { return read_space_id(r, s); }), c.error) << c.text;
    if (!*c.error) {
      EXPECT_EQ(s.value, 3u) << c.text;
    }
  }
}

TEST(LayoutRonValues, WindowListsSetsAndOptionals) {
  std::vector<WindowId> list;
  ASSERT_EQ(read_error(R"([(pid:612,idx:4),[1,2],"WindowId { pid: -1, idx: 1 }",])",
                       [&](ron::Reader& r) { return read_window_ids(r, list); }),
            "");
  EXPECT_EQ(written([&](ron::Writer& w) { return write_window_ids(w, list); }),
            "[(pid:612,idx:4),(pid:1,idx:2),(pid:-1,idx:1)]");

  std::set<WindowId, WindowIdLess> set;
  ASSERT_EQ(read_error("[(pid:700,idx:1),(pid:-1,idx:9),(pid:700,idx:1)]",
                       [&](ron::Reader& r) { return read_window_set(r, set); }),
            "");
  EXPECT_EQ(written([&](ron::Writer& w) { return write_window_set(w, set); }), "[(pid:-1,idx:9),(pid:700,idx:1)]");

  EXPECT_EQ(read_error("[(pid:1,idx:0)]", [&](ron::Reader& r) { return read_window_ids(r, list); }),
            "1:2-1:15: idx must be non-zero");
  EXPECT_EQ(read_error("[(pid:1,idx:2) (pid:1,idx:3)]", [&](ron::Reader& r) { return read_window_ids(r, list); }),
            "1:16: Expected comma");

  std::optional<WindowId> one;
  EXPECT_EQ(read_error("Some((pid:5,idx:6))", [&](ron::Reader& r) { return read_optional_window_id(r, one); }), "");
  EXPECT_EQ(one, (WindowId{5, 6}));
  EXPECT_EQ(written([&](ron::Writer& w) { return write_optional_window_id(w, one); }), "Some((pid:5,idx:6))");
  EXPECT_EQ(read_error("None", [&](ron::Reader& r) { return read_optional_window_id(r, one); }), "");
  EXPECT_EQ(one, std::nullopt);
  EXPECT_EQ(read_error("(pid:5,idx:6)", [&](ron::Reader& r) { return read_optional_window_id(r, one); }),
            "1:1: Expected option");
}

TEST(LayoutRonValues, WindowFrameMaps) {
  std::unordered_map<WindowId, Rect> frames;
  ASSERT_EQ(read_error(R"({(pid:812,idx:3):(origin:(x:1.0,y:2.0),size:(width:3.0,height:4.0)),
                          "WindowId { pid: 812, idx: 3 }":(origin:(x:40.0,y:60.0),size:(width:900.0,height:700.0)),})",
                       [&](ron::Reader& r) { return read_window_frames(r, frames); }),
            "");
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(written([&](ron::Writer& w) { return write_window_frames(w, frames); }),
            "{(pid:812,idx:3):(origin:(x:40.0,y:60.0),size:(width:900.0,height:700.0))}");
  EXPECT_EQ(written([](ron::Writer& w) { return write_window_frames(w, {}); }), "{}");
  EXPECT_EQ(read_error("[]", [&](ron::Reader& r) { return read_window_frames(r, frames); }),
            "1:1: Expected opening `{`");
}

TEST(LayoutRonValues, RecordFileElements) {
  auto tuple = [](std::optional<std::uint32_t> tx) {
    return written([&](ron::Writer& w) {
      if (!w.open_tuple()) return false;
      w.element();
      w.integer(1);
      w.element();
      w.integer(2);
      if (!write_optional_transaction_element(w, tx)) return false;
      w.close();
      return true;
    });
  };
  EXPECT_EQ(tuple(17), "(1,2,Some((17)))");
  EXPECT_EQ(tuple(std::nullopt), "(1,2,None)");
  auto selector = [](const DisplaySelector& s) {
    return written([&](ron::Writer& w) { return write_display_selector(w, s); });
  };
  EXPECT_EQ(selector(DisplaySelector::index(1)), "1");
  EXPECT_EQ(selector(DisplaySelector::direction(quarn_protocol::Direction::left)), "left");
  EXPECT_EQ(selector(DisplaySelector::identifier("A\"B")), R"("A\"B")");
}

}  // namespace
}  // namespace layout_ron_values_test
