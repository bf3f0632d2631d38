// The input_sharing_control row as the shell calls it: a malformed input is
// the shell's argument error; without the module every operation answers a
// refusal with a stopped status.
#include <gtest/gtest.h>

#include "command_caller.hpp"
#include "sharing/input_sharing_module.hpp"

namespace input_sharing_command_test {
using namespace velmora_ui::input_sharing;
namespace shell = velmora::shell;

TEST(SharingCommand, ReadsItsInputAndAnswersWithoutTheModule) {
  velmora_ui::testing::CommandCaller caller;
  auto r = caller.call("input_sharing_control", R"({"input":{"operation":"status"}})");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->kind, shell::ReplyKind::ok);
  EXPECT_EQ(r->json, output_json(unavailable_output(supported())));
  const char* malformed[] = {R"({"input":{"operation":"status","display_id":-1}})", R"({"input":{"op":"status"}})",
                             R"({"input":["status"]})"};
  for (const char* body : malformed) {
    SCOPED_TRACE(body);
    auto bad = caller.call("input_sharing_control", body);
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->kind, shell::ReplyKind::error);
    EXPECT_EQ(bad->json.rfind(R"("invalid args `input` for command `input_sharing_control`: )", 0), 0u) << bad->json;
  }
}
}  // namespace input_sharing_command_test
