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

}  // namespace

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
  auto bad = velmora::serde::from_json_text<Sample>(R"({"id":{"pid":1,"idx":0}})");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text(), "window id index must be non-zero at line 1 column 23");
}
