#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "layout_engine/persistence/layout_file.hpp"
#include "layout_file_test_support.hpp"

namespace layout_file_read_test {
namespace {

using namespace layout_file_test;
using namespace quarn_wm::layout::persistence;

// Where two texts first differ, with some text around it.
std::string first_difference(const std::string& a, const std::string& b) {
  std::size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  if (i == a.size() && i == b.size()) return "equal";
  const std::size_t from = i < 60 ? 0 : i - 60;
  return "at " + std::to_string(i) + ":\n  " + a.substr(from, 160) + "\n  " + b.substr(from, 160);
}

velmora::Result<std::string> reread(const std::string& text) {
  auto read = read_layout_text(text);
  if (!read) return std::unexpected(read.error());
  return read->first.serialize_to_string();
}

TEST(LayoutFileRead, EveryKindOfStateRoundTripsByteForByte) {
  Sample s = sample_engine();
  const std::string first = s.engine.serialize_to_string();
  ASSERT_TRUE(first.starts_with("{\"schema_version\":2,\"workspace_layouts\":")) << first;
  EXPECT_TRUE(first.ends_with("\"saved_active_space\":Some(3)}")) << first;
  EXPECT_EQ(first.find_first_of("\n\t\r"), std::string::npos);  // the name's line break is escaped
  for (std::string_view kind : kLayoutSystemNames)
    EXPECT_NE(first.find(std::string(kind) + "(("), std::string::npos) << kind;

  auto read = read_layout_text(first);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->second, 2u);
  const LayoutEngine& back = read->first;
  const std::string second = back.serialize_to_string();
  EXPECT_EQ(second, first) << first_difference(second, first);
  EXPECT_EQ(back.workspace(s.workspaces[1]).name, "Mail \"inbox\"\nline");
  EXPECT_EQ(back.restore_state.persisted_windows, s.engine.restore_state.persisted_windows);
  EXPECT_EQ(back.floating.floating_windows, s.engine.floating.floating_windows);
  EXPECT_EQ(back.restore_state.saved_active_space, kSpace);
  // Every saved window has a place, so every one waits to be found again.
  EXPECT_EQ(back.restore_state.pending_restore_windows.size(), back.restore_state.persisted_windows.size());
  // Settings come back only with finish_loading; the engine starts detached.
  EXPECT_FALSE(back.event_sender);
  EXPECT_FALSE(back.startup_restore_pending);
}

TEST(LayoutFileRead, OlderLayoutSystemFormIsRewrittenAndRead) {
  Sample s = sample_engine();
  const std::string current = s.engine.serialize_to_string();
  // Back to the tagged form: bsp((BODY)) becomes (kind:"bsp",BODY).
  const std::string open = "layout_system:bsp((", close = ")),layout_mode:bsp";
  const std::size_t at = current.find(open), end = current.find(close, at);
  ASSERT_NE(end, std::string::npos) << current;
  const std::string legacy = current.substr(0, at) + "layout_system:(kind:\"bsp\"," +
                             current.substr(at + open.size(), end - at - open.size()) + ")" +
                             current.substr(end + 2);
  ASSERT_FALSE(parse_persisted_layout(legacy));  // only the rewrite makes it readable
  auto again = reread(legacy), expected = reread(current);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, *expected) << first_difference(*again, *expected);
}

// The same text with every record that a variant or a Some holds given by
// its fields alone: `name((field:...))` becomes `name(field:...)`.
std::string unwrapped_variant_records(const std::string& text) {
  auto is_name_char = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  // The closing parenthesis of the one at `open`, strings skipped.
  auto closing = [&](std::size_t open) {
    int depth = 0;
    for (std::size_t i = open; i < text.size(); ++i) {
      if (text[i] == '"') {
        for (++i; text[i] != '"'; ++i)
          if (text[i] == '\\') ++i;
      } else if (text[i] == '(') {
        ++depth;
      } else if (text[i] == ')' && --depth == 0) {
        return i;
      }
    }
    return std::string::npos;
  };
  std::vector<bool> dropped(text.size(), false);
  for (std::size_t i = 1; i + 2 < text.size(); ++i) {
    if (text[i] == '"') {
      for (++i; text[i] != '"'; ++i)
        if (text[i] == '\\') ++i;
      continue;
    }
    if (text[i] != '(' || text[i + 1] != '(' || !is_name_char(text[i - 1])) continue;
    std::size_t j = i + 2;
    while (j < text.size() && is_name_char(text[j])) ++j;
    if (j == i + 2 || text[j] != ':') continue;  // a tuple or a wrapper, no record
    dropped[i + 1] = true;
    dropped[closing(i + 1)] = true;
  }
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (!dropped[i]) out += text[i];
  return out;
}

