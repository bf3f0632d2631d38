#include "quarn_protocol/serde_codecs.hpp"

#include <gtest/gtest.h>

using namespace quarn_protocol;

namespace {

// A record of the kind the query answers hold.
struct Sample {
  WindowId id;
  LayoutMode mode = LayoutMode::bsp;
  std::optional<WindowServerId> window_server_id;
  bool operator==(const Sample&) const = default;
};

constexpr auto describe(velmora::serde::of<Sample>) {
  using namespace velmora::serde;
  return record<Sample>("Sample", field("id", &Sample::id).required(), field("mode", &Sample::mode),
                        field("window_server_id", &Sample::window_server_id));
}

// A settings table with an arrangement, as the configuration holds one.
struct Arrangement {
  std::optional<Orientation> arrangement;
};

constexpr auto describe(velmora::serde::of<Arrangement>) {
  using namespace velmora::serde;
  return record<Arrangement>("Arrangement", field("arrangement", &Arrangement::arrangement));
}

}  // namespace

TEST(SerdeCodecs, OrientationInTheConfigurationFileAndItsValueTree) {
  struct Case {
    const char* text;
    bool toml;
    std::variant<std::optional<Orientation>, std::string> expected;
  } cases[] = {
      {"arrangement = \"vertical\"", true, Orientation::vertical},
      {"arrangement = { vertical = {} }", true, Orientation::vertical},
      {"arrangement = { horizontal = [] }", true, Orientation::horizontal},
      {"", true, std::nullopt},
      {"arrangement = { vertical = 1 }", true, std::string("expected table, found integer")},
      {"arrangement = { vertical = { x = 1 } }", true, std::string("expected empty table")},
      {"arrangement = {}", true, std::string("wanted exactly 1 element, found 0 elements")},
      {"arrangement = 1", true, std::string("invalid type: unit variant, expected string only")},
      {"arrangement = \"diagonal\"", true,
       std::string("unknown variant `diagonal`, expected `horizontal` or `vertical`")},
      {R"({"arrangement":{"vertical":null}})", false, Orientation::vertical},
      {R"({"arrangement":null})", false, std::nullopt},
      {R"({"arrangement":{"vertical":{}}})", false, std::string("invalid type: map, expected unit")},
  };
  for (const auto& c : cases) {
    velmora::serde::Decoded<Arrangement> r;
    if (c.toml) {
      r = velmora::serde::from_toml_text<Arrangement>(c.text);
    } else {
      r = velmora::serde::from_json_value<Arrangement>(velmora::json::parse(c.text).value());
    }
    if (const auto* o = std::get_if<std::optional<Orientation>>(&c.expected)) {
      ASSERT_TRUE(r) << c.text << ": " << r.error().text();
      EXPECT_EQ(r->arrangement, *o) << c.text;
    } else {
      ASSERT_FALSE(r) << c.text;
      EXPECT_EQ(r.error().message, std::get<std::string>(c.expected)) << c.text;
    }
  }
}

TEST(SerdeCodecs, VocabularyValuesAsRecordFields) {
  const Sample s{{501, 3}, LayoutMode::master_stack, WindowServerId{42}};
  EXPECT_EQ(velmora::serde::to_json_text(s),
            R"({"id":{"pid":501,"idx":3},"mode":"master_stack","window_server_id":42})");
  auto sorted = velmora::serde::to_json_value(s, {.sorted_keys = true});
  ASSERT_TRUE(sorted);
  EXPECT_EQ(velmora::json::write(*sorted),
            R"({"id":{"idx":3,"pid":501},"mode":"master_stack","window_server_id":42})");
  auto back = velmora::serde::from_json_text<Sample>(R"({"id":"WindowId { pid: 501, idx: 3 }","mode":"master_stack","window_server_id":42})");
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(*back, s);
  EXPECT_EQ(velmora::serde::to_ron_text(s), "(id:(pid:501,idx:3),mode:master_stack,window_server_id:Some((42)))");
  EXPECT_EQ(velmora::serde::from_ron_text<Sample>(velmora::serde::to_ron_text(s).value()), s);
  EXPECT_EQ(velmora::serde::to_debug_text(s),
            "Sample { id: WindowId { pid: 501, idx: 3 }, mode: MasterStack, window_server_id: "
            "Some(WindowServerId(42)) }");
  // In the configuration file a layout mode may be a one-entry table.
  auto toml = velmora::serde::from_toml_text<Sample>("mode = { bsp = {} }\n[id]\npid = 1\nidx = 2\n");
  ASSERT_TRUE(toml) << toml.error().text();
  EXPECT_EQ(toml->mode, LayoutMode::bsp);
  auto toml_bad = velmora::serde::from_toml_text<Sample>("mode = { bsp = 1 }\n[id]\npid = 1\nidx = 2\n");
  ASSERT_FALSE(toml_bad);
  EXPECT_EQ(toml_bad.error().message, "expected table, found integer");
  auto bad = velmora::serde::from_json_text<Sample>(R"({"id":{"pid":1,"idx":0}})");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text(), "window id index must be non-zero at line 1 column 23");
}
