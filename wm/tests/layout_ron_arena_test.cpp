// Arena keys and whole arenas in the layout file: what a round trip keeps
// (vacant versions, the order the free chain hands slots out again) and the
// slot lists refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "layout_engine/persistence/ron_forms.hpp"
#include "layout_engine/tree.hpp"
#include "layout_ron_support.hpp"

namespace layout_ron_arena_test {
namespace {

using namespace quarn_wm::layout;
using namespace quarn_wm::layout::persistence;
using layout_ron_test::read_error;
using layout_ron_test::written;

using Arena = GenArena<std::uint32_t, NodeId>;
using Secondary = SecondaryMap<NodeId, std::uint32_t>;

bool write_number(ron::Writer& w, std::uint32_t n) {
  w.integer(n);
  return true;
}
bool read_number(ron::Reader& r, std::uint32_t& n) { return r.read_integer(n); }

std::string write_arena(const Arena& a) {
  return written([&](ron::Writer& w) { return write_slot_arena(w, a, write_number); });
}
std::string write_secondary(const Secondary& m) {
  return written([&](ron::Writer& w) { return write_secondary_arena(w, m, write_number); });
}

// Reads the text as an arena and writes it again ("error: ..." when refused).
std::string arena_round_trip(std::string_view text) {
  Arena a;
  std::string e = read_error(text, [&](ron::Reader& r) { return read_slot_arena(r, a, read_number); });
  return e.empty() ? write_arena(a) : "error: " + e;
}
std::string secondary_round_trip(std::string_view text) {
  Secondary m;
  std::string e = read_error(text, [&](ron::Reader& r) { return read_secondary_arena(r, m, read_number); });
  return e.empty() ? write_secondary(m) : "error: " + e;
}

TEST(LayoutRonArena, SlotListsReadAndWrittenBack) {
  struct Case {
    const char* text;
    const char* arena;      // read as a slot arena, written again
    const char* secondary;  // read as a secondary arena, written again
  };
  const Case cases[] = {
      {"[(value:None,version:0)]", "[(value:None,version:0)]", "[(value:None,version:0)]"},
      // A sentinel with another even version; slot 0 is always version 0.
      {"[(value:None,version:6)]", "[(value:None,version:0)]", "[(value:None,version:0)]"},
      // Vacant slots keep their versions only in a slot arena.
      {"[(value:None,version:0),(value:None,version:4),(value:Some(7),version:3),(version:8)]",
       "[(value:None,version:0),(value:None,version:4),(value:Some(7),version:3),(value:None,version:8)]",
       "[(value:None,version:0),(value:None,version:0),(value:Some(7),version:3),(value:None,version:0)]"},
      // Lenient forms: names, field order, unknown fields, comments, trailing commas.
      {"[ SlotEntry(version:0), /* c */ (version:1, value:Some(9,), extra:[1,2]), ]",
       "[(value:None,version:0),(value:Some(9),version:1)]", "[(value:None,version:0),(value:Some(9),version:1)]"},
      {"#![enable(implicit_some)] [(value:None,version:0),(value:5,version:1)]",
       "[(value:None,version:0),(value:Some(5),version:1)]", "[(value:None,version:0),(value:Some(5),version:1)]"},
      // Refused.
      {"[]", "error: 1:1-1:3: first slot not empty", "error: 1:1-1:3: first slot not empty"},
      {"[(value:Some(1),version:1)]", "error: 1:1-1:28: first slot not empty",
       "error: 1:1-1:28: first slot not empty"},
      {"[(value:None,version:0),(value:Some(1),version:2)]",
       "error: 1:25-1:50: inconsistent occupation in Slot", "error: 1:25-1:50: inconsistent occupation in Slot"},
      {"[(value:None,version:0),(version:3)]", "error: 1:25-1:36: inconsistent occupation in Slot",
       "error: 1:25-1:36: inconsistent occupation in Slot"},
      {"[(value:None,version:0),(value:None)]",
       "error: 1:36-1:37: Unexpected missing field named `version` in `SlotEntry`",
       "error: 1:36-1:37: Unexpected missing field named `version` in `SlotEntry`"},
      {"[(version:0,version:0)]", "error: 1:13-1:20: Unexpected duplicate field named `version` in `SlotEntry`",
       "error: 1:13-1:20: Unexpected duplicate field named `version` in `SlotEntry`"},
      {"[Slot(version:0)]", "error: 1:2-1:6: Expected struct `SlotEntry` but found `Slot`",
       "error: 1:2-1:6: Expected struct `SlotEntry` but found `Slot`"},
      {"[(version:-2)]", "error: 1:11-1:13: Integer is out of bounds", "error: 1:11-1:13: Integer is out of bounds"},
      {"[(value:7,version:1)]", "error: 1:9: Expected option", "error: 1:9: Expected option"},
      {"[(version:0)", "error: 1:13: Unexpected end of RON", "error: 1:13: Unexpected end of RON"},
      {"(version:0)", "error: 1:1: Expected opening `[`", "error: 1:1: Expected opening `[`"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(arena_round_trip(c.text), c.arena) << c.text;
    EXPECT_EQ(secondary_round_trip(c.text), c.secondary) << c.text;
  }
}

TEST(LayoutRonArena, ReadArenaRefillsTheHighestVacantSlotFirst) {
  Arena a;
  ASSERT_EQ(read_error("[(version:0),(value:Some(1),version:1),(version:2),(version:4),(value:Some(4),version:1)]",
                       [&](ron::Reader& r) { return read_slot_arena(r, a, read_number); }),
            "");
  EXPECT_EQ(a.size(), 2u);
  EXPECT_EQ(a.insert(10), (NodeId{3, 5}));
  EXPECT_EQ(a.insert(11), (NodeId{2, 3}));
  EXPECT_EQ(a.insert(12), (NodeId{5, 1}));
  EXPECT_EQ(*a.get(NodeId{1, 1}), 1u);
  EXPECT_EQ(*a.get(NodeId{4, 1}), 4u);
}

TEST(LayoutRonArena, RemovedElementKeepsItsSlotVersionThroughTheFile) {
  Arena a;
  EXPECT_EQ(write_arena(a), "[(value:None,version:0)]");
  NodeId first = a.insert(1);
  a.remove(first);
  const std::string text = write_arena(a);
  EXPECT_EQ(text, "[(value:None,version:0),(value:None,version:2)]");
  Arena back;
  ASSERT_EQ(read_error(text, [&](ron::Reader& r) { return read_slot_arena(r, back, read_number); }), "");
  EXPECT_EQ(back.insert(2), (NodeId{1, 3}));
  // A new arena read from the empty list gives its first element slot 1.
  Arena empty;
  ASSERT_EQ(read_error("[(value:None,version:0)]", [&](ron::Reader& r) { return read_slot_arena(r, empty, read_number); }),
            "");
  EXPECT_EQ(empty.insert(3), (NodeId{1, 1}));
}

TEST(LayoutRonArena, SecondaryArenaKeepsItsLengthAndDropsStaleVersions) {
  Secondary m;
  EXPECT_EQ(write_secondary(m), "[(value:None,version:0)]");
  m.insert(NodeId{3, 5}, 30);
  m.insert(NodeId{1, 1}, 10);
  m.erase(NodeId{1, 1});
  EXPECT_EQ(write_secondary(m), "[(value:None,version:0),(value:None,version:0),(value:None,version:0),"
                                "(value:Some(30),version:5)]");
  Secondary back;
  ASSERT_EQ(read_error(write_secondary(m), [&](ron::Reader& r) { return read_secondary_arena(r, back, read_number); }),
            "");
  EXPECT_EQ(back.size(), 1u);
  EXPECT_EQ(*back.get(NodeId{3, 5}), 30u);
  EXPECT_EQ(back.get(NodeId{3, 3}), nullptr);
}

TEST(LayoutRonArena, KeysAreNormalisedToOddVersions) {
  struct Case {
    const char* text;
    NodeId key;
    const char* error;
  };
  const Case cases[] = {
      {"(idx:7,version:4)", {7, 5}, ""},
      {"(version:1,idx:2)", {2, 1}, ""},
      {"SlotKey(idx:2,version:1,)", {2, 1}, ""},
      {"(idx:4294967295,version:8)", {4294967295u, 1}, ""},
      {"(idx:1,version:1,extra:[1,2])", {1, 1}, ""},
      {"(idx:3)", {}, "1:7-1:8: Unexpected missing field named `version` in `SlotKey`"},
      {"()", {}, "1:2-1:3: Unexpected missing field named `idx` in `SlotKey`"},
      {"(idx:1,idx:1,version:1)", {}, "1:8-1:11: Unexpected duplicate field named `idx` in `SlotKey`"},
      {"Key(idx:1,version:1)", {}, "1:1-1:4: Expected struct `SlotKey` but found `Key`"},
      {"[1,1]", {}, "1:1: Expected opening `(` for struct `SlotKey`"},
      {"(idx:1,version:4294967296)", {}, "1:16-1:26: Integer is out of bounds"},
  };
  for (const Case& c : cases) {
    NodeId key;
    EXPECT_EQ(read_error(c.text, [&](ron::Reader& r) { return read_key(r, key); }), c.error) << c.text;
    if (!*c.error) {
      EXPECT_EQ(key, c.key) << c.text;
    }
  }
  EXPECT_EQ(written([](ron::Writer& w) { return write_key(w, NodeId{4, 1}); }), "(idx:4,version:1)");
}

TEST(LayoutRonArena, OptionalKeys) {
  struct Case {
    const char* text;
    NodeId key;  // version 0: absent
    const char* error;
  };
  const Case cases[] = {
      {"None", {}, ""},
      {"Some((idx:2,version:1))", {2, 1}, ""},
      {"Some((idx:2,version:2),)", {2, 3}, ""},
      {"#![enable(implicit_some)](idx:2,version:1)", {2, 1}, ""},
      {"(idx:2,version:1)", {}, "1:1: Expected option"},
      {"Some((idx:2,version:1)", {}, "1:23: Unexpected end of RON"},
      // A Some holding the record may give its fields directly under
      // unwrap_variant_newtypes; the record's own parentheses and name still read.
      {"#![enable(unwrap_variant_newtypes)]Some(idx:2,version:1)", {2, 1}, ""},
      {"#![enable(unwrap_variant_newtypes)] Some( version : 1 , idx : 2 , )", {2, 1}, ""},
      {"#![enable(unwrap_variant_newtypes)]Some((idx:2,version:1))", {2, 1}, ""},
      {"#![enable(unwrap_variant_newtypes)]Some(SlotKey(idx:2,version:1))", {2, 1}, ""},
      {"#![enable(unwrap_variant_newtypes,implicit_some)](idx:2,version:1)", {2, 1}, ""},
      {"#![enable(unwrap_variant_newtypes)]Some(idx:2)", {},
       "1:46-1:47: Unexpected missing field named `version` in `SlotKey`"},
      {"#![enable(unwrap_variant_newtypes)]Some(idx:2,version:1", {}, "1:56: Unexpected end of RON"},
      {"Some(idx:2,version:1)", {}, "1:6-1:9: Expected struct `SlotKey` but found `idx`"},
  };
  for (const Case& c : cases) {
    NodeId key{9, 9};
    EXPECT_EQ(read_error(c.text, [&](ron::Reader& r) { return read_optional_key(r, key); }), c.error) << c.text;
    if (!*c.error) {
      EXPECT_EQ(key, c.key) << c.text;
    }
  }
  EXPECT_EQ(written([](ron::Writer& w) { return write_optional_key(w, NodeId{}); }), "None");
  EXPECT_EQ(written([](ron::Writer& w) { return write_optional_key(w, std::optional<NodeId>(NodeId{2, 3})); }),
            "Some((idx:2,version:3))");
}

}  // namespace
}  // namespace layout_ron_arena_test