TEST(LayoutFileRead, RecordsHeldByVariantsAndSomeReadUnwrappedWhenTheFileSaysSo) {
  Sample s = sample_engine();
  const std::string written = s.engine.serialize_to_string();
  const std::string unwrapped = unwrapped_variant_records(written);
  for (std::string_view form : {"traditional(tree:", "bsp(layouts:", "stack(inner:", "master_stack(inner:",
                                "scrolling(layouts:", "floating(inner:", "Some(idx:", "Some(pid:", "Some(root:",
                                "Some(parent:"})
    EXPECT_NE(unwrapped.find(form), std::string::npos) << form << " in " << unwrapped;

  auto read = read_layout_text("#![enable(unwrap_variant_newtypes)]\n" + unwrapped);
  ASSERT_TRUE(read) << read.error();
  const std::string again = read->first.serialize_to_string();
  EXPECT_EQ(again, written) << first_difference(again, written);

  // Without the extension the first unwrapped record is refused.
  auto refused = read_layout_text(unwrapped);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("but found"), std::string::npos) << refused.error();
}

// Broken state, written out and offered to the loader.
TEST(LayoutFileRead, BrokenStateIsRefusedWithItsReason) {
  const VirtualWorkspaceId missing{40, 1};
  struct Case {
    const char* expected;
    std::function<void(Sample&)> spoil;
  } cases[] = {
      {"invalid workspace topology: native space 5 has no virtual workspaces",
       [](Sample& s) { s.engine.virtual_workspace_manager.workspaces_by_space[kOtherSpace].clear(); }},
      {"invalid workspace topology: native space 3 references missing workspace VirtualWorkspaceId(40v1)",
       [&](Sample& s) { s.engine.virtual_workspace_manager.workspaces_by_space[kSpace].push_back(missing); }},
      {"invalid workspace topology: workspace VirtualWorkspaceId(7v1) belongs to space 5 but is indexed under 3",
       [](Sample& s) { s.engine.virtual_workspace_manager.workspaces_by_space[kSpace].push_back(s.other); }},
      {"invalid workspace topology: workspace VirtualWorkspaceId(1v1) is indexed more than once",
       [](Sample& s) {
         s.engine.virtual_workspace_manager.workspaces_by_space[kSpace].push_back(s.workspaces[0]);
       }},
      {"invalid workspace topology: native space 3 has an invalid previous workspace",
       [](Sample& s) { s.engine.virtual_workspace_manager.active_workspace_per_space[kSpace].previous = s.other; }},
      {"invalid workspace topology: native space 5 has no active workspace",
       [](Sample& s) { s.engine.virtual_workspace_manager.active_workspace_per_space.erase(kOtherSpace); }},
      {"invalid workspace topology: active workspace state references unknown native space 9",
       [](Sample& s) {
         s.engine.virtual_workspace_manager.active_workspace_per_space[SpaceId{9}] = {std::nullopt, s.other};
       }},
      {"invalid workspace layouts: workspace VirtualWorkspaceId(2v1) on native space 3 has no layout state",
       [](Sample& s) { s.engine.workspace_layouts.layouts.erase({kSpace, s.workspaces[1]}); }},
      {"invalid workspace layouts: layout for workspace VirtualWorkspaceId(7v1) is stored under native space 3 "
       "instead of 5",
       [](Sample& s) {
         s.engine.workspace_layouts.layouts[{kSpace, s.other}] =
             s.engine.workspace_layouts.layouts.at({kOtherSpace, s.other});
       }},
      {"invalid workspace layouts: workspace VirtualWorkspaceId(1v1) has no configuration for its active display "
       "size",
       [](Sample& s) { s.engine.workspace_layouts.info(kSpace, s.workspaces[0])->active_size = {1, 1}; }},
      {"invalid workspace layouts: workspace VirtualWorkspaceId(3v1) references missing layout LayoutId(30v1)",
       [](Sample& s) { s.engine.workspace_layouts.info(kSpace, s.workspaces[2])->last_saved = LayoutId{30, 1}; }},
      {"invalid floating positions: floating frame for window WindowId { pid: -4, idx: 9 } references missing "
       "workspace VirtualWorkspaceId(40v1)",
       [&](Sample& s) { s.engine.floating_positions.insert(kSpace, missing, s.floating_window, {0, 0, 1, 1}); }},
      {"invalid floating positions: window WindowId { pid: -4, idx: 9 } has an invalid floating frame",
       [](Sample& s) {
         s.engine.floating_positions.positions.begin()->second.x = std::numeric_limits<double>::infinity();
       }},
      {"window WindowId { pid: -4, idx: 9 } has an invalid persisted size",
       [](Sample& s) {
         s.engine.restore_state.persisted_windows[s.floating_window].height = -1;
       }},
      {"window WindowId { pid: -4, idx: 9 } has an invalid persisted size",
       [](Sample& s) {
         s.engine.restore_state.persisted_windows[s.floating_window].width = std::nan("");
       }},
  };
  for (const Case& c : cases) {
    Sample s = sample_engine();
    c.spoil(s);
    auto read = read_layout_text(s.engine.serialize_to_string());
    ASSERT_FALSE(read) << c.expected;
    EXPECT_EQ(read.error(), c.expected);
    // Saving the same state is refused with the unwrapped reason, before any file is touched.
    const auto saved = s.engine.save("/nonexistent-folder/layout.ron");
    ASSERT_FALSE(saved);
    EXPECT_TRUE(std::string(c.expected).ends_with(saved.error())) << saved.error();
  }
}

