#include "plexa_bridge/error.hpp"

#include <gtest/gtest.h>

namespace plexa_bridge::error {
namespace {

TEST(ErrorCode, RuleAcceptsAndRejects) {
  for (const char* good : {"command.invalid_args", "a", "a9", "a_b.c", "a.", "a..b"})
    EXPECT_TRUE(check_error_code(good)) << good;
  for (const char* bad : {"", "A", "9a", "_a", ".a", "a-b", "a\xc3\xa9", "a b"}) {
    auto checked = check_error_code(bad);
    ASSERT_FALSE(checked) << bad;
    EXPECT_EQ(checked.error(), std::string("invalid error code '") + bad + "': must match ^[a-z][a-z0-9_.]*$");
  }
}

TEST(ErrorCodeDeathTest, ValidateStopsTheProgram) {
  EXPECT_DEATH(validate_error_code("Bad"), "invalid error code 'Bad': must match");
}

TEST(PlexaErrorTest, Constructors) {
  EXPECT_EQ(PlexaError::invalid_args("x"), (PlexaError{"command.invalid_args", "x", false}));
  EXPECT_EQ(PlexaError::internal(std::string("boom")), (PlexaError{"internal", "boom", false}));
  EXPECT_EQ(PlexaError::payload_too_large(1'048'585, 1'048'576),
            (PlexaError{"payload.too_large", "payload 1048585B exceeds max payload 1048576B", false}));
}

TEST(PlexaErrorTest, JsonForm) {
  PlexaError e{"command.not_found", "no \"x\"", false};
  EXPECT_EQ(to_json_text(e), R"({"code":"command.not_found","message":"no \"x\""})");
  e.retryable = true;
  EXPECT_EQ(to_json_text(e), R"({"code":"command.not_found","message":"no \"x\"","retryable":true})");
  EXPECT_EQ(to_json_text(PlexaError::internal("")), R"({"code":"internal","message":""})");
}

TEST(PlexaErrorTest, DebugTextQuotesLikeTheDebugForm) {
  EXPECT_EQ(debug_text(PlexaError{"internal", "a \"b\" \\ \n\r\t", true}),
            R"(PlexaError { code: "internal", message: "a \"b\" \\ \n\r\t", retryable: true })");
  EXPECT_EQ(debug_text(PlexaError{"internal", std::string("\0\x1b\x7f 한", 7), false}),
            R"(PlexaError { code: "internal", message: "\0\u{1b}\u{7f} 한", retryable: false })");
}

TEST(PlexaErrorTest, FromReaderErrors) {
  auto parsed = velmora::json::parse("{");
  ASSERT_FALSE(parsed);
  const PlexaError e = PlexaError::invalid_args(parsed.error());
  EXPECT_EQ(e.code, "command.invalid_args");
  EXPECT_EQ(e.message, parsed.error().text());
  EXPECT_NE(e.message.find("line 1"), std::string::npos);
}

}  // namespace
}  // namespace plexa_bridge::error
