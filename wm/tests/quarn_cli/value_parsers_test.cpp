// quarn-cli's own readings of window ids, events, directions, window-server
// ids and layout paths.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "value_parsers.hpp"

namespace value_parsers_test {
namespace {

using namespace quarn_cli;
using quarn_protocol::WindowId;

std::string invalid_window_id(std::string_view quoted) {
  return "Invalid window id '" + std::string(quoted) +
         "'; expected `{\"pid\":123,\"idx\":456}` or `WindowId { pid: 123, idx: 456 }`";
}

TEST(ValueParsers, WindowIdsComeAsJsonObjectsPairsOrDebugText) {
  struct Case {
    std::string text;
    std::optional<WindowId> id;  // nothing: refused, quoting `quoted`
    std::string quoted;
  };
  const std::vector<Case> cases = {
      {R"(  {"pid":-5,"idx":7}  )", WindowId{-5, 7}, ""},
      {"[12,3]", WindowId{12, 3}, ""},
      {R"({"title":"x","idx":4,"pid":9})", WindowId{9, 4}, ""},
      {R"({"pid":1,"idx":2,"pid":3})", WindowId{3, 2}, ""},
      {"WindowId { pid: 1, idx: 2 }", WindowId{1, 2}, ""},
      {R"("WindowId { pid: 1, idx: 2 }")", WindowId{1, 2}, ""},
      {"WindowId { pid: -2147483648, idx: +4294967295 }", WindowId{INT32_MIN, 4294967295u}, ""},
      {"[1,2,3]", std::nullopt, "[1,2,3]"},
      {R"({"pid":1,"idx":0})", std::nullopt, R"({"pid":1,"idx":0})"},
      {R"({"pid":1})", std::nullopt, R"({"pid":1})"},
      {R"({"pid":1.0,"idx":2})", std::nullopt, R"({"pid":1.0,"idx":2})"},
      {R"({"pid":"1","idx":2})", std::nullopt, R"({"pid":"1","idx":2})"},
      {R"({"pid":2147483648,"idx":2})", std::nullopt, R"({"pid":2147483648,"idx":2})"},
      {R"([1,2] x)", std::nullopt, "[1,2] x"},
      {"WindowId{pid:1,idx:2}", std::nullopt, "WindowId{pid:1,idx:2}"},
      {"WindowId { pid: 1, idx: 0 }", std::nullopt, "WindowId { pid: 1, idx: 0 }"},
      {"null", std::nullopt, "null"},
      {" \t ", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    auto got = parse_window_id(c.text);
    if (c.id) {
      ASSERT_TRUE(got) << c.text << ": " << got.error();
      EXPECT_EQ(*got, *c.id) << c.text;
    } else {
      ASSERT_FALSE(got) << c.text;
      EXPECT_EQ(got.error(), invalid_window_id(c.quoted));
    }
  }
}

TEST(ValueParsers, EventNamesAndDirectionsIgnoreAsciiCaseAndSurroundingSpace) {
  using quarn_protocol::Direction;
  using quarn_protocol::EventKind;
  EXPECT_EQ(parse_event_kind("Focused_Window_CHANGED"), EventKind::focused_window_changed);
  EXPECT_EQ(parse_event_kind("  *\n"), EventKind::all);
  EXPECT_EQ(parse_event_kind("ALL").error(),
            "Invalid event 'all'; expected workspace_changed, windows_changed, window_title_changed, "
            "focused_window_changed, stacks_changed, layout_changed, selection_changed, binding_mode_changed, or *");
  EXPECT_EQ(parse_focus_direction(" LEFT "), Direction::left);
  EXPECT_EQ(parse_focus_direction("Down"), Direction::down);
  EXPECT_EQ(parse_focus_direction("North").error(), "Invalid focus direction 'north'; must be left, right, up, or down");
}

TEST(ValueParsers, WindowServerIdsAreDecimalOrHexAfterEveryLeadingPrefix) {
  struct Case {
    std::string text;
    std::optional<std::uint32_t> id;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"0x1F", 31u, ""},
      {"0x+1F", 31u, ""},
      {"0x0x10", 16u, ""},
      {"+42", 42u, ""},
      {" 7 ", 7u, ""},
      {"0xffffffff", 4294967295u, ""},
      {"4294967295", 4294967295u, ""},
      {"0x100000000", std::nullopt, "Invalid hexadecimal window server id: 0x100000000"},
      {"4294967296", std::nullopt, "Invalid window server id: 4294967296"},
      {"0X1F", std::nullopt, "Invalid window server id: 0X1F"},
      {"0x", std::nullopt, "Invalid hexadecimal window server id: 0x"},
      {"0x0x", std::nullopt, "Invalid hexadecimal window server id: 0x0x"},
      {"0x+", std::nullopt, "Invalid hexadecimal window server id: 0x+"},
      {"0x1g", std::nullopt, "Invalid hexadecimal window server id: 0x1g"},
      {"-1", std::nullopt, "Invalid window server id: -1"},
      {"+", std::nullopt, "Invalid window server id: +"},
      {"", std::nullopt, "window_server_id cannot be empty"},
      {"   ", std::nullopt, "window_server_id cannot be empty"},
  };
  for (const auto& c : cases) {
    auto got = parse_window_server_id(c.text);
    if (c.id) {
      ASSERT_TRUE(got) << c.text << ": " << got.error();
      EXPECT_EQ(*got, *c.id) << c.text;
    } else {
      ASSERT_FALSE(got) << c.text;
      EXPECT_EQ(got.error(), c.error);
    }
  }
}

TEST(ValueParsers, LayoutPathsAreJoinedToTheWorkingDirectoryAsWritten) {
  const WorkingDirectory home = [] { return std::expected<std::string, std::string>("/Users/u"); };
  EXPECT_EQ(resolve_layout_path("/abs/a.ron", home)->string(), "/abs/a.ron");
  EXPECT_EQ(resolve_layout_path("layouts/a.ron", home)->string(), "/Users/u/layouts/a.ron");
  EXPECT_EQ(resolve_layout_path("../a.ron", home)->string(), "/Users/u/../a.ron");
  EXPECT_EQ(resolve_layout_path("~/a.ron", home)->string(), "/Users/u/~/a.ron");
  const WorkingDirectory gone = [] {
    return std::expected<std::string, std::string>(std::unexpect, "No such file or directory (os error 2)");
  };
  EXPECT_EQ(resolve_layout_path("a.ron", gone).error(),
            "could not resolve layout path: No such file or directory (os error 2)");
  // An absolute path needs no working directory.
  EXPECT_TRUE(resolve_layout_path("/a.ron", gone));
}

}  // namespace
}  // namespace value_parsers_test