TEST(LayoutFileRead, SizesOfZeroAndNegativeZeroAreAccepted) {
  Sample s = sample_engine();
  s.engine.restore_state.persisted_windows[s.floating_window].width = 0;
  s.engine.restore_state.persisted_windows[s.floating_window].height = -0.0;
  s.engine.floating_positions.positions.begin()->second.width = -0.0;
  EXPECT_TRUE(read_layout_text(s.engine.serialize_to_string()));
}

TEST(LayoutFileRead, TextLevelFaultsAreRefused) {
  const std::string good = sample_engine().engine.serialize_to_string();
  auto replaced = [&](std::string_view from, std::string_view to) {
    std::string t = good;
    const std::size_t at = t.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? t : t.replace(at, from.size(), to);
  };
  struct Case {
    std::string text;
    std::string expected;
  } cases[] = {
      {replaced("\"schema_version\":2", "\"schema_version\":3"),
       "layout schema version 3 is newer than supported version 2"},
      {replaced("\"schema_version\":2,", ""), ""},  // no version: read as 0
      {"{}", "Unexpected missing field named `workspace_layouts`"},
      {"(schema_version:2)", "Expected opening `{`"},
      {good + "x", "Non-whitespace trailing characters"},
      {replaced("\"floating\":", "\"floating\":(floating_windows:[]),\"floating\":"),
       "Unexpected duplicate field named `floating`"},
      {replaced("\"saved_active_space\":Some(3)", "\"saved_active_space\":Some(3),\"saved_active_space\":3"),
       "Unexpected duplicate field named `saved_active_space`"},
  };
  for (const Case& c : cases) {
    auto read = read_layout_text(c.text);
    if (c.expected.empty()) {
      ASSERT_TRUE(read) << read.error();
      EXPECT_EQ(read->second, 0u);
      continue;
    }
    ASSERT_FALSE(read) << c.expected;
    EXPECT_NE(read.error().find(c.expected), std::string::npos) << read.error();
  }
}

TEST(LayoutFileRead, StateTheFileCannotBackIsRebuilt) {
  Sample s = sample_engine();
  const VirtualWorkspaceId first = s.workspaces[0];
  const LayoutId layout = *s.engine.workspace_layouts.active(kSpace, first);
  // A window a layout names without a fingerprint, a floating window without
  // a frame, and one floating window with frames in two places.
  const WindowId unknown = win(100, 77);
  (void)s.engine.workspace_tree(first).add_window_after_selection(layout, unknown);
  const WindowId frameless = win(9, 1);
  s.engine.floating.add_floating(frameless);
  s.engine.restore_state.persisted_windows[frameless] = fingerprint("frameless");
  s.engine.floating_positions.insert(kSpace, s.workspaces[1], s.floating_window, {1, 2, 3, 4});

  auto read = read_layout_text(s.engine.serialize_to_string());
  ASSERT_TRUE(read) << read.error();
  const LayoutEngine& e = read->first;
  EXPECT_FALSE(*e.workspace_tree(first).contains_window(layout, unknown));
  EXPECT_FALSE(e.floating.is_floating(frameless));
  EXPECT_TRUE(e.floating.is_floating(s.floating_window));
  ASSERT_EQ(e.floating_positions.positions.size(), 1u);
  EXPECT_EQ(e.floating_positions.positions.begin()->first.workspace, first);  // the smaller place
  EXPECT_FALSE(e.restore_state.pending_restore_windows.contains(frameless));  // placed nowhere
}

TEST(LayoutFileRead, LastFocusedWindowsWithoutAPlaceThereAreCleared) {
  Sample s = sample_engine();
  auto& store = s.engine.virtual_workspace_manager;
  const WindowId elsewhere = *store.workspace(s.workspaces[1])->last_focused;
  store.workspace(s.workspaces[0])->last_focused = elsewhere;
  auto read = read_layout_text(s.engine.serialize_to_string());
  ASSERT_TRUE(read) << read.error();
  EXPECT_FALSE(read->first.workspace(s.workspaces[0]).last_focused);
  EXPECT_EQ(read->first.workspace(s.workspaces[1]).last_focused, elsewhere);
}

}  // namespace

namespace {

// Trees whose links, selection or windows do not hold together are refused
// before anything walks them (a walk would hang or stop the window manager).
TEST(LayoutFileRead, BrokenTreesAreRefused) {
  const std::string good = sample_engine().engine.serialize_to_string();
  auto replaced = [&](std::string_view from, std::string_view to) {
    std::string t = good;
    const std::size_t at = t.find(from);  // the first: in the traditional workspace
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? t : t.replace(at, from.size(), to);
  };
  const std::string in_first = "invalid layout state: workspace VirtualWorkspaceId(1v1): ";
  struct Case {
    std::string text;
    std::string expected;
  } cases[] = {
      {replaced("first_child:Some((idx:2,version:1))", "first_child:Some((idx:40,version:1))"),
       in_first + "node NodeId(1v1) links to missing node NodeId(40v1)"},
      {replaced("next_sibling:None,first_child:None,last_child:None)),version:1),(value:Some((parent:None",
                "next_sibling:Some((idx:2,version:1)),first_child:None,last_child:None)),version:1),"
                "(value:Some((parent:None"),
       in_first + "child links of node NodeId(1v1) do not agree with its children"},
      {replaced("(Some((idx:5,version:1)),\"layout_root\")", "(Some((idx:1,version:1)),\"layout_root\")"),
       in_first + "node NodeId(1v1) is reached twice (a cycle or a node shared by layouts)"},
      {replaced("(Some((idx:1,version:1)),\"layout_root\")", "(Some((idx:99,version:1)),\"layout_root\")"),
       in_first + "layout LayoutId(1v1) names missing root node NodeId(99v1)"},
      {replaced("(Some((idx:1,version:1)),\"layout_root\")", "(None,\"layout_root\")"),
       in_first + "layout LayoutId(1v1) has no root node"},
      {replaced("selected_child:(idx:4,version:1)", "selected_child:(idx:6,version:1)"),
       in_first + "selection of node NodeId(1v1) names NodeId(6v1), which is not one of its children"},
      {replaced("windows:[(pid:104,idx:14)]", "windows:[(pid:104,idx:13)]"),
       "invalid layout state: workspace VirtualWorkspaceId(5v1): window WindowId { pid: 104, idx: 13 } is entered "
       "twice in layout LayoutId(1v1)"},
      // A scrolling strip's numbers must be numbers.
      {replaced("column_width_ratio:0.7", "column_width_ratio:NaN"),
       "invalid layout state: workspace VirtualWorkspaceId(5v1): column_width_ratio in layout LayoutId(1v1) is not a "
       "finite number"},
      {replaced("width_offset:0.0", "width_offset:inf"),
       "invalid layout state: workspace VirtualWorkspaceId(5v1): a column's width_offset in layout LayoutId(1v1) is "
       "not a finite number"},
  };
  for (const Case& c : cases) {
    auto read = read_layout_text(c.text);
    ASSERT_FALSE(read) << c.expected;
    EXPECT_EQ(read.error(), c.expected);
  }
}

}  // namespace
}  // namespace layout_file_read_test
